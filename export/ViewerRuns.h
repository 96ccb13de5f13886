// The downloads a viewer page shows: each one's requested rectangle and levels. The list is kept
// in the save folder (viewer/runs.tsv) so that a later run over another area adds to the page
// instead of replacing it. Plain values and text; no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/area/AreaShape.h"
#include "engine/geometry/GeoRect.h"
#include "engine/geometry/TileGeometry.h"
#include "export/SavedTiles.h"

// The rectangle a run asked for, and its levels; for an area, its box and its outline.
struct CViewerRun : CGeoRect {
    int32_t nFinestLevel = 0;    // the lowest level number: the most detailed tiles
    int32_t nCoarsestLevel = 0;  // the highest level number
    // The area's polygons, "|" between them, ";" between a polygon's rings, " " between the
    // "longitude,latitude" corners of a ring; empty for a rectangle.
    std::string strOutline = {};

    friend bool operator==(const CViewerRun&, const CViewerRun&) = default;
};

// The run of a download's two corners (the top-left one carries the first level).
CViewerRun ViewerRunOf(const CCoord& topLeft, const CCoord& bottomRight);

// The run of an area over the levels.
CViewerRun ViewerRunOfArea(const CAreaShape& shape, int32_t nFinestLevel, int32_t nCoarsestLevel);

// The outline's polygons, rings and corners; empty when the text is not an outline.
std::vector<std::vector<std::vector<CLonLat>>> ParseOutline(const std::string& strOutline);

// One run covering every tile on disk, from the extents of a save folder; none when empty.
std::optional<CViewerRun> ViewerRunOfExtents(const CSavedExtents& extents);

// The list's text: a header line, then one tab-separated line per run (an area's with its
// outline as a seventh field).
std::string ViewerRunsText(const std::vector<CViewerRun>& runs);

// The runs of a list's text; lines that do not read as a run are passed over.
std::vector<CViewerRun> ParseViewerRuns(const std::string& text);

// Appends the run unless the list already holds the same one.
void AddViewerRun(std::vector<CViewerRun>& runs, const CViewerRun& run);
