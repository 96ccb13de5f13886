// A WMTS layer as a tile source: the layer, style, format and matrix set of a run chosen from
// the server's capabilities, and the URL template of its tiles. Only a matrix set that is the
// web-mercator quad tree (whatever its name) is taken: its matrices are checked for scale,
// corner and tile size, and each is mapped to the zoom it stands for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/hosts/WmtsCapabilities.h"
#include "platform/Result.h"

// What the command line asked for; empty strings leave the choice to the capabilities.
struct CWmtsChoice {
    std::string strLayer;
    std::string strStyle;
    std::string strFormat;
    std::string strMatrixSet;
    int32_t nTileSize = 256;  // pixels on a side the set's tiles must have
};

struct CWmtsSource {
    std::string strLayer, strStyle, strFormat, strMatrixSet;
    std::string strTemplate;               // with {matrix}, {x}, {y}
    std::vector<std::string> matrixNames;  // by zoom; empty for a zoom the set lacks
    bool bRestful = false;                 // from the layer's ResourceURL, not KVP
};

// The source the choice makes of the capabilities, or why there is none, naming what the
// server offers ("no layer \"x\"; layers offered: a, b").
CResult<CWmtsSource> ChooseWmtsSource(const CWmtsCapabilities& caps, const CWmtsChoice& choice);

// Why the matrix set is not the web-mercator quad tree at this tile size (empty when it is);
// names receives the set's identifier for each zoom it has.
std::string MercatorSetProblem(const CWmtsMatrixSet& set, int32_t nTileSize,
                               std::vector<std::string>& names);
