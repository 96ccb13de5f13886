#include "export/TileBounds.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

double TilesAcross(int32_t nZoom) {
    return std::ldexp(1.0, nZoom);
}

}  // namespace

CGeoBounds CGeoBounds::Union(const CGeoBounds& other) const {
    return {std::min(dWest, other.dWest), std::min(dSouth, other.dSouth),
            std::max(dEast, other.dEast), std::max(dNorth, other.dNorth)};
}

double TileWestLongitude(int64_t x, int32_t nZoom) {
    return static_cast<double>(x) / TilesAcross(nZoom) * 360.0 - 180.0;
}

double TileNorthLatitude(int64_t y, int32_t nZoom) {
    const double n = kPi - 2.0 * kPi * static_cast<double>(y) / TilesAcross(nZoom);
    return std::atan(std::sinh(n)) * 180.0 / kPi;
}

CGeoBounds TileRangeBounds(int64_t xMin, int64_t yMin, int64_t xMax, int64_t yMax, int32_t nZoom) {
    return {TileWestLongitude(xMin, nZoom), TileNorthLatitude(yMax + 1, nZoom),
            TileWestLongitude(xMax + 1, nZoom), TileNorthLatitude(yMin, nZoom)};
}

std::string DegreesText(double dDegrees) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, dDegrees);
    return std::string(buffer, result.ptr);
}
