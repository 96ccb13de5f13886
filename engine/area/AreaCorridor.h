// A corridor along lines: for each segment a band and for each point a disc (a polygon around the
// circle), dMeters on each side, as overlapping polygons of one shape.
#pragma once

#include <vector>

#include "engine/area/AreaShape.h"

void AddCorridor(const std::vector<CLonLat>& line, double dMeters, CAreaShape& shape);
