/*
 * Creates, opens for appending, recognizes, and reads and writes the metadata of MBTiles files, on
 * a database the caller holds. CreateMbtiles and OpenMbtilesToAppend each leave a transaction
 * open, which the caller commits after adding tiles and calling WriteMbtilesMetadata.
 * ReadMbtilesMetadata loads the rows into CMbtilesMetadata, whose accessors parse them into a
 * CTilesetInfo and fall back to defaults. Both layouts share the metadata table; they differ in
 * whether tiles is a table or a view over map and images.
 */
#include "export/MbtilesFile.h"

#include <charconv>
#include <cstdio>
#include <utility>
#include <vector>

#include "export/PackFileKind.h"
#include "export/TileBounds.h"
#include "platform/ThreadId.h"

namespace {

namespace fs = std::filesystem;

constexpr char kTableSchema[] =
    "CREATE TABLE metadata (name TEXT, value TEXT);"
    "CREATE UNIQUE INDEX metadata_name ON metadata (name);"
    "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER,"
    " tile_data BLOB);"
    "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row);";

// The view is an inner join, so a map row whose tile_id has no images row does not appear in
// tiles.
constexpr char kViewSchema[] =
    "CREATE TABLE metadata (name TEXT, value TEXT);"
    "CREATE UNIQUE INDEX metadata_name ON metadata (name);"
    "CREATE TABLE map (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_id TEXT);"
    "CREATE UNIQUE INDEX map_tile_index ON map (zoom_level, tile_column, tile_row);"
    "CREATE TABLE images (tile_data BLOB, tile_id TEXT);"
    "CREATE UNIQUE INDEX images_tile_id ON images (tile_id);"
    "CREATE VIEW tiles AS SELECT map.zoom_level AS zoom_level, map.tile_column AS tile_column,"
    " map.tile_row AS tile_row, images.tile_data AS tile_data FROM map"
    " JOIN images ON images.tile_id = map.tile_id;";

// The upserts of an append need one row per tile, and in the view's layout one per image.
constexpr char kTableIndexes[] =
    "CREATE UNIQUE INDEX IF NOT EXISTS tile_index ON tiles (zoom_level, tile_column, tile_row)";
// IF NOT EXISTS leaves a file that already has these indexes unchanged.
constexpr char kViewIndexes[] =
    "CREATE UNIQUE INDEX IF NOT EXISTS map_tile_index ON map (zoom_level, tile_column, tile_row);"
    "CREATE UNIQUE INDEX IF NOT EXISTS images_tile_id ON images (tile_id)";

// West, south, east, north: the order that Bounds reads back.
std::string BoundsText(const CGeoRect& b) {
    return DegreesText(b.dWest) + "," + DegreesText(b.dSouth) + "," + DegreesText(b.dEast) + "," +
           DegreesText(b.dNorth);
}

}  // namespace

CStatus CreateMbtiles(CSqliteDatabase& db, const fs::path& path, EMbtilesLayout eLayout) {
    const CStatus opened = db.Open(path);
    if (!opened) {
        return opened;
    }
    // The application id marks the file before any table exists, and BEGIN puts the schema and
    // everything after it in one transaction.
    return db.Execute("PRAGMA journal_mode=MEMORY;" + ApplicationIdPragma(kMbtilesApplicationId) +
                      ";BEGIN;" + (eLayout == EMbtilesLayout::View ? kViewSchema : kTableSchema));
}

CResult<EMbtilesLayout> OpenMbtilesToAppend(CSqliteDatabase& db, const fs::path& path) {
    using CLayoutResult = CResult<EMbtilesLayout>;
    CStatus status = db.Open(path);
    if (status) {
        // IMMEDIATE takes the write lock at once, so another writer is held off from the start
        // rather than partway through adding tiles.
        status = db.Execute("BEGIN IMMEDIATE");
    }
    if (!status) {
        return CLayoutResult::Failure(status.Reason());
    }
    const CResult<int64_t> nViews = db.SingleInteger(
        "SELECT count(*) FROM sqlite_master WHERE type = 'view' AND name = 'tiles'");
    if (!nViews) {
        return CLayoutResult::Failure(nViews.Reason());
    }
    // A view named tiles means the view layout; anything else, including a tiles table, is taken
    // as the table layout.
    const EMbtilesLayout eLayout = *nViews == 1 ? EMbtilesLayout::View : EMbtilesLayout::Table;
    status = db.Execute(eLayout == EMbtilesLayout::View ? kViewIndexes : kTableIndexes);
    return status ? CLayoutResult(eLayout) : CLayoutResult::Failure(status.Reason());
}

bool IsMbtilesFile(const fs::path& path) {
    // Names in sqlite_master are unique, so the query counts at most 2: the metadata table and the
    // tiles table or view.
    return IsSqlitePackOf(path, kMbtilesApplicationId,
                          "SELECT count(*) FROM sqlite_master WHERE (type = 'table' AND name ="
                          " 'metadata') OR (type IN ('table', 'view') AND name = 'tiles')",
                          2);
}

std::string CMbtilesMetadata::Text(const std::string& name) const {
    const auto it = rows.find(name);
    return it == rows.end() ? std::string() : it->second;
}

std::optional<CGeoRect> CMbtilesMetadata::Bounds() const {
    CGeoRect bounds;
    char extra = 0;
    // The trailing %c catches any character after the fourth number. For "1,2,3,4x", or the same
    // with a trailing space, sscanf returns 5 and the bounds are rejected.
    if (std::sscanf(Text("bounds").c_str(), "%lf,%lf,%lf,%lf%c", &bounds.dWest, &bounds.dSouth,
                    &bounds.dEast, &bounds.dNorth, &extra) != 4) {
        return std::nullopt;
    }
    return bounds;
}

std::optional<int32_t> CMbtilesMetadata::Zoom(const std::string& name) const {
    const std::string text = Text(name);
    int32_t nZoom = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), nZoom);
    // from_chars rejects a leading space or plus sign, and the end check rejects trailing text
    // such as "12a". A negative value such as "-1" is accepted.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return nZoom;
}

CTilesetInfo CMbtilesMetadata::Tileset() const {
    CTilesetInfo info;
    info.strName = Text("name");
    info.strDescription = Text("description");
    info.strAttribution = Text("attribution");
    info.strFormat = Text("format");
    info.bounds = Bounds().value_or(CGeoRect());
    info.nMinZoom = Zoom("minzoom").value_or(0);
    info.nMaxZoom = Zoom("maxzoom").value_or(0);
    // A size past any image's is no size: the packs then say nothing of it.
    const int32_t nTileSize = Zoom("tilesize").value_or(0);
    // A tilesize of 512 is kept, while 0, -256 or any value past kMaxTilePixels becomes 0.
    info.nTileSize = nTileSize > 0 && nTileSize <= kMaxTilePixels ? nTileSize : 0;
    return info;
}

CResult<CMbtilesMetadata> ReadMbtilesMetadata(CSqliteDatabase& db) {
    CMbtilesMetadata metadata;
    CSqliteStatement query(db, "SELECT name, value FROM metadata");
    for (;;) {
        const CResult<bool> row = query.Step();
        if (!row) {
            return CResult<CMbtilesMetadata>::Failure(row.Reason());
        }
        if (!*row) {
            return metadata;
        }
        // If a name appears more than once, the last row the query returns wins.
        metadata.rows[query.ColumnText(0)] = query.ColumnText(1);
    }
}

CStatus WriteMbtilesMetadata(CSqliteDatabase& db, const CTilesetInfo& info,
                             const std::string& type) {
    const CGeoRect& b = info.bounds;
    // The center is the midpoint of the bounds at the integer mean of the zooms. Bounds west 10,
    // east 20 with zooms 3 to 8 give longitude 15 at zoom 5.
    const std::string center = DegreesText((b.dWest + b.dEast) / 2) + "," +
                               DegreesText((b.dSouth + b.dNorth) / 2) + "," +
                               std::to_string((info.nMinZoom + info.nMaxZoom) / 2);
    std::vector<std::pair<const char*, std::string>> rows = {
        {"name", info.strName},
        {"format", info.strFormat},
        {"bounds", BoundsText(b)},
        {"center", center},
        {"minzoom", std::to_string(info.nMinZoom)},
        {"maxzoom", std::to_string(info.nMaxZoom)},
        {"type", type},
    };
    // Only when given, so that a file being added to keeps its own.
    if (!info.strDescription.empty()) {
        rows.emplace_back("description", info.strDescription);
    }
    if (!info.strAttribution.empty()) {
        rows.emplace_back("attribution", info.strAttribution);
    }
    // A file made elsewhere may lack the unique index on name that an upsert would need.
    CSqliteStatement remove(db, "DELETE FROM metadata WHERE name = ?");
    CSqliteStatement insert(db, "INSERT INTO metadata (name, value) VALUES (?, ?)");
    CStatus status = COk{};
    for (const auto& [name, value] : rows) {
        // Deleting then inserting replaces a row without needing that index; the loop stops at the
        // first failure.
        status = remove.Run(name);
        if (status) {
            status = insert.Run(name, value);
        }
        if (!status) {
            break;
        }
    }
    // Readers take 256 when the row is absent, so it is written only for other sizes.
    if (status && info.nTileSize > 0) {
        // When nTileSize is 0, a tilesize row already in the file is left as it is.
        status = remove.Run("tilesize");
        if (status) {
            status = insert.Run("tilesize", std::to_string(info.nTileSize));
        }
    }
    return status;
}

fs::path PackSidePath(const fs::path& target, std::string_view suffix) {
    // For target a.mbtiles on thread 42 with kPartialSuffix, the path is a.mbtiles.42.partial.
    return target.string() + "." + std::to_string(GetCurrentThreadId()) + std::string(suffix);
}
