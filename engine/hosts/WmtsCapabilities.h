// What a WMTS server's GetCapabilities document says about its layers and matrix sets, as far as
// fetching tiles needs it: read with expat, namespaces by their usual prefixes ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Result.h"

struct CWmtsMatrix {
    std::string strId;
    double dScaleDenominator = 0.0;
    double dLeft = 0.0, dTop = 0.0;  // the top-left corner, in the set's CRS
    int64_t nTileWidth = 0, nTileHeight = 0;
    int64_t nMatrixWidth = 0, nMatrixHeight = 0;  // 0 when not given
};

struct CWmtsMatrixSet {
    std::string strId;
    std::string strCrs;
    std::vector<CWmtsMatrix> matrices;
};

struct CWmtsResourceUrl {
    std::string strFormat;
    std::string strTemplate;  // with {TileMatrix}, {TileRow}, {TileCol} and the like
};

struct CWmtsLayer {
    std::string strId;
    std::vector<std::string> styles;
    std::string strDefaultStyle;  // empty when no style is marked the default
    std::vector<std::string> formats;
    std::vector<std::string> matrixSets;         // the sets the layer links to
    std::vector<CWmtsResourceUrl> resourceUrls;  // of the tiles only
};

struct CWmtsCapabilities {
    std::vector<CWmtsLayer> layers;
    std::vector<CWmtsMatrixSet> matrixSets;
    std::string strKvpUrl;  // GetTile's URL for KVP requests; empty when none is offered
};

// The document read, or where it is not XML ("3:14: not valid XML: ...") or why it is no
// WMTS capabilities document.
CResult<CWmtsCapabilities> ParseWmtsCapabilities(const std::string& strXml);
