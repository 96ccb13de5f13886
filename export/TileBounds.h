// Geographic edges of tiles and of rectangles of tiles, in the service's zoom (z = 17 - level).
// Pure computation on values.
#pragma once

#include <cstdint>
#include <string>

#include "engine/geometry/GeoRect.h"

// Longitude of the west edge of column x at zoom z (x = 2^z gives the east edge of the grid).
double TileWestLongitude(int64_t x, int32_t nZoom);

// Latitude of the north edge of row y at zoom z (y = 2^z gives the south edge of the grid).
double TileNorthLatitude(int64_t y, int32_t nZoom);

// The edges of the tiles with columns xMin..xMax and rows yMin..yMax, inclusive, at zoom z.
CGeoRect TileRangeBounds(int64_t xMin, int64_t yMin, int64_t xMax, int64_t yMax, int32_t nZoom);

// The edges of the tiles at zoom z that a rectangle touches: its edges moved out onto the zoom's
// tile grid, within the grid. An edge already on the grid (to a millionth of a tile, which a
// round trip through decimal text may leave) stays where it is.
CGeoRect TileGridBounds(const CGeoRect& rect, int32_t nZoom);

// The shortest decimal text that reads back as the same number, for degrees in files and pages.
std::string DegreesText(double dDegrees);
