// Every tile a pack (MBTiles, GeoPackage, PMTiles) holds, read in the order the file keeps them,
// and the checks of the file's own structure: what a check of a pack needs beyond looking up
// tiles one by one (TileStore.h). Reads only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/geometry/TileGeometry.h"
#include "platform/Result.h"

// The table of an SQLite pack that holds its tiles: a GeoPackage's first tile table (its zoom
// levels taken as web-mercator zooms, as this program writes them, rows from the north), else
// MBTiles' tiles (rows from the south).
struct CSqliteTileTable {
    std::string strName;        // as the file names it
    std::string strQuotedName;  // the same quoted for SQL
    bool bRowsFromSouth = true;
    const char* szKind = "MBTiles file";
};
class CSqliteDatabase;
CSqliteTileTable SqliteTileTableOf(CSqliteDatabase& db);

// Calls visit for every tile of the pack in a level of this program's range (in no particular
// order); visit answers false to stop, and the walk then fails as Interrupted. Fails when the
// file cannot be read as a pack.
CStatus WalkPackTiles(const std::filesystem::path& pack,
                      const std::function<bool(const CTileIndex&, std::string_view bytes)>& visit);

// Tiles per level of the pack.
CResult<std::map<int32_t, int64_t>> PackLevelCounts(const std::filesystem::path& pack);

// What is wrong with the file's structure, one line each; empty for a sound file. SQLite files:
// SQLite's integrity check. PMTiles: the header's counts of addressed tiles, entries and contents
// against its directories, entries in order and inside their sections, and clustering when the
// header claims it.
std::vector<std::string> PackStructureProblems(const std::filesystem::path& pack);
