// An area of any shape in degrees: polygons with holes whose edges are straight lines in
// longitude and latitude. A point belongs to the area when it lies inside a polygon's outer ring
// and inside none of that polygon's holes; polygons may overlap (a corridor's pieces do). A plain
// value; the file readers make it and check its coordinates.
#pragma once

#include <vector>

#include "engine/geometry/GeoRect.h"

// A corner of an area, longitude first as GeoJSON writes it.
struct CLonLat {
    double dLon = 0.0;
    double dLat = 0.0;
};

// A closed ring: the last point joins the first, which need not be repeated.
using CGeoRing = std::vector<CLonLat>;

// The first ring is the outline, the others its holes.
struct CGeoPolygon {
    std::vector<CGeoRing> rings;
};

struct CAreaShape {
    std::vector<CGeoPolygon> polygons;

    // The smallest rectangle holding every outline.
    CGeoRect Box() const;
};
