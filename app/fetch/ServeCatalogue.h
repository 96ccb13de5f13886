// What serve says about its sources to clients that discover them: a TileJSON 3.0 document for
// one source, the catalogue of all (/index.json) and the preview page (/) that shows them on a
// map. Pure functions of values; base URLs carry no closing '/'.
#pragma once

#include <string>
#include <vector>

#include "export/TileStore.h"

struct CCatalogueEntry {
    std::string strName;  // in URLs, as given (percent-encoded here)
    std::string strKind;  // "MBTiles file", ...
    CTileStoreInfo info;
    bool bReadable = true;
};

// A name as one path segment of a URL: bytes other than letters, digits and -._~ as %XX.
std::string UrlSegment(const std::string& strName);

// The TileJSON of a source whose tiles lie at strTilesBase/{z}/{x}/{y}.<format>.
std::string TileJson(const CCatalogueEntry& entry, const std::string& strTilesBase);

// {"sources": [{name, kind, readable, tilejson, tiles}, ...]} with URLs under strBase.
std::string CatalogueJson(const std::vector<CCatalogueEntry>& entries, const std::string& strBase);

// An HTML page showing every source as a layer of a map drawn by the library at /leaflet/.
std::string PreviewPage(const std::vector<CCatalogueEntry>& entries);
