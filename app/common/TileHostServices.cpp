/*
 * Reads the keys of one [TileHosts] slot that name a WMS or WMTS server, and turns them into that
 * slot's URL template. ReadServiceSlot checks which service key is set and refuses stray, doubled
 * or clashing keys. It then reads the shared _TileSize and _Retina keys into CTemplateValues and
 * hands over to WmsSlot or WmtsSlot, which build the template text and parse it. Each refusal
 * names its key through strKey.
 */
#include "app/common/TileHostServices.h"

#include "app/common/WmtsSourceReader.h"
#include "engine/hosts/WmsSource.h"

namespace {

// The first suffix of each list is the key that names the service. StrayKey skips it and
// ReadServiceSlot quotes it through front(), so it must stay first.
const std::vector<std::string> kWmsSuffixes = {"_Wms",       "_WmsLayers",  "_WmsStyles",
                                               "_WmsFormat", "_WmsVersion", "_WmsTransparent"};
const std::vector<std::string> kWmtsSuffixes = {"_Wmts", "_WmtsLayer", "_WmtsStyle",
                                                "_WmtsMatrixSet", "_WmtsFormat"};

using CSlot = CResult<CTileUrlTemplate>;

// "0" or absent is off and "1" on; anything else is refused.
std::optional<bool> Switch(const std::string& value) {
    // Empty counts as off, so an absent _WmsTransparent or _Retina gives false. A value such as
    // "true" or "2" gives nullopt, and the caller refuses the key.
    if (value.empty() || value == "0") {
        return false;
    }
    return value == "1" ? std::optional(true) : std::nullopt;
}

// A key of one service given without the key that names the service.
std::string StrayKey(const std::string& slotKey, const CSectionReader& read,
                     const std::vector<std::string>& suffixes) {
    // Starts at 1 to skip the naming key. Returns the first other key of the list that has a
    // value, or empty when none has one.
    for (size_t i = 1; i < suffixes.size(); ++i) {
        if (!read(slotKey + suffixes[i]).empty()) {
            return slotKey + suffixes[i];
        }
    }
    return {};
}

CSlot WmsSlot(const std::string& slotKey, const CSectionReader& read, CTemplateValues values) {
    CWmsSource source;
    source.strUrl = read(slotKey + "_Wms");
    source.strLayers = read(slotKey + "_WmsLayers");
    source.strStyles = read(slotKey + "_WmsStyles");
    // Format and version replace the CWmsSource defaults only when given; an empty value keeps the
    // default.
    if (std::string format = read(slotKey + "_WmsFormat"); !format.empty()) {
        source.strFormat = format;
    }
    if (std::string version = read(slotKey + "_WmsVersion"); !version.empty()) {
        source.strVersion = version;
    }
    const std::optional<bool> bTransparent = Switch(read(slotKey + "_WmsTransparent"));
    if (!bTransparent) {
        return CSlot::Failure(slotKey + "_WmsTransparent takes 0 or 1");
    }
    source.bTransparent = *bTransparent;
    const CResult<std::string> text = WmsTemplateText(source);
    if (!text) {
        return CSlot::Failure(text.Reason());
    }
    return CTileUrlTemplate::ParseWith(*text, values);
}

CSlot WmtsSlot(const std::string& slotKey, const CSectionReader& read, CTemplateValues values,
               const CHttpOptions& http, const CHttpHeaderLines& headers) {
    CWmtsChoice choice;
    choice.strLayer = read(slotKey + "_WmtsLayer");
    choice.strStyle = read(slotKey + "_WmtsStyle");
    choice.strMatrixSet = read(slotKey + "_WmtsMatrixSet");
    choice.strFormat = read(slotKey + "_WmtsFormat");
    choice.nTileSize = values.nTileSize;
    if (choice.strLayer.empty()) {
        return CSlot::Failure("it needs " + slotKey + "_WmtsLayer, the layer's identifier");
    }
    const CResult<CWmtsSource> source =
        ReadWmtsSource(read(slotKey + "_Wmts"), choice, http, headers);
    if (!source) {
        return CSlot::Failure(source.Reason());
    }
    // The capabilities' matrix names go into the values, so the template is parsed with the chosen
    // set's names.
    values.matrixNames = source->matrixNames;
    return CTileUrlTemplate::ParseWith(source->strTemplate, values);
}

}  // namespace

const std::vector<std::string>& ServiceKeySuffixes() {
    // Built once, on the first call: the WMS suffixes, then the WMTS ones, then _TileSize and
    // _Retina.
    static const std::vector<std::string> kAll = [] {
        std::vector<std::string> all = kWmsSuffixes;
        all.insert(all.end(), kWmtsSuffixes.begin(), kWmtsSuffixes.end());
        all.insert(all.end(), {"_TileSize", "_Retina"});
        return all;
    }();
    return kAll;
}

std::optional<CSlot> ReadServiceSlot(const std::string& slotKey, const CSectionReader& read,
                                     const CHttpOptions& http, const CHttpHeaderLines& headers,
                                     std::string& strKey) {
    const bool bWms = !read(slotKey + "_Wms").empty();
    const bool bWmts = !read(slotKey + "_Wmts").empty();
    // Set before the checks, so a failure below that names no other key blames the service key.
    strKey = slotKey + (bWmts ? "_Wmts" : "_Wms");
    for (const auto& [bService, suffixes] :
         {std::pair{bWms, &kWmsSuffixes}, std::pair{bWmts, &kWmtsSuffixes}}) {
        if (const std::string stray = StrayKey(slotKey, read, *suffixes);
            !bService && !stray.empty()) {
            strKey = stray;
            return CSlot::Failure("it goes with " + slotKey + suffixes->front());
        }
    }
    // Reached only after the stray check, so a stray key fails even in a slot that names no
    // service.
    if (!bWms && !bWmts) {
        return std::nullopt;
    }
    if (bWms && bWmts) {
        return CSlot::Failure("give one of " + slotKey + "_Wms and " + slotKey + "_Wmts");
    }
    if (!read(slotKey).empty()) {
        return CSlot::Failure("give one of " + slotKey + " and " + strKey);
    }
    CTemplateValues values;
    const std::string size = read(slotKey + "_TileSize");
    // Only the exact texts 256 and 512 pass, and empty gives 256; "0512" or "1024" is refused.
    if (!size.empty() && size != "256" && size != "512") {
        strKey = slotKey + "_TileSize";
        return CSlot::Failure("it takes 256 or 512");
    }
    values.nTileSize = size == "512" ? 512 : 256;
    const std::optional<bool> bRetina = Switch(read(slotKey + "_Retina"));
    if (!bRetina) {
        strKey = slotKey + "_Retina";
        return CSlot::Failure("it takes 0 or 1");
    }
    values.bRetina = *bRetina;
    return bWms ? WmsSlot(slotKey, read, values) : WmtsSlot(slotKey, read, values, http, headers);
}
