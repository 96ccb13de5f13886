// The numbering of the tile grid, the one place that writes it: the system's levels against the
// service's zooms, the size of a level's grid, and the row flip of formats that count rows from
// the south (TMS). Levels run opposite to zooms: level 17 is zoom 0, the world in one tile.
#pragma once

#include <cstdint>

// The service's zoom of a level, and the level of a zoom: each the other's inverse.
constexpr int32_t ZoomOfLevel(int32_t nLevel) {
    return 17 - nLevel;
}
constexpr int32_t LevelOfZoom(int32_t nZoom) {
    return 17 - nZoom;
}

// Columns (and rows) of the grid at a zoom: 2^zoom. Zooms 0 to 62.
constexpr int64_t TilesPerSideAtZoom(int32_t nZoom) {
    return int64_t{1} << nZoom;
}

// Columns (and rows) of a level's grid: one at level 17. Levels -45 to 17.
constexpr int64_t TilesPerSide(int32_t nLevel) {
    return TilesPerSideAtZoom(ZoomOfLevel(nLevel));
}

// True when the column and row lie inside the grid of the zoom (zooms 0 to 62).
constexpr bool IsInsideGrid(int32_t nZoom, int64_t nX, int64_t nY) {
    return nZoom >= 0 && nZoom <= 62 && nX >= 0 && nY >= 0 && nX < TilesPerSideAtZoom(nZoom) &&
           nY < TilesPerSideAtZoom(nZoom);
}

// A row counted from the north as counted from the south at a zoom, and back: its own inverse.
constexpr int64_t FlippedRow(int32_t nZoom, int64_t nRow) {
    return TilesPerSideAtZoom(nZoom) - 1 - nRow;
}
