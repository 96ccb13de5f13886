/*
 * Builds a WMS GetMap URL template from a service URL and the layer, style, format, version and
 * transparency choices, checking each first. The URL's own query pairs are kept except those
 * GetMap sets, the choices are percent-encoded by QueryValueEncoded, and {bbox} and {size} remain
 * for each tile to fill.
 */
#include "engine/hosts/WmsSource.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "http/Url.h"
#include "support/StringUtil.h"

namespace {

// The parameters GetMap sets itself; the URL's own of these names are dropped, whatever case
// they are written in.
const char* const kOwnParameters[] = {"service", "request", "version",     "layers",
                                      "styles",  "format",  "transparent", "srs",
                                      "crs",     "bbox",    "width",       "height"};

bool IsOwnParameter(std::string_view pair) {
    // The name is the text before the first '='; a pair with no '=' is all name. Lowering it
    // matches the lower-case table, so "Bbox" and "BBOX" both count.
    const std::string name = LowerAscii(std::string(pair.substr(0, pair.find('='))));
    return std::any_of(std::begin(kOwnParameters), std::end(kOwnParameters),
                       [&](const char* own) { return name == own; });
}

// The query's pairs that GetMap does not set, in their order and as written.
std::string KeptQuery(std::string_view query) {
    std::string kept;
    // Empty pairs, as from "&&" or a trailing '&', are dropped. Each kept pair ends in '&' so the
    // GetMap parameters can follow at once: "map=a.map&LAYERS=x&key=1" gives "map=a.map&key=1&".
    while (!query.empty()) {
        const size_t nAmp = query.find('&');
        const std::string_view pair = query.substr(0, nAmp);
        if (!pair.empty() && !IsOwnParameter(pair)) {
            kept += std::string(pair) + "&";
        }
        query.remove_prefix(nAmp == std::string_view::npos ? query.size() : nAmp + 1);
    }
    return kept;
}

bool IsUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == ',';
}

}  // namespace

std::string QueryValueEncoded(const std::string& value) {
    std::string encoded;
    for (const char c : value) {
        if (IsUnreserved(c)) {
            encoded += c;
        } else {
            // Three characters and the terminating NUL. The byte goes through unsigned char so a
            // UTF-8 byte such as 0xC3 prints as "%C3", not as a sign-extended value.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X",
                          static_cast<unsigned>(static_cast<unsigned char>(c)));
            encoded += escaped;
        }
    }
    return encoded;
}

CResult<std::string> WmsTemplateText(const CWmsSource& source) {
    using CText = CResult<std::string>;
    if (source.strVersion != "1.1.1" && source.strVersion != "1.3.0") {
        return CText::Failure("--wms-version takes 1.1.1 or 1.3.0, not \"" + source.strVersion +
                              "\"");
    }
    if (source.strFormat != "image/png" && source.strFormat != "image/jpeg") {
        return CText::Failure("--wms-format takes image/png or image/jpeg, not \"" +
                              source.strFormat + "\"");
    }
    if (source.strLayers.empty()) {
        return CText::Failure("--wms needs --wms-layers: the names of the layers to draw");
    }
    const CResult<CUrl> url = ParseUrl(source.strUrl);
    if (!url) {
        return CText::Failure("--wms \"" + source.strUrl + "\" refused: " + url.Reason());
    }
    // Braces would read as the template's own {bbox} and {size} placeholders, so a URL holding any
    // is refused.
    if (source.strUrl.find_first_of("{}") != std::string::npos) {
        return CText::Failure("--wms \"" + source.strUrl +
                              "\" refused: the service's URL has no placeholders");
    }
    const size_t nQuery = source.strUrl.find('?');
    // The base is the raw text before '?', or all of it when there is none, while the query pairs
    // come from the parsed URL. With an empty query this gives "base?SERVICE=WMS&...".
    std::string text = source.strUrl.substr(0, nQuery) + "?" + KeptQuery(url->strQuery);
    // EPSG:3857 has its axes in x, y order under both versions; only the parameter's name moved.
    const char* const crsName = source.strVersion == "1.3.0" ? "CRS" : "SRS";
    text += "SERVICE=WMS&REQUEST=GetMap&VERSION=" + source.strVersion +
            "&LAYERS=" + QueryValueEncoded(source.strLayers) +
            "&STYLES=" + QueryValueEncoded(source.strStyles) +
            "&FORMAT=" + QueryValueEncoded(source.strFormat) +
            "&TRANSPARENT=" + (source.bTransparent ? "TRUE" : "FALSE") + "&" + crsName +
            "=EPSG:3857&WIDTH={size}&HEIGHT={size}&BBOX={bbox}";
    return text;
}
