// A polygon drawn on the map: whether its outline may be an area, and the GeoJSON file beside the
// settings file that keeps it, so that the settings' area file can name it like any other.
#pragma once

#include <filesystem>
#include <string>

#include "engine/area/AreaShape.h"

// Where the window keeps the polygon last drawn: beside the settings file, made absolute.
std::filesystem::path DrawnAreaPath();

// Whether two edges that do not share a corner meet; three corners never do.
bool CrossesItself(const CGeoRing& ring);

// The ring as a GeoJSON Polygon whose ring ends on its first corner.
std::string DrawnAreaGeoJson(const CGeoRing& ring);

// Writes the file whole or not at all (temporary file then rename).
bool WriteDrawnArea(const std::filesystem::path& path, const CGeoRing& ring);
