/*
 * Builds what serve gives clients that discover its sources: a TileJSON document for one source, a
 * JSON catalogue of all sources, and an HTML preview page that draws them with Leaflet. All three
 * use TilesTemplate to form the XYZ tile URL, which ends in the source's own format. Source names
 * go into URLs through UrlSegment's percent-encoding. The JSON is built with nlohmann::json, and
 * for the page it is escaped so it can sit inside a script element.
 */
#include "app/fetch/ServeCatalogue.h"

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

std::string TilesTemplate(const CCatalogueEntry& entry, const std::string& strTilesBase) {
    // The braces stay literal for the client to fill: base "/roads" and format png give
    // "/roads/{z}/{x}/{y}.png".
    return strTilesBase + "/{z}/{x}/{y}." + entry.info.strFormat;
}

// JSON text that may stand inside a <script> element: no "</" closes it early.
std::string ScriptJson(const json& value) {
    std::string text = value.dump();
    // "<\/" reads back as "</" in JSON, so the value is unchanged. The next search starts at the
    // replaced "<\", which cannot match "</" again, so the loop always moves forward.
    for (size_t nAt = text.find("</"); nAt != std::string::npos; nAt = text.find("</", nAt)) {
        text.replace(nAt, 2, "<\\/");
    }
    return text;
}

}  // namespace

std::string UrlSegment(const std::string& strName) {
    // Each escaped byte becomes '%' and two uppercase hex digits, high nibble first: a space
    // (0x20) becomes "%20", and the UTF-8 bytes C3 A9 become "%C3%A9".
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : strName) {
        // The cast to unsigned makes bytes of 0x80 and above shift and mask into the range 0 to 15
        // that kHex is indexed by.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '.' || b == '_' || b == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

std::string TileJson(const CCatalogueEntry& entry, const std::string& strTilesBase) {
    const CTileStoreInfo& info = entry.info;
    // The center is the midpoint of the bounds with the mean of the zooms, using integer division:
    // zooms 3 and 8 give 5.
    json doc = {
        {"tilejson", "3.0.0"},
        {"name", info.strName},
        {"scheme", "xyz"},
        {"tiles", json::array({TilesTemplate(entry, strTilesBase)})},
        {"minzoom", info.nMinZoom},
        {"maxzoom", info.nMaxZoom},
        {"bounds", {info.dWest, info.dSouth, info.dEast, info.dNorth}},
        {"center",
         {(info.dWest + info.dEast) / 2, (info.dSouth + info.dNorth) / 2,
          (info.nMinZoom + info.nMaxZoom) / 2}},
        {"format", info.strFormat},
    };
    // Description and attribution are left out of the document when empty, rather than written as
    // empty strings.
    if (!info.strDescription.empty()) {
        doc["description"] = info.strDescription;
    }
    if (!info.strAttribution.empty()) {
        doc["attribution"] = info.strAttribution;
    }
    return doc.dump(2) + "\n";
}

std::string CatalogueJson(const std::vector<CCatalogueEntry>& entries, const std::string& strBase) {
    json sources = json::array();
    for (const CCatalogueEntry& entry : entries) {
        const std::string base = strBase + "/" + UrlSegment(entry.strName);
        sources.push_back({{"name", entry.strName},
                           {"kind", entry.strKind},
                           {"readable", entry.bReadable},
                           {"tilejson", base + "/tiles.json"},
                           {"tiles", TilesTemplate(entry, base)}});
    }
    return json{{"sources", sources}}.dump(2) + "\n";
}

std::string PreviewPage(const std::vector<CCatalogueEntry>& entries) {
    json layers = json::array();
    for (const CCatalogueEntry& entry : entries) {
        const CTileStoreInfo& info = entry.info;
        // The page uses root-relative URLs, and its bounds are in Leaflet's [[south, west],
        // [north, east]] latitude-first order.
        layers.push_back({{"name", entry.strName},
                          {"url", TilesTemplate(entry, "/" + UrlSegment(entry.strName))},
                          {"minZoom", info.nMinZoom},
                          {"maxZoom", info.nMaxZoom},
                          {"bounds", {{info.dSouth, info.dWest}, {info.dNorth, info.dEast}}},
                          {"attribution", info.strAttribution}});
    }
    // maxNativeZoom is the source's deepest zoom, while maxZoom is at least 18, so Leaflet
    // enlarges the deepest tiles beyond it. The first layer is shown and fitted to its bounds, a
    // layer switcher appears only with two or more layers, and the counts of loaded and failed
    // tiles are kept on the body's data attributes.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
           "<title>Served tiles</title>\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<link rel=\"stylesheet\" href=\"/leaflet/leaflet.css\">\n"
           "<style>html, body, #map { height: 100%; margin: 0; }</style>\n"
           "</head><body><div id=\"map\"></div>\n"
           "<script src=\"/leaflet/leaflet.js\"></script>\n<script>\n"
           "const layers = " +
           ScriptJson(layers) +
           ";\n"
           "const map = L.map('map');\n"
           "const named = {};\n"
           "for (const l of layers) {\n"
           "  named[l.name] = L.tileLayer(l.url, {minZoom: l.minZoom, maxNativeZoom: l.maxZoom,\n"
           "    maxZoom: Math.max(l.maxZoom, 18), bounds: l.bounds, attribution: l.attribution});\n"
           "}\n"
           "// What the page has drawn, on the body for whoever checks it.\n"
           "let loaded = 0, failed = 0;\n"
           "for (const name in named) {\n"
           "  named[name].on('tileload', () => { document.body.dataset.tilesLoaded = ++loaded; "
           "});\n"
           "  named[name].on('tileerror', () => { document.body.dataset.tileErrors = ++failed; "
           "});\n"
           "}\n"
           "if (layers.length > 0) {\n"
           "  named[layers[0].name].addTo(map);\n"
           "  map.fitBounds(layers[0].bounds);\n"
           "} else {\n"
           "  map.setView([0, 0], 1);\n"
           "}\n"
           "if (layers.length > 1) { L.control.layers(named).addTo(map); }\n"
           "</script></body></html>\n";
}
