/*
 * Maps positions to tile addresses on a grid of 256-pixel tiles laid over the web-mercator
 * projection. TileWindowAt applies CoordToTileIndex to both corners at one level and then clamps
 * them into that level's grid, and CountTiles adds up the window sizes over a range of levels.
 */
#include "engine/geometry/TileGeometry.h"

#include "engine/geometry/Projection.h"
#include "engine/geometry/TileNumbering.h"

CTileIndex CoordToTileIndex(const CCoord& c) {
    const int32_t level = c.m_nLevel;
    // Pixels per side are tiles times 256: one tile (level 17) gives 256, and two tiles (level 16)
    // give 512.
    const uint32_t e = static_cast<uint32_t>(TilesPerSide(level)) << 8;
    const double ed = static_cast<double>(e);

    const int32_t px = static_cast<int32_t>(WorldXOfLongitude(c.m_dLon, ed));
    const int32_t t = static_cast<int32_t>(MercatorYOfLatitude(c.m_dLat, ed));
    // Rows count south from the top edge, which lies e / 2 above the equator: at level 17,
    // latitude 0 gives 128 - 0 = 128, which is row 0.
    const int32_t py = static_cast<int32_t>(e >> 1) - t;

    CTileIndex index;
    index.m_nX = px / 256;
    index.m_nY = py / 256;
    index.m_nLevel = level;
    return index;
}

int64_t CTileWindow::TileCount() const {
    // Both values are widened to 64 bits first, so neither the difference nor the product is
    // computed in 32 bits.
    const int64_t columns = int64_t{bottomRight.m_nX} - topLeft.m_nX + 1;
    const int64_t rows = int64_t{bottomRight.m_nY} - topLeft.m_nY + 1;
    return columns * rows;
}

namespace {

// Longitude 180 lies on the grid's east edge and maps to the column past it, which no server
// has: the tile west of the edge covers that longitude.
void ClampToGrid(CTileIndex& tile) {
    const int32_t nLast = static_cast<int32_t>(TilesPerSide(tile.m_nLevel) - 1);
    tile.m_nX = tile.m_nX < 0 ? 0 : tile.m_nX > nLast ? nLast : tile.m_nX;
    tile.m_nY = tile.m_nY < 0 ? 0 : tile.m_nY > nLast ? nLast : tile.m_nY;
}

}  // namespace

CTileWindow TileWindowAt(const CCoord& topLeft, const CCoord& bottomRight, int32_t nLevel) {
    CTileWindow window;
    window.topLeft = CoordToTileIndex(CCoord(topLeft.m_dLat, topLeft.m_dLon, nLevel));
    window.bottomRight = CoordToTileIndex(CCoord(bottomRight.m_dLat, bottomRight.m_dLon, nLevel));
    ClampToGrid(window.topLeft);
    ClampToGrid(window.bottomRight);
    return window;
}

int64_t CountTiles(const CCoord& topLeft, const CCoord& bottomRight) {
    int64_t total = 0;
    for (int32_t level = topLeft.m_nLevel; level <= bottomRight.m_nLevel; ++level) {
        total += TileWindowAt(topLeft, bottomRight, level).TileCount();
    }
    return total;
}
