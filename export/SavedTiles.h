// The tiles a save folder holds, found on disk in the folder tree the downloads write:
// tiles/<level>/<x/1024>/<x%1024>/<y/1024>/<y%1024>.png. Names that do not belong to the tree
// (temporary files of an interrupted write, stray files, numbers not in their shortest form)
// are passed over, and so are tiles outside their level's grid (the column one past the grid
// that longitude 180 asks for). Reads only; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "engine/geometry/TileGeometry.h"
#include "export/TileBounds.h"
#include "platform/Result.h"

struct CSavedTile {
    CTileIndex tile;
    std::filesystem::path path;  // the file
};

// Calls visit once for every tile file under saveFolder. Fails when a folder of the tree cannot
// be read, which ends the walk, so that no caller takes part of the tiles for all of them. A
// save folder without tiles/ is read as empty.
CStatus ForEachSavedTile(const std::filesystem::path& saveFolder,
                         const std::function<void(const CSavedTile&)>& visit);

// The same walk, in the order of the tree's numbers (levels ascending, then columns, then rows:
// the order a run hands its tiles out in), ending when visit answers false: then it fails as
// Interrupted.
CStatus WalkSavedTiles(const std::filesystem::path& saveFolder,
                       const std::function<bool(const CSavedTile&)>& visit);

// Columns and rows of the tiles of one level that are on disk, inclusive.
struct CTileExtent {
    int32_t nMinX = 0;
    int32_t nMinY = 0;
    int32_t nMaxX = 0;
    int32_t nMaxY = 0;

    void Add(int32_t x, int32_t y);
};

// Extents of the saved tiles by level; levels without tiles are absent.
using CSavedExtents = std::map<int32_t, CTileExtent>;

// Widens the extent of the tile's level to hold it (or gives the level one).
void AddToExtents(CSavedExtents& extents, const CTileIndex& tile);

// The edges of every tile within the extents; extents must not be empty.
CGeoRect BoundsOfExtents(const CSavedExtents& extents);

// The extents of every level with tiles under saveFolder; fails as ForEachSavedTile does.
CResult<CSavedExtents> FindSavedExtents(const std::filesystem::path& saveFolder);
