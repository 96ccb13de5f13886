#include "export/TileStore.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <climits>
#include <filesystem>
#include <mutex>
#include <vector>

#include "engine/folder/SaveFolderLayout.h"
#include "engine/geometry/TileGeometry.h"
#include "engine/geometry/TileNumbering.h"
#include "export/PackFileKind.h"
#include "export/PackTileWalk.h"
#include "export/PmtilesReader.h"
#include "export/SqliteDatabase.h"
#include "export/TileBounds.h"
#include "platform/BeneathFile.h"
#include "platform/Utf8.h"

namespace {

namespace fs = std::filesystem;
using CStoreResult = CResult<std::unique_ptr<ITileStore>>;

// No saved tile comes near this; a larger file at a tile's path is not one.
constexpr size_t kLargestTile = 64 << 20;

bool InGrid(int32_t nZoom, int64_t nX, int64_t nY) {
    return nZoom < 31 && IsInsideGrid(nZoom, nX, nY);
}

std::optional<int64_t> IntegerOf(std::string_view text) {
    int64_t nValue = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), nValue);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return nValue;
}

// Files looked at for a folder's edges; beyond them the edges stay the world's, so that a
// start on a huge folder is not a walk of all of it.
constexpr size_t kEdgeWalkLimit = 200000;

// The edges of the tiles saved at the finest zoom (a download's rectangle; coarser levels
// cover more than it), into info when the walk is short enough.
void EdgesOfFolder(const fs::path& saveFolder, CTileStoreInfo& info) {
    const fs::path tiles = TilesFolder(saveFolder);
    const fs::path level = tiles / std::to_string(LevelOfZoom(info.nMaxZoom));
    std::error_code ec;
    int64_t xMin = INT64_MAX, yMin = INT64_MAX, xMax = -1, yMax = -1;
    size_t nSeen = 0;
    for (fs::recursive_directory_iterator it(level, ec), end; !ec && it != end; it.increment(ec)) {
        if (++nSeen > kEdgeWalkLimit) {
            return;
        }
        const std::optional<CTileIndex> tile =
            TileOfPathUnderTiles(it->path().lexically_relative(tiles));
        if (tile) {
            xMin = std::min<int64_t>(xMin, tile->m_nX);
            xMax = std::max<int64_t>(xMax, tile->m_nX);
            yMin = std::min<int64_t>(yMin, tile->m_nY);
            yMax = std::max<int64_t>(yMax, tile->m_nY);
        }
    }
    if (ec || xMax < 0) {
        return;
    }
    const CGeoRect edges = TileRangeBounds(xMin, yMin, xMax, yMax, info.nMaxZoom);
    info.dWest = edges.dWest;
    info.dSouth = edges.dSouth;
    info.dEast = edges.dEast;
    info.dNorth = edges.dNorth;
}

// The zooms of the levels saved in a folder's tile tree, and the edges of the finest; 0..0 and
// the world when none is.
void ZoomsOfFolder(const fs::path& saveFolder, CTileStoreInfo& info) {
    std::error_code ec;
    std::vector<int32_t> zooms;
    for (fs::directory_iterator it(TilesFolder(saveFolder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::optional<int64_t> nLevel = IntegerOf(it->path().filename().string());
        if (nLevel && *nLevel >= kFinestLevel && *nLevel <= kCoarsestLevel) {
            zooms.push_back(ZoomOfLevel(static_cast<int32_t>(*nLevel)));
        }
    }
    if (!zooms.empty()) {
        info.nMinZoom = *std::min_element(zooms.begin(), zooms.end());
        info.nMaxZoom = *std::max_element(zooms.begin(), zooms.end());
        EdgesOfFolder(saveFolder, info);
    }
}

// The tiles of a save folder, read from their files each time, so that a download still
// running into the folder shows up as it lands. Only regular files inside the folder are read:
// a link or a FIFO at a tile's path is no tile.
class CFolderStore final : public ITileStore {
public:
    CFolderStore(const fs::path& saveFolder, CTileStoreInfo info)
        : m_folder(saveFolder), m_info(std::move(info)) {}

    bool Open() const { return m_folder.Open(); }

    ETileRead Tile(int32_t nZoom, int64_t nX, int64_t nY, std::string& bytes) override {
        const int32_t nLevel = LevelOfZoom(nZoom);
        if (!InGrid(nZoom, nX, nY) || nLevel < kFinestLevel || nLevel > kCoarsestLevel) {
            return ETileRead::Missing;
        }
        const CTileIndex tile{static_cast<int32_t>(nX), static_cast<int32_t>(nY), nLevel};
        const EBeneathRead eRead =
            m_folder.ReadFile(TileFile(fs::path(), tile).generic_string(), kLargestTile, bytes);
        if (eRead == EBeneathRead::Read && !bytes.empty()) {
            return ETileRead::Found;
        }
        return eRead == EBeneathRead::Missing && m_folder.Removed() ? ETileRead::Unreadable
                                                                    : ETileRead::Missing;
    }

    const CTileStoreInfo& Info() const override { return m_info; }
    const char* Kind() const override { return "save folder"; }

private:
    const COpenFolder m_folder;
    const CTileStoreInfo m_info;
};

// One connection to an SQLite file with its tile query: zoom, column and row bound in that
// order.
struct CSqliteReader {
    std::unique_ptr<CSqliteDatabase> pDb;
    std::unique_ptr<CSqliteStatement> pQuery;  // of pDb, so declared after it
    std::mutex mutex;
};

// An SQLite file read through a few connections, so that requests on several threads do not
// queue on one.
class CSqliteStore final : public ITileStore {
public:
    CSqliteStore(std::vector<std::unique_ptr<CSqliteReader>> readers, bool bRowsFromSouth,
                 const char* kind, CTileStoreInfo info)
        : m_readers(std::move(readers)),
          m_bRowsFromSouth(bRowsFromSouth),
          m_kind(kind),
          m_info(std::move(info)) {}

    ETileRead Tile(int32_t nZoom, int64_t nX, int64_t nY, std::string& bytes) override {
        if (!InGrid(nZoom, nX, nY)) {
            return ETileRead::Missing;
        }
        const int64_t nRow = m_bRowsFromSouth ? FlippedRow(nZoom, nY) : nY;
        CSqliteReader& reader = FreeReader();
        std::lock_guard<std::mutex> lock(reader.mutex, std::adopt_lock);
        ETileRead eRead = ETileRead::Unreadable;
        if (reader.pQuery->Query(nZoom, nX, nRow)) {
            const CResult<bool> row = reader.pQuery->Step();
            if (row) {
                eRead = ETileRead::Missing;
                if (*row) {
                    bytes = reader.pQuery->ColumnBlob(0);
                    eRead = bytes.empty() ? ETileRead::Missing : ETileRead::Found;
                }
            }
        }
        reader.pQuery->Reset();
        return eRead;
    }

    const CTileStoreInfo& Info() const override { return m_info; }
    const char* Kind() const override { return m_kind; }

private:
    // A reader nobody holds, else the next in turn; returned locked.
    CSqliteReader& FreeReader() {
        const size_t nStart = m_nNext.fetch_add(1, std::memory_order_relaxed);
        for (size_t i = 0; i < m_readers.size(); ++i) {
            CSqliteReader& reader = *m_readers[(nStart + i) % m_readers.size()];
            if (reader.mutex.try_lock()) {
                return reader;
            }
        }
        CSqliteReader& reader = *m_readers[nStart % m_readers.size()];
        reader.mutex.lock();
        return reader;
    }

    const std::vector<std::unique_ptr<CSqliteReader>> m_readers;
    const bool m_bRowsFromSouth;
    const char* const m_kind;
    const CTileStoreInfo m_info;
    std::atomic<size_t> m_nNext{0};
};

// Connections per SQLite store: about the server's threads.
constexpr size_t kSqliteReaders = 4;

std::string TextOf(CSqliteDatabase& db, const std::string& sql) {
    CSqliteStatement query(db, sql);
    const CResult<bool> row = query.Step();
    return row && *row ? query.ColumnText(0) : std::string();
}

// bounds "w,s,e,n" of MBTiles metadata into the info; left as it was when malformed.
void ReadBounds(const std::string& text, CTileStoreInfo& info) {
    std::array<double, 4> edges{};
    size_t nStart = 0;
    for (size_t i = 0; i < edges.size(); ++i) {
        const size_t nComma = text.find(',', nStart);
        if ((nComma == std::string::npos) != (i + 1 == edges.size())) {
            return;
        }
        const std::string part = text.substr(nStart, nComma - nStart);
        char* end = nullptr;
        edges[i] = std::strtod(part.c_str(), &end);
        if (part.empty() || end != part.c_str() + part.size()) {
            return;
        }
        nStart = nComma + 1;
    }
    info.dWest = edges[0];
    info.dSouth = edges[1];
    info.dEast = edges[2];
    info.dNorth = edges[3];
}

CTileStoreInfo SqliteInfo(CSqliteDatabase& db, const CSqliteTileTable& table) {
    CTileStoreInfo info;
    const std::string zooms = "SELECT MIN(zoom_level), MAX(zoom_level) FROM " + table.strQuotedName;
    CSqliteStatement range(db, zooms);
    const CResult<bool> row = range.Step();
    if (row && *row) {
        info.nMinZoom = static_cast<int32_t>(range.ColumnInt(0));
        info.nMaxZoom = static_cast<int32_t>(range.ColumnInt(1));
    }
    if (!table.bRowsFromSouth) {  // a GeoPackage
        std::string literal;
        for (const char c : table.strName) {
            literal += c == '\'' ? std::string("''") : std::string(1, c);
        }
        const std::string where = " FROM gpkg_contents WHERE table_name = '" + literal + "'";
        info.strName = TextOf(db, "SELECT identifier" + where);
        info.strDescription = TextOf(db, "SELECT description" + where);
        return info;
    }
    const auto value = [&db](const char* key) {
        return TextOf(db, std::string("SELECT value FROM metadata WHERE name = '") + key + "'");
    };
    info.strName = value("name");
    info.strDescription = value("description");
    info.strAttribution = value("attribution");
    const std::string format = value("format");
    if (format == "jpg" || format == "webp" || format == "png") {
        info.strFormat = format;
    }
    ReadBounds(value("bounds"), info);
    return info;
}

// A GeoPackage's first tile table (its zoom levels taken as web-mercator zooms, as this program
// writes them), else an MBTiles file's tiles table or view.
CStoreResult OpenSqliteStore(const fs::path& path) {
    const std::string name = Utf8OfPath(path);
    std::vector<std::unique_ptr<CSqliteReader>> readers;
    CSqliteTileTable table;
    CTileStoreInfo info;
    for (size_t i = 0; i < kSqliteReaders; ++i) {
        auto pReader = std::make_unique<CSqliteReader>();
        pReader->pDb = std::make_unique<CSqliteDatabase>();
        if (!pReader->pDb->OpenReadOnly(path)) {
            return CStoreResult::Failure("Cannot open " + name);
        }
        if (i == 0) {
            table = SqliteTileTableOf(*pReader->pDb);
        }
        const std::string sql = "SELECT tile_data FROM " + table.strQuotedName +
                                " WHERE zoom_level = ? AND tile_column = ? AND tile_row = ?";
        pReader->pQuery = std::make_unique<CSqliteStatement>(*pReader->pDb, sql);
        if (!pReader->pQuery->Prepared()) {
            return CStoreResult::Failure("The file " + name +
                                         " is an SQLite file without tiles (neither MBTiles nor a "
                                         "GeoPackage of tiles)");
        }
        if (i == 0) {
            info = SqliteInfo(*pReader->pDb, table);
        }
        readers.push_back(std::move(pReader));
    }
    return std::unique_ptr<ITileStore>(std::make_unique<CSqliteStore>(
        std::move(readers), table.bRowsFromSouth, table.szKind, info));
}

}  // namespace

CStoreResult OpenTileStore(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        CTileStoreInfo info;
        ZoomsOfFolder(path, info);
        auto pFolder = std::make_unique<CFolderStore>(path, info);
        if (!pFolder->Open()) {
            return CStoreResult::Failure("Cannot open the folder " + Utf8OfPath(path));
        }
        return std::unique_ptr<ITileStore>(std::move(pFolder));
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
