#include "export/TileStore.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "engine/SaveFolderLayout.h"
#include "engine/TileGeometry.h"
#include "engine/TileNumbering.h"
#include "export/PackFileKind.h"
#include "export/PmtilesReader.h"
#include "platform/FileSystem.h"

namespace {

namespace fs = std::filesystem;
using CStoreResult = CResult<std::unique_ptr<ITileStore>>;

bool InGrid(int32_t nZoom, int64_t nX, int64_t nY) {
    return nZoom < 31 && IsInsideGrid(nZoom, nX, nY);
}

// The tiles of a save folder, read from their files each time, so that a download still
// running into the folder shows up as it lands.
class CFolderStore final : public ITileStore {
public:
    explicit CFolderStore(fs::path saveFolder) : m_saveFolder(std::move(saveFolder)) {}

    std::optional<std::string> Tile(int32_t nZoom, int64_t nX, int64_t nY) override {
        const int32_t nLevel = LevelOfZoom(nZoom);
        if (!InGrid(nZoom, nX, nY) || nLevel < kFinestLevel || nLevel > kCoarsestLevel) {
            return std::nullopt;
        }
        const CTileIndex tile{static_cast<int32_t>(nX), static_cast<int32_t>(nY), nLevel};
        std::string bytes;
        if (ReadWholeFile(TileFile(m_saveFolder, tile).string(), bytes) != EReadResult::Read ||
            bytes.empty()) {
            return std::nullopt;
        }
        return bytes;
    }

    const char* Kind() const override { return "save folder"; }

private:
    const fs::path m_saveFolder;
};

// An SQLite file whose tiles one query gives: zoom, column and row bound in that order.
class CSqliteStore final : public ITileStore {
public:
    CSqliteStore(sqlite3* pDb, sqlite3_stmt* pQuery, bool bRowsFromSouth, const char* kind)
        : m_pDb(pDb), m_pQuery(pQuery), m_bRowsFromSouth(bRowsFromSouth), m_kind(kind) {}
    ~CSqliteStore() override {
        sqlite3_finalize(m_pQuery);
        sqlite3_close(m_pDb);
    }
    CSqliteStore(const CSqliteStore&) = delete;
    CSqliteStore& operator=(const CSqliteStore&) = delete;

    std::optional<std::string> Tile(int32_t nZoom, int64_t nX, int64_t nY) override {
        if (!InGrid(nZoom, nX, nY)) {
            return std::nullopt;
        }
        const int64_t nRow = m_bRowsFromSouth ? FlippedRow(nZoom, nY) : nY;
        std::lock_guard<std::mutex> lock(m_mutex);
        std::optional<std::string> bytes;
        if (sqlite3_bind_int(m_pQuery, 1, nZoom) == SQLITE_OK &&
            sqlite3_bind_int64(m_pQuery, 2, nX) == SQLITE_OK &&
            sqlite3_bind_int64(m_pQuery, 3, nRow) == SQLITE_OK &&
            sqlite3_step(m_pQuery) == SQLITE_ROW && sqlite3_column_bytes(m_pQuery, 0) > 0) {
            bytes.emplace(static_cast<const char*>(sqlite3_column_blob(m_pQuery, 0)),
                          static_cast<size_t>(sqlite3_column_bytes(m_pQuery, 0)));
        }
        sqlite3_reset(m_pQuery);
        return bytes;
    }

    const char* Kind() const override { return m_kind; }

private:
    sqlite3* const m_pDb;
    sqlite3_stmt* const m_pQuery;
    const bool m_bRowsFromSouth;
    const char* const m_kind;
    std::mutex m_mutex;  // one query, one connection
};

std::string SingleText(sqlite3* pDb, const char* sql) {
    sqlite3_stmt* pStatement = nullptr;
    std::string text;
    if (sqlite3_prepare_v2(pDb, sql, -1, &pStatement, nullptr) == SQLITE_OK &&
        sqlite3_step(pStatement) == SQLITE_ROW && sqlite3_column_text(pStatement, 0) != nullptr) {
        text = reinterpret_cast<const char*>(sqlite3_column_text(pStatement, 0));
    }
    sqlite3_finalize(pStatement);
    return text;
}

// A GeoPackage's first tile table (its zoom levels taken as web-mercator zooms, as this program
// writes them), else an MBTiles file's tiles table or view.
CStoreResult OpenSqliteStore(const std::string& path) {
    sqlite3* pDb = nullptr;
    if (sqlite3_open_v2(path.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(pDb);
        return CStoreResult::Failure("Cannot open " + path);
    }
    const std::string table =
        SingleText(pDb,
                   "SELECT table_name FROM gpkg_contents WHERE data_type = 'tiles'"
                   " ORDER BY table_name LIMIT 1");
    const bool bGeoPackage = !table.empty();
    std::string quoted;
    for (const char c : table) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    const std::string sql = "SELECT tile_data FROM \"" + (bGeoPackage ? quoted : "tiles") +
                            "\" WHERE zoom_level = ? AND tile_column = ? AND tile_row = ?";
    sqlite3_stmt* pQuery = nullptr;
    if (sqlite3_prepare_v2(pDb, sql.c_str(), -1, &pQuery, nullptr) != SQLITE_OK) {
        sqlite3_close(pDb);
        return CStoreResult::Failure("The file " + path +
                                     " is an SQLite file without tiles (neither MBTiles nor a "
                                     "GeoPackage of tiles)");
    }
    return std::unique_ptr<ITileStore>(std::make_unique<CSqliteStore>(
        pDb, pQuery, !bGeoPackage, bGeoPackage ? "GeoPackage" : "MBTiles file"));
}

}  // namespace

CStoreResult OpenTileStore(const std::string& nativePath) {
    std::error_code ec;
    if (fs::is_directory(nativePath, ec)) {
        return std::unique_ptr<ITileStore>(std::make_unique<CFolderStore>(nativePath));
    }
    if (!fs::is_regular_file(nativePath, ec)) {
        return CStoreResult::Failure("There is no folder or file " + nativePath);
    }
    const EFileStart eStart = FileStartOf(nativePath);
    if (eStart == EFileStart::Pmtiles) {
        return OpenPmtilesStore(nativePath);
    }
    if (eStart == EFileStart::Sqlite) {
        return OpenSqliteStore(nativePath);
    }
    return CStoreResult::Failure("The file " + nativePath +
                                 " is not a save folder, MBTiles, GeoPackage or PMTiles file");
}
