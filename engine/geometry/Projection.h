// The spherical web-mercator projection of the tile grid, both ways, in the pixels (or tiles) of a
// world of a given size: the tile index, the tile edges of packed files and the map dialog all
// use it. Each formula keeps one order of operations, since a position exactly on a tile edge
// falls into the tile that order gives. Pure computation.
#pragma once

#include <numbers>

inline constexpr double kPi = std::numbers::pi;
// The radius of the sphere the projection maps, in metres.
inline constexpr double kSphereRadiusMeters = 6378137.0;

// Pixels east of the world's west edge (longitude -180) in a world dWorldSize pixels wide.
double WorldXOfLongitude(double dLon, double dWorldSize);

// Pixels north of the equator in a world dWorldSize pixels tall; negative south of it. The world's
// top edge lies dWorldSize / 2 above the equator.
double MercatorYOfLatitude(double dLat, double dWorldSize);

// Longitude dX pixels (or tiles) east of the west edge of a world dWorldSize wide.
double LongitudeOfWorldX(double dX, double dWorldSize);

// Latitude dY pixels (or tiles) south of the top edge of a world dWorldSize tall.
double LatitudeOfWorldY(double dY, double dWorldSize);
