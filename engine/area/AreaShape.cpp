/*
 * Bounds the area by uniting a point rectangle for each outline corner, starting from an inverted
 * infinite box; holes are skipped.
 */
#include "engine/area/AreaShape.h"

#include <algorithm>
#include <limits>

CGeoRect CAreaShape::Box() const {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    CGeoRect box{-kInf, kInf, kInf, -kInf};
    for (const CGeoPolygon& polygon : polygons) {
        for (const CLonLat& p : polygon.rings.front()) {
            box = box.Union(CGeoRect{p.dLat, p.dLon, p.dLat, p.dLon});
        }
    }
    return box;
}
