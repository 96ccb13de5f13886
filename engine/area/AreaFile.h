// Reading an area file into a shape: GeoJSON (Polygon, MultiPolygon, LineString and their
// Features and collections), KML (Polygon, LineString, MultiGeometry) and GPX (tracks and
// routes). Lines become a corridor of dBufferMeters on each side. Every refusal names the file,
// and a file that does not parse the line and column where it stopped. The long steps (reading,
// parsing, checking the holes) ask isStopRequested, when given, now and then, and end as
// Interrupted when it says so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/area/AreaShape.h"
#include "platform/Result.h"

// The widest corridor: half a width of 100 km.
constexpr double kMaxBufferMeters = 100000.0;

// The largest area file read: a border of a million corners takes about 25 MB, and the parsed
// text of the largest takes a few times its size in memory.
constexpr uint64_t kMaxAreaFileBytes = 256ull << 20;

using CStopCheck = std::function<bool()>;

// What a file holds before lines are widened: polygons, and lines as their points.
struct CAreaDrawing {
    CAreaShape shape;
    std::vector<std::vector<CLonLat>> lines;
};

// The parsers take the text and give the drawing or "LINE:COLUMN: what is wrong" / "what".
CResult<CAreaDrawing> ParseGeoJsonArea(const std::string& strText,
                                       const CStopCheck& isStopRequested = {});
CResult<CAreaDrawing> ParseXmlArea(const std::string& strText,
                                   const CStopCheck& isStopRequested = {});

// Where no corridor width can be given (the window): a track is refused as no area.
constexpr double kNoCorridor = -1.0;

// The shape of a file; dBufferMeters is 0 when none was given, kNoCorridor where none can be. Only
// a regular file (or a link to one) of at most kMaxAreaFileBytes is read.
CResult<CAreaShape> ReadAreaFile(const std::filesystem::path& path, double dBufferMeters,
                                 const CStopCheck& isStopRequested = {});

// The same for a file's text, named strName in the messages.
CResult<CAreaShape> AreaOfText(const std::string& strText, const std::string& strName,
                               double dBufferMeters, const CStopCheck& isStopRequested = {});
