#include "engine/geometry/Projection.h"

#include <cmath>

// The quotient dWorldSize / 360 is formed first and then multiplied.
double WorldXOfLongitude(double dLon, double dWorldSize) {
    return (dLon + 180) * (dWorldSize / 360);
}

// atanh(sin(lat)) as half the logarithm of (1 + s) / (1 - s); the division by 180 comes before
// the multiplication by pi, and the factor 0.5 is applied before the scale.
double MercatorYOfLatitude(double dLat, double dWorldSize) {
    const double k = dWorldSize / 6.283185307179586;  // 2 pi
    const double s = __builtin_sin((dLat / 180) * kPi);
    return __builtin_log((1 + s) / (1 - s)) * 0.5 * k;
}

double LongitudeOfWorldX(double dX, double dWorldSize) {
    return dX / dWorldSize * 360.0 - 180.0;
}

double LatitudeOfWorldY(double dY, double dWorldSize) {
    const double n = kPi - 2.0 * kPi * dY / dWorldSize;
    return std::atan(std::sinh(n)) * 180.0 / kPi;
}
