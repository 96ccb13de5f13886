// A rectangle in degrees on the spherical web-mercator map: the one type for a download's area,
// a run of the viewer page, the bounds of a packed file and the map dialog's drawn area. A plain
// value; whether its corners are in order is for its user to check.
#pragma once

#include <algorithm>

struct CGeoRect {
    double dNorth = 0.0;
    double dWest = 0.0;
    double dSouth = 0.0;
    double dEast = 0.0;

    // The smallest rectangle holding both.
    CGeoRect Union(const CGeoRect& other) const {
        return CGeoRect{std::max(dNorth, other.dNorth), std::min(dWest, other.dWest),
                        std::min(dSouth, other.dSouth), std::max(dEast, other.dEast)};
    }

    friend bool operator==(const CGeoRect&, const CGeoRect&) = default;
};
