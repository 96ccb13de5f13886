#include "export/TileBounds.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/geometry/Projection.h"

namespace {

double TilesAcross(int32_t nZoom) {
    return std::ldexp(1.0, nZoom);
}

}  // namespace

double TileWestLongitude(int64_t x, int32_t nZoom) {
    return LongitudeOfWorldX(static_cast<double>(x), TilesAcross(nZoom));
}

double TileNorthLatitude(int64_t y, int32_t nZoom) {
    return LatitudeOfWorldY(static_cast<double>(y), TilesAcross(nZoom));
}

CGeoRect TileRangeBounds(int64_t xMin, int64_t yMin, int64_t xMax, int64_t yMax, int32_t nZoom) {
    return {TileNorthLatitude(yMin, nZoom), TileWestLongitude(xMin, nZoom),
            TileNorthLatitude(yMax + 1, nZoom), TileWestLongitude(xMax + 1, nZoom)};
}

std::string DegreesText(double dDegrees) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, dDegrees);
    return std::string(buffer, result.ptr);
}
