#include "export/TileStore.h"

#include <filesystem>
#include <fstream>
#include <mutex>

#include "engine/folder/SaveFolderLayout.h"
#include "engine/geometry/TileGeometry.h"
#include "engine/geometry/TileNumbering.h"
#include "export/PackFileKind.h"
#include "export/PackTileWalk.h"
#include "export/PmtilesReader.h"
#include "export/SqliteDatabase.h"
#include "platform/FileSystem.h"
#include "platform/Utf8.h"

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
    CSqliteStore(std::unique_ptr<CSqliteDatabase> pDb, std::unique_ptr<CSqliteStatement> pQuery,
                 bool bRowsFromSouth, const char* kind)
        : m_pDb(std::move(pDb)),
          m_pQuery(std::move(pQuery)),
          m_bRowsFromSouth(bRowsFromSouth),
          m_kind(kind) {}

    std::optional<std::string> Tile(int32_t nZoom, int64_t nX, int64_t nY) override {
        if (!InGrid(nZoom, nX, nY)) {
            return std::nullopt;
        }
        const int64_t nRow = m_bRowsFromSouth ? FlippedRow(nZoom, nY) : nY;
        std::lock_guard<std::mutex> lock(m_mutex);
        std::optional<std::string> bytes;
        if (m_pQuery->Query(nZoom, nX, nRow)) {
            const CResult<bool> row = m_pQuery->Step();
            if (row && *row) {
                std::string data = m_pQuery->ColumnBlob(0);
                if (!data.empty()) {
                    bytes = std::move(data);
                }
            }
        }
        m_pQuery->Reset();
        return bytes;
    }

    const char* Kind() const override { return m_kind; }

private:
    const std::unique_ptr<CSqliteDatabase> m_pDb;
    const std::unique_ptr<CSqliteStatement> m_pQuery;  // of m_pDb, so declared after it
    const bool m_bRowsFromSouth;
    const char* const m_kind;
    std::mutex m_mutex;  // one query, one connection
};

// The tile table SqliteTileTableOf finds, looked up one tile at a time.
CStoreResult OpenSqliteStore(const fs::path& path) {
    const std::string name = Utf8OfPath(path);
    auto pDb = std::make_unique<CSqliteDatabase>();
    if (!pDb->OpenReadOnly(path)) {
        return CStoreResult::Failure("Cannot open " + name);
    }
    const CSqliteTileTable table = SqliteTileTableOf(*pDb);
    const std::string sql = "SELECT tile_data FROM " + table.strQuotedName +
                            " WHERE zoom_level = ? AND tile_column = ? AND tile_row = ?";
    auto pQuery = std::make_unique<CSqliteStatement>(*pDb, sql);
    if (!pQuery->Prepared()) {
        return CStoreResult::Failure("The file " + name +
                                     " is an SQLite file without tiles (neither MBTiles nor a "
                                     "GeoPackage of tiles)");
    }
    return std::unique_ptr<ITileStore>(std::make_unique<CSqliteStore>(
        std::move(pDb), std::move(pQuery), table.bRowsFromSouth, table.szKind));
}

}  // namespace

CStoreResult OpenTileStore(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        return std::unique_ptr<ITileStore>(std::make_unique<CFolderStore>(path));
    }
    if (!fs::is_regular_file(path, ec)) {
        return CStoreResult::Failure("There is no folder or file " + Utf8OfPath(path));
    }
    const EFileStart eStart = FileStartOf(path);
    if (eStart == EFileStart::Pmtiles) {
        return OpenPmtilesStore(path);
    }
    if (eStart == EFileStart::Sqlite) {
        return OpenSqliteStore(path);
    }
    return CStoreResult::Failure("The file " + Utf8OfPath(path) +
                                 " is not a save folder, MBTiles, GeoPackage or PMTiles file");
}
