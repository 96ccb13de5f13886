/*
 * Turns WMTS capabilities and the command line's choice into a tile source. ChooseWmtsSource finds
 * the layer. ChooseStyleAndFormat then fills the style and format from the choice or the layer's
 * defaults, and ChooseMatrixSet takes a linked set that MercatorSetProblem accepts, filling
 * matrixNames by zoom. Last, the template comes from the first ResourceURL in the chosen format,
 * with style and set filled in, or else from the server's KVP GetTile URL. Each failure names what
 * the server offers.
 */
#include "engine/hosts/WmtsSource.h"

#include <algorithm>
#include <cmath>

#include "engine/geometry/Projection.h"
#include "engine/geometry/TileGeometry.h"
#include "engine/geometry/TileNumbering.h"
#include "engine/hosts/WmsSource.h"

namespace {

// The metres of a pixel that the OGC's scale denominators assume.
constexpr double kMetresPerPixel = 0.00028;
// Matrices finer than this zoom are left out of a set's names.
constexpr int32_t kFinestZoom = ZoomOfLevel(kFinestLevel);

// Names are joined with ", ", and an empty list reads "none", as in "sets offered: none".
std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text.empty() ? "none" : text;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The zoom a matrix stands for, or why it stands for none.
std::string MatrixProblem(const CWmtsMatrix& matrix, int32_t nTileSize, int32_t& nZoom) {
    // Checks run in order: tile size, scale, zoom, corner, matrix size. The first failure is
    // returned, and nZoom is set only once the tile size and scale pass.
    const double dHalfWorld = kPi * kSphereRadiusMeters;
    if (matrix.nTileWidth != nTileSize || matrix.nTileHeight != nTileSize) {
        return "its tiles are " + std::to_string(matrix.nTileWidth) + "x" +
               std::to_string(matrix.nTileHeight) + " pixels, not " + std::to_string(nTileSize);
    }
    if (!(matrix.dScaleDenominator > 0)) {
        return "matrix " + matrix.strId + " has no scale";
    }
    const double dPixel = matrix.dScaleDenominator * kMetresPerPixel;
    // The zoom is how many halvings of the world's width a tile spans. A tile of nTileSize pixels
    // covers nTileSize·dPixel metres, and if that is an eighth of 2·dHalfWorld, dZoom is 3.
    // Halving the denominator adds one.
    const double dZoom = std::log2(2.0 * dHalfWorld / (nTileSize * dPixel));
    // Scales are written rounded: a hundredth of a zoom step is 0.7 % of the scale.
    nZoom = std::isfinite(dZoom) && dZoom > -1 && dZoom < 63
                ? static_cast<int32_t>(std::lround(dZoom))
                : -1;
    if (nZoom < 0 || std::abs(dZoom - nZoom) > 0.01) {
        return "matrix " + matrix.strId + "'s scale is no web-mercator zoom's";
    }
    // Corners are written rounded too: a tenth of a pixel is allowed.
    if (std::abs(matrix.dLeft + dHalfWorld) > dPixel / 10 ||
        std::abs(matrix.dTop - dHalfWorld) > dPixel / 10) {
        return "matrix " + matrix.strId + "'s top-left corner is not the web-mercator world's";
    }
    // A zoom of 63, reached from a dZoom just under 63, gets nSide 0, so any stated width fails. A
    // width or height of 0, not given, is not checked.
    const int64_t nSide = nZoom <= 62 ? TilesPerSideAtZoom(nZoom) : 0;
    if ((matrix.nMatrixWidth != 0 && matrix.nMatrixWidth != nSide) ||
        (matrix.nMatrixHeight != 0 && matrix.nMatrixHeight != nSide)) {
        return "matrix " + matrix.strId + " does not cover the world";
    }
    return {};
}

// The template of a ResourceURL with the run's style and set filled in; the tile's own
// placeholders become the template's, whatever case the server wrote them in.
CResult<std::string> RestfulTemplate(const std::string& text, const std::string& strStyle,
                                     const std::string& strSet) {
    // Each {name} with a closing brace is replaced by the table's value for its lower-cased name.
    // A '{' with no '}' after it is copied as is. i then jumps past the brace, so inserted text is
    // not scanned again. "/{TileMatrixSet}/{TileMatrix}/{TileRow}/{TileCol}.png" with set "g"
    // gives "/g/{matrix}/{y}/{x}.png".
    const std::pair<std::string, std::string> kNames[] = {
        {"tilematrixset", QueryValueEncoded(strSet)},
        {"tilematrix", "{matrix}"},
        {"tilerow", "{y}"},
        {"tilecol", "{x}"},
        {"style", QueryValueEncoded(strStyle)},
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t nClose = text[i] == '{' ? text.find('}', i) : std::string::npos;
        if (nClose == std::string::npos) {
            out += text[i];
            continue;
        }
        std::string name = text.substr(i + 1, nClose - i - 1);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto* pFound = std::find_if(std::begin(kNames), std::end(kNames),
                                          [&](const auto& entry) { return entry.first == name; });
        // Any other name fails the whole template; the message gives the name as the server wrote
        // it.
        if (pFound == std::end(kNames)) {
            return CResult<std::string>::Failure("the layer's tile URL needs {" +
                                                 text.substr(i + 1, nClose - i - 1) +
                                                 "}, a dimension this program does not fill");
        }
        out += pFound->second;
        i = nClose;
    }
    return out;
}

std::string KvpTemplate(const std::string& strUrl, const CWmtsSource& source) {
    std::string text = strUrl;
    // The GetTile pairs follow the URL's own query. "h/wmts" becomes "h/wmts?SERVICE=...",
    // "h/wmts?key=1" becomes "h/wmts?key=1&SERVICE=...", and a URL ending in '?' or '&' is used as
    // it is.
    if (text.find('?') == std::string::npos) {
        text += '?';
    } else if (text.back() != '?' && text.back() != '&') {
        text += '&';
    }
    return text + "SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=" +
           QueryValueEncoded(source.strLayer) + "&STYLE=" + QueryValueEncoded(source.strStyle) +
           "&FORMAT=" + QueryValueEncoded(source.strFormat) +
           "&TILEMATRIXSET=" + QueryValueEncoded(source.strMatrixSet) +
           "&TILEMATRIX={matrix}&TILEROW={y}&TILECOL={x}";
}

const CWmtsMatrixSet* FindSet(const CWmtsCapabilities& caps, const std::string& strId) {
    // Returns the first set with this identifier; the pointer is into caps and lives as long as
    // caps does.
    const auto found = std::find_if(caps.matrixSets.begin(), caps.matrixSets.end(),
                                    [&](const CWmtsMatrixSet& set) { return set.strId == strId; });
    return found == caps.matrixSets.end() ? nullptr : &*found;
}

// The style and format of the choice, or the layer's default ones.
CStatus ChooseStyleAndFormat(const CWmtsLayer& layer, const CWmtsChoice& choice,
                             CWmtsSource& source) {
    source.strStyle = choice.strStyle;
    // An empty style takes the one marked default, else the first listed, else "default". A named
    // style is checked only when the layer lists styles, so a layer listing none accepts any.
    if (source.strStyle.empty()) {
        source.strStyle = !layer.strDefaultStyle.empty() ? layer.strDefaultStyle
                          : !layer.styles.empty()        ? layer.styles.front()
                                                         : "default";
    } else if (!layer.styles.empty() && !Contains(layer.styles, source.strStyle)) {
        return CStatus::Failure("layer " + layer.strId + " has no style \"" + choice.strStyle +
                                "\"; styles offered: " + Joined(layer.styles));
    }
    // The layer's Format elements come first, then any ResourceURL formats not already among them,
    // so a format offered only through a template still counts.
    std::vector<std::string> formats = layer.formats;
    for (const CWmtsResourceUrl& url : layer.resourceUrls) {
        if (!Contains(formats, url.strFormat)) {
            formats.push_back(url.strFormat);
        }
    }
    source.strFormat = choice.strFormat;
    if (source.strFormat.empty()) {
        // image/png when it is offered or when nothing is listed; otherwise the first format
        // offered.
        source.strFormat =
            Contains(formats, "image/png") || formats.empty() ? "image/png" : formats.front();
    } else if (!formats.empty() && !Contains(formats, source.strFormat)) {
        return CStatus::Failure("layer " + layer.strId + " has no format \"" + choice.strFormat +
                                "\"; formats offered: " + Joined(formats));
    }
    return COk{};
}

// The set of the choice, or the first of the layer's sets that is web-mercator.
CStatus ChooseMatrixSet(const CWmtsCapabilities& caps, const CWmtsLayer& layer,
                        const CWmtsChoice& choice, CWmtsSource& source) {
    const std::string strSize = std::to_string(choice.nTileSize);
    if (!choice.strMatrixSet.empty()) {
        const CWmtsMatrixSet* pSet = FindSet(caps, choice.strMatrixSet);
        // A named set must be in the capabilities and must also be linked by the layer.
        if (pSet == nullptr || !Contains(layer.matrixSets, choice.strMatrixSet)) {
            return CStatus::Failure("layer " + layer.strId + " has no matrix set \"" +
                                    choice.strMatrixSet +
                                    "\"; sets offered: " + Joined(layer.matrixSets));
        }
        const std::string problem = MercatorSetProblem(*pSet, choice.nTileSize, source.matrixNames);
        if (!problem.empty()) {
            return CStatus::Failure("matrix set " + pSet->strId + " is not web-mercator with " +
                                    strSize + "-pixel tiles (" + problem +
                                    "); sets offered: " + Joined(layer.matrixSets));
        }
        source.strMatrixSet = pSet->strId;
        return COk{};
    }
    for (const std::string& strId : layer.matrixSets) {
        const CWmtsMatrixSet* pSet = FindSet(caps, strId);
        // Names from a rejected set are cleared before each try, so matrixNames belongs to the set
        // that is taken.
        source.matrixNames.clear();
        if (pSet != nullptr &&
            MercatorSetProblem(*pSet, choice.nTileSize, source.matrixNames).empty()) {
            source.strMatrixSet = strId;
            return COk{};
        }
    }
    return CStatus::Failure("layer " + layer.strId + " has no web-mercator matrix set with " +
                            strSize + "-pixel tiles; sets offered: " + Joined(layer.matrixSets));
}

}  // namespace

std::string MercatorSetProblem(const CWmtsMatrixSet& set, int32_t nTileSize,
                               std::vector<std::string>& names) {
    // names is indexed by zoom and grows as zooms appear, so matrices may come in any order, and a
    // zoom the set lacks keeps an empty name. Matrices at zooms 0, 1 and 3 give four names with
    // the third empty. Every failure returns with names cleared.
    names.clear();
    if (set.matrices.empty()) {
        return "it has no matrices";
    }
    for (const CWmtsMatrix& matrix : set.matrices) {
        int32_t nZoom = 0;
        if (std::string problem = MatrixProblem(matrix, nTileSize, nZoom); !problem.empty()) {
            names.clear();
            return problem;
        }
        if (nZoom > kFinestZoom) {
            continue;  // finer than any run asks for
        }
        names.resize(std::max(names.size(), static_cast<size_t>(nZoom) + 1));
        // Two matrices rounding to the same zoom refuse the set.
        if (!names[static_cast<size_t>(nZoom)].empty()) {
            names.clear();
            return "two matrices have the scale of zoom " + std::to_string(nZoom);
        }
        names[static_cast<size_t>(nZoom)] = matrix.strId;
    }
    return {};
}

CResult<CWmtsSource> ChooseWmtsSource(const CWmtsCapabilities& caps, const CWmtsChoice& choice) {
    using CChosen = CResult<CWmtsSource>;
    // The layer is found by its exact identifier. The style, format and set chosen next all feed
    // the template.
    const auto layer =
        std::find_if(caps.layers.begin(), caps.layers.end(),
                     [&](const CWmtsLayer& l) { return l.strId == choice.strLayer; });
    if (layer == caps.layers.end()) {
        std::vector<std::string> ids;
        for (const CWmtsLayer& l : caps.layers) {
            ids.push_back(l.strId);
        }
        return CChosen::Failure("no layer \"" + choice.strLayer +
                                "\" in the capabilities; layers offered: " + Joined(ids));
    }
    CWmtsSource source;
    source.strLayer = layer->strId;
    if (CStatus chosen = ChooseStyleAndFormat(*layer, choice, source); !chosen) {
        return CChosen::Failure(chosen.Reason());
    }
    if (CStatus chosen = ChooseMatrixSet(caps, *layer, choice, source); !chosen) {
        return CChosen::Failure(chosen.Reason());
    }
    // The first ResourceURL in the chosen format with a non-empty template wins and makes the
    // source RESTful. If that template fails, the choice fails without trying KVP.
    for (const CWmtsResourceUrl& url : layer->resourceUrls) {
        if (url.strFormat == source.strFormat && !url.strTemplate.empty()) {
            CResult<std::string> text =
                RestfulTemplate(url.strTemplate, source.strStyle, source.strMatrixSet);
            if (!text) {
                return CChosen::Failure(text.Reason());
            }
            source.strTemplate = std::move(text.Value());
            source.bRestful = true;
            return source;
        }
    }
    if (caps.strKvpUrl.empty()) {
        return CChosen::Failure("the capabilities offer no tile URL for layer " + layer->strId +
                                " in " + source.strFormat + " (neither KVP nor a ResourceURL)");
    }
    // Otherwise the KVP URL is used, and bRestful stays false.
    source.strTemplate = KvpTemplate(caps.strKvpUrl, source);
    return source;
}
