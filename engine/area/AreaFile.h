// Reading an area file into a shape: GeoJSON (Polygon, MultiPolygon, LineString and their
// Features and collections), KML (Polygon, LineString, MultiGeometry) and GPX (tracks and
// routes). Lines become a corridor of dBufferMeters on each side. Every refusal names the file,
// and a file that does not parse the line and column where it stopped.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/area/AreaShape.h"
#include "platform/Result.h"

// The widest corridor: half a width of 100 km.
constexpr double kMaxBufferMeters = 100000.0;

// What a file holds before lines are widened: polygons, and lines as their points.
struct CAreaDrawing {
    CAreaShape shape;
    std::vector<std::vector<CLonLat>> lines;
};

// The parsers take the text and give the drawing or "LINE:COLUMN: what is wrong" / "what".
CResult<CAreaDrawing> ParseGeoJsonArea(const std::string& strText);
CResult<CAreaDrawing> ParseXmlArea(const std::string& strText);

// The shape of a file; dBufferMeters is 0 when none was given.
CResult<CAreaShape> ReadAreaFile(const std::filesystem::path& path, double dBufferMeters);

// The same for a file's text, named strName in the messages.
CResult<CAreaShape> AreaOfText(const std::string& strText, const std::string& strName,
                               double dBufferMeters);
