// Where everything a run writes lives: the tile tree under a save folder, the viewer page and
// its list of runs, the failed-tile lists, the lock files, and the workers' log folder under
// the working directory. Every name is spelled here once, in ASCII; the tile path goes both ways
// (a tile to its file, a file under tiles/ back to its tile). Pure functions of values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/geometry/TileGeometry.h"

// tiles/<level>/<x1>/<x0>/<y1>/<y0>.png, x1 = (x >> 10) % 1024, x0 = x % 1024, and the same for
// y: no folder of the tree holds more than 1024 entries at any level of the grid.
constexpr int32_t kTileFolderFanOut = 1024;
constexpr std::string_view kTilesFolderName = "tiles";
constexpr std::string_view kTileFileSuffix = ".png";

// The viewer page beside tiles/, and its own files in viewer/.
constexpr std::string_view kViewerPageName = "index.html";
// The page's name when an index.html that this program did not write is in the folder.
constexpr std::string_view kOtherViewerPageName = "orvelle-index.html";
constexpr std::string_view kViewerFolderName = "viewer";
constexpr std::string_view kViewerScriptName = "viewer.js";
constexpr std::string_view kMapLibraryFolderName = "leaflet";
constexpr std::string_view kRunsListName = "runs.tsv";  // in viewer/

// A run's failed-tile list in the save folder; runs sharing the folder as shards each keep
// their own (ShardFailedListName).
constexpr std::string_view kFailedListName = "failed-tiles.tsv";

// The validators the server sent with the saved tiles, which a refresh asks with (one line per
// tile: level, x, y, ETag, Last-Modified), and the lock that runs sharing the folder write it
// under. Written only by runs that refresh.
constexpr std::string_view kValidatorIndexName = "tile-validators.tsv";
constexpr std::string_view kValidatorLockName = ".orvelle-validators.lock";

// Held in the save folder by a run (shared by shards), and by whoever writes the viewer page.
constexpr std::string_view kRunLockName = ".orvelle-run.lock";
constexpr std::string_view kPageLockName = ".orvelle-page.lock";

// The failed-tile list that the save folder cannot hold goes to the workers' log folder
// (kLogFolderName of support/Log.h).

// The save folder of a wide path as the wide interfaces take it, with '\' separators read as
// '/', as the tile tree is written.
std::filesystem::path SaveFolderPath(const std::wstring& strSaveFolder);
std::filesystem::path SaveFolderPath(const std::filesystem::path& saveFolder);

// A name of this layout as wide text, for the callers that keep their paths wide.
std::wstring WideName(std::string_view name);

// .orvelle-shard-<strShardName>.lock: held alone by the one copy running that shard of a run.
// The name is "<index>-of-<count>-<run>".
std::string ShardLockName(const std::string& strShardName);

// failed-tiles.<nIndex>-of-<nCount>.tsv.
std::string ShardFailedListName(int64_t nIndex, int64_t nCount);

std::filesystem::path TilesFolder(const std::filesystem::path& saveFolder);
std::filesystem::path TileFile(const std::filesystem::path& saveFolder, const CTileIndex& tile);
std::filesystem::path ViewerFolder(const std::filesystem::path& saveFolder);
std::filesystem::path ViewerPagePath(const std::filesystem::path& saveFolder);
std::filesystem::path RunsListPath(const std::filesystem::path& saveFolder);

// The tile a path relative to tiles/ names: five parts, each a number in its shortest decimal
// form, the last with the tile suffix, a level from kFinestLevel to kCoarsestLevel, and a
// column and row inside that level's grid; nullopt for any other path.
std::optional<CTileIndex> TileOfPathUnderTiles(const std::filesystem::path& relative);

// The number a name of the tree is the shortest decimal form of, followed by suffix; nullopt
// for any other name, so that "07" or "7.png.tmp" never pass for a tile.
std::optional<int32_t> ReadTreeNumber(std::string_view name, std::string_view suffix);

// The wide forms of the fetch path, which keeps its paths wide: <save>/tiles/<level>/<x1>/<x0>/
// <y1>, the save folder kept as given except that '\' separators become '/'; and <folder>/<y0>.png.
std::wstring TileFolderPath(const std::wstring& strSavePath, const CTileIndex& tile);
std::wstring TileFilePath(const std::wstring& strFolder, const CTileIndex& tile);

// The same two for a save folder in the kernel's form (UTF-8 bytes), as the fetch path keeps it.
std::string TileFolderPath(const std::string& strSavePath, const CTileIndex& tile);
std::string TileFilePath(const std::string& strFolder, const CTileIndex& tile);
