/*
 * Turns tile numbers at a zoom into geographic edges and back, working in tile units on a grid 2^z
 * tiles wide through the projection's world-coordinate functions. TileGridBounds converts a
 * rectangle's edges to tile units, moves each outward onto a grid line with GridLine and converts
 * the resulting tile range back with TileRangeBounds. DegreesText formats the degrees for output.
 */
#include "export/TileBounds.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/geometry/Projection.h"

namespace {

// Exactly 2^nZoom as a double, e.g. 8 at zoom 3.
double TilesAcross(int32_t nZoom) {
    return std::ldexp(1.0, nZoom);
}

// Distance below which a value counts as lying on a grid line.
constexpr double kOnGridTiles = 1e-6;

// The grid line at or beyond dTiles (tiles from the grid's west or north edge): below it when
// bUp is false, above it when true; within the grid's nSide tiles.
int64_t GridLine(double dTiles, bool bUp, double dSide) {
    // NaN goes to 0 and anything else is held within 0..dSide. With a tolerance of a millionth,
    // 4.0000003 gives 4 either way, while 4.3 gives 5 upward and 4 downward.
    const double dClamped = std::isnan(dTiles) ? 0.0 : std::clamp(dTiles, 0.0, dSide);
    const double dNearest = std::round(dClamped);
    if (std::abs(dClamped - dNearest) < kOnGridTiles) {
        return static_cast<int64_t>(dNearest);
    }
    return static_cast<int64_t>(bUp ? std::ceil(dClamped) : std::floor(dClamped));
}

}  // namespace

double TileWestLongitude(int64_t x, int32_t nZoom) {
    return LongitudeOfWorldX(static_cast<double>(x), TilesAcross(nZoom));
}

double TileNorthLatitude(int64_t y, int32_t nZoom) {
    return LatitudeOfWorldY(static_cast<double>(y), TilesAcross(nZoom));
}

CGeoRect TileRangeBounds(int64_t xMin, int64_t yMin, int64_t xMax, int64_t yMax, int32_t nZoom) {
    // The south and east edges are the north and west edges of the row and column just past the
    // range.
    return {TileNorthLatitude(yMin, nZoom), TileWestLongitude(xMin, nZoom),
            TileNorthLatitude(yMax + 1, nZoom), TileWestLongitude(xMax + 1, nZoom)};
}

CGeoRect TileGridBounds(const CGeoRect& rect, int32_t nZoom) {
    const double dSide = TilesAcross(nZoom);
    const int64_t nWest = GridLine(WorldXOfLongitude(rect.dWest, dSide), false, dSide);
    const int64_t nEast = GridLine(WorldXOfLongitude(rect.dEast, dSide), true, dSide);
    // Subtracting from half the side turns the projection's y into tiles counted down from the
    // grid's north edge.
    const int64_t nNorth =
        GridLine(dSide / 2 - MercatorYOfLatitude(rect.dNorth, dSide), false, dSide);
    const int64_t nSouth =
        GridLine(dSide / 2 - MercatorYOfLatitude(rect.dSouth, dSide), true, dSide);
    // A rectangle of no width or height still touches one tile.
    const auto nLast = static_cast<int64_t>(dSide) - 1;
    // A west or north edge on the grid's far side would leave no tile, so it is held to the last
    // one. The max calls keep at least one column and row: a zero-width rectangle at x = 5.0 gives
    // west 5 and east 5, so max(4, 5) keeps column 5.
    const int64_t nMinX = std::min(nWest, nLast);
    const int64_t nMinY = std::min(nNorth, nLast);
    return TileRangeBounds(nMinX, nMinY, std::max(nEast - 1, nMinX), std::max(nSouth - 1, nMinY),
                           nZoom);
}

std::string DegreesText(double dDegrees) {
    char buffer[32];
    // Without a format argument, to_chars writes the shortest text that reads back as the same
    // double, and 32 characters hold any double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, dDegrees);
    return std::string(buffer, result.ptr);
}
