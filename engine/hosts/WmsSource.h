// A WMS server as a tile source: the GetMap URL template of a run, asking for each tile's
// EPSG:3857 box at the tile's pixel size. The service URL keeps its own query parameters (a
// key, a map file); those the request sets itself are replaced.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Result.h"

struct CWmsSource {
    std::string strUrl;  // the service's URL, UTF-8
    std::string strLayers;
    std::string strStyles;                // empty: the layers' default styles
    std::string strFormat = "image/png";  // image/png or image/jpeg
    std::string strVersion = "1.3.0";     // 1.1.1 or 1.3.0
    bool bTransparent = false;
};

// The GetMap template text ({bbox} and {size} left for each tile), or why the choices cannot
// make one ("--wms-version takes 1.1.1 or 1.3.0").
CResult<std::string> WmsTemplateText(const CWmsSource& source);

// The value as it may stand in a URL's query: bytes other than letters, digits, "-._~" and ","
// as %XX.
std::string QueryValueEncoded(const std::string& value);
