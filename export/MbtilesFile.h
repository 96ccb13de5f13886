// The MBTiles file as this program writes and reads it: its two layouts, its metadata rows, what
// makes a file one, and the names a pack gives the files it writes beside its target. Works on a
// database the caller holds, on the caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/geometry/GeoRect.h"
#include "export/SqliteDatabase.h"
#include "export/TileWriter.h"

enum class EMbtilesLayout {
    Table,  // tiles is a table of one row per tile
    View,   // tiles is a view over map (the grid) and images (each distinct image once)
};

// Makes a new file at path in the layout, marked with kMbtilesApplicationId, and leaves a
// transaction open for the caller to fill and commit. The journal stays in memory: a file that
// fails is removed, never recovered.
CStatus CreateMbtiles(CSqliteDatabase& db, const std::filesystem::path& path,
                      EMbtilesLayout eLayout);

// Opens an existing file to add tiles to, in a transaction that holds off other writers until the
// caller commits, and tells its layout. The unique indexes that adding relies on are created where
// a file made elsewhere lacks them.
CResult<EMbtilesLayout> OpenMbtilesToAppend(CSqliteDatabase& db, const std::filesystem::path& path);

// An SQLite file that carries kMbtilesApplicationId, which every file this program makes does,
// or has the metadata table and a tiles table or view. Any other database is someone's data.
bool IsMbtilesFile(const std::filesystem::path& path);

// A file's metadata rows by name.
struct CMbtilesMetadata {
    std::map<std::string, std::string> rows;

    // Empty when there is no such row.
    std::string Text(const std::string& name) const;
    // "west,south,east,north"; nullopt unless four numbers.
    std::optional<CGeoRect> Bounds() const;
    // A zoom row ("minzoom", "maxzoom"); nullopt unless a whole number.
    std::optional<int32_t> Zoom(const std::string& name) const;
    // The name, description, attribution, format, bounds and zooms; what is missing or does not
    // read stays as default.
    CTilesetInfo Tileset() const;
};

CResult<CMbtilesMetadata> ReadMbtilesMetadata(CSqliteDatabase& db);

// Writes name, format, bounds, center (the middle of the bounds at the middle zoom), minzoom,
// maxzoom and type, and description and attribution when info has them, each in place of any
// row of its name.
CStatus WriteMbtilesMetadata(CSqliteDatabase& db, const CTilesetInfo& info,
                             const std::string& type);

// A pack writes beside its target <target>.<thread id><suffix>, so that packs of one target never
// share a file and the files of a pack that was killed are known by its id (PackLeftovers.h).
inline constexpr std::string_view kPartialSuffix = ".partial";  // renamed over the target
inline constexpr std::string_view kStagingSuffix = ".staging";  // a plain MBTiles to copy from
std::filesystem::path PackSidePath(const std::filesystem::path& target, std::string_view suffix);
