#include "export/MbtilesPacker.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

#include <sqlite3.h>

#include "engine/SaveFolderLayout.h"
#include "engine/TileLocation.h"
#include "engine/TileNumbering.h"
#include "export/ImageFormat.h"
#include "export/PackFileKind.h"
#include "export/PackLeftovers.h"
#include "export/SavedTiles.h"
#include "export/SqliteDatabase.h"
#include "export/TileBounds.h"
#include "export/TileConflicts.h"
#include "export/ViewerRuns.h"
#include "platform/DirectoryLock.h"
#include "platform/FileSystem.h"
#include "platform/ThreadId.h"
#include "platform/Utf8.h"

namespace {

namespace fs = std::filesystem;

constexpr char kMbtilesSchema[] =
    "CREATE TABLE metadata (name TEXT, value TEXT);"
    "CREATE UNIQUE INDEX metadata_name ON metadata (name);"
    "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER,"
    " tile_data BLOB);"
    "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row);";

// Names of files left out for not being images, shown in the pack's message; the rest counted.
constexpr size_t kNamedLeftOut = 5;

std::wstring Wide(const std::string& text) {
    return Utf8ToWide(text);
}

using CMetadata = std::map<std::string, std::string>;

std::string ValueOf(const CMetadata& metadata, const std::string& key) {
    const auto it = metadata.find(key);
    return it == metadata.end() ? std::string() : it->second;
}

// "west,south,east,north".
std::optional<CGeoRect> ParseBounds(const std::string& text) {
    CGeoRect bounds;
    char extra = 0;
    if (std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf%c", &bounds.dWest, &bounds.dSouth, &bounds.dEast,
                    &bounds.dNorth, &extra) != 4) {
        return std::nullopt;
    }
    return bounds;
}

std::optional<int32_t> ParseZoom(const std::string& text) {
    int32_t nZoom = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), nZoom);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return nZoom;
}

CMetadata ReadMetadata(CSqliteDatabase& db) {
    CMetadata metadata;
    sqlite3_stmt* pQuery = nullptr;
    if (sqlite3_prepare_v2(db.Handle(), "SELECT name, value FROM metadata", -1, &pQuery, nullptr) !=
        SQLITE_OK) {
        return metadata;
    }
    while (sqlite3_step(pQuery) == SQLITE_ROW) {
        const auto* pName = sqlite3_column_text(pQuery, 0);
        const auto* pValue = sqlite3_column_text(pQuery, 1);
        if (pName != nullptr && pValue != nullptr) {
            metadata[reinterpret_cast<const char*>(pName)] = reinterpret_cast<const char*>(pValue);
        }
    }
    sqlite3_finalize(pQuery);
    return metadata;
}

std::string FormatOf(const std::string& bytes) {
    const std::optional<EImageFormat> eFormat = DetectImageFormat(bytes);
    return eFormat ? ImageFormatName(*eFormat) : "png";
}

// An SQLite file that this program (or another MBTiles writer) made: it carries the MBTiles
// application id, or has the two tables of the layout. Any other database is someone's data.
bool IsMbtilesDatabase(const fs::path& file) {
    sqlite3* pDb = nullptr;
    bool bMbtiles = false;
    if (sqlite3_open_v2(file.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        bMbtiles = SingleInteger(pDb, "PRAGMA application_id") == kMbtilesApplicationId ||
                   SingleInteger(pDb,
                                 "SELECT count(*) FROM sqlite_master WHERE (type = 'table'"
                                 " AND name = 'metadata') OR (type IN ('table', 'view')"
                                 " AND name = 'tiles')") == 2;
    }
    sqlite3_close(pDb);
    return bMbtiles;
}

// Empty when the target may be replaced: absent in an existing folder, or an MBTiles file (an
// earlier pack).
std::wstring CheckTarget(const fs::path& target) {
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (!fs::exists(status)) {
        const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        if (!fs::is_directory(folder, ec)) {
            return L"The folder of the MBTiles file " + Wide(target.string()) + L" does not exist";
        }
        return {};
    }
    if (!fs::is_regular_file(status)) {
        return L"The MBTiles file " + Wide(target.string()) + L" is not a plain file";
    }
    if (FileStartOf(target.native()) != EFileStart::Sqlite || !IsMbtilesDatabase(target)) {
        return L"The file " + Wide(target.string()) +
               L" exists and is not an MBTiles file; it was left as it is";
    }
    return {};
}

bool IsEmpty(const CGeoRect& b) {
    return !(b.dWest < b.dEast) || !(b.dSouth < b.dNorth);
}

// What every level covers: a reader may show the bounds at any zoom, so a margin that only the
// coarse levels fill would show empty at the fine ones.
CGeoRect CommonBounds(const CSavedExtents& extents) {
    std::optional<CGeoRect> common;
    for (const auto& [nLevel, extent] : extents) {
        const CGeoRect b = TileRangeBounds(extent.nMinX, extent.nMinY, extent.nMaxX, extent.nMaxY,
                                           ZoomOfLevel(nLevel));
        common =
            !common
                ? b
                : CGeoRect{std::min(common->dNorth, b.dNorth), std::max(common->dWest, b.dWest),
                           std::max(common->dSouth, b.dSouth), std::min(common->dEast, b.dEast)};
    }
    return *common;
}

// The rectangles the downloads asked for, from the viewer's lists of runs when there are any;
// else what every level covers; else (levels that share no area) what any level covers.
CGeoRect PackBounds(const std::vector<fs::path>& saveFolders, const CSavedExtents& extents) {
    std::optional<CGeoRect> asked;
    for (const fs::path& saveFolder : saveFolders) {
        std::string text;
        if (ReadWholeFile(RunsListPath(saveFolder).string(), text) != EReadResult::Read) {
            continue;
        }
        for (const CViewerRun& run : ParseViewerRuns(text)) {
            const CGeoRect& b = run;
            asked = asked ? asked->Union(b) : b;
        }
    }
    if (asked) {
        return *asked;
    }
    const CGeoRect common = CommonBounds(extents);
    return IsEmpty(common) ? BoundsOfExtents(extents) : common;
}

// The tiles table and what the metadata is worked out from, filled one tile at a time. A tile
// already in the table is settled by the conflicts' rule.
class CTileInserter {
public:
    CTileInserter(CSqliteDatabase& db, CTileConflicts& conflicts)
        : m_db(db),
          m_conflicts(conflicts),
          m_insert(
              db,
              "INSERT INTO tiles (zoom_level, tile_column, tile_row, tile_data)"
              " VALUES (?, ?, ?, ?) ON CONFLICT (zoom_level, tile_column, tile_row) DO NOTHING"),
          m_replace(db,
                    "UPDATE tiles SET tile_data = ? WHERE zoom_level = ? AND tile_column = ? AND "
                    "tile_row = ?") {}

    virtual bool IsReady() const { return m_insert.IsReady() && m_replace.IsReady(); }

    virtual ~CTileInserter() = default;
    CTileInserter(const CTileInserter&) = delete;
    CTileInserter& operator=(const CTileInserter&) = delete;

    // The format of an appended file stays its own.
    void KeepFormat(const std::string& format) { m_strFormat = format; }

    // Empty on success, else the error, which ends the pack.
    std::wstring Add(const CSavedTile& saved, CPackResult* pResult) {
        std::error_code ec;
        if (fs::is_symlink(saved.path, ec)) {
            LeaveOut(saved, pResult);  // a download never makes one; it may point anywhere
            return {};
        }
        if (fs::file_size(saved.path, ec) == 0 && !ec) {
            ++pResult->nEmptySkipped;
            return {};
        }
        if (!StartsWithImage(saved.path)) {
            LeaveOut(saved, pResult);
            return {};
        }
        std::string bytes;
        if (ReadWholeFile(saved.path, bytes) != EReadResult::Read) {
            return L"Cannot read the tile " + Wide(saved.path);
        }
        const int32_t nZoom = ZoomOfLevel(saved.tile.m_nLevel);
        const int64_t nTmsRow = FlippedRow(nZoom, saved.tile.m_nY);
        bool bNew = false;
        if (!InsertNew(nZoom, saved.tile.m_nX, nTmsRow, bytes, &bNew)) {
            return StoreError(saved);
        }
        const int64_t nTimeNs = FileTimeNs(saved.path);
        if (!bNew && m_conflicts.ShouldReplace(nZoom, saved.tile.m_nX, nTmsRow, bytes, nTimeNs)) {
            if (!Replace(nZoom, saved.tile.m_nX, nTmsRow, bytes) ||
                !m_conflicts.NoteTime(nZoom, saved.tile.m_nX, nTmsRow, nTimeNs)) {
                return StoreError(saved);
            }
        }
        if (!bNew) {
            return {};
        }
        if (!m_conflicts.NoteTime(nZoom, saved.tile.m_nX, nTmsRow, nTimeNs)) {
            return StoreError(saved);
        }
        // The metadata names the format most tiles have; the result tells of a mix.
        const std::string format = FormatOf(bytes);
        const int64_t nOfFormat = ++pResult->formats[format];
        const auto current = pResult->formats.find(m_strFormat);
        if (current == pResult->formats.end() || nOfFormat > current->second) {
            m_strFormat = format;
        }
        pResult->strFormat = m_strFormat;
        ++pResult->nTiles;
        AddToExtents(m_extents, saved.tile);
        return {};
    }

    std::wstring StoreError(const CSavedTile& saved) const {
        return L"Cannot store the tile " + Wide(saved.path) + L": " + Wide(m_db.LastError());
    }

    // The extents of every tile of the table, those of an appended file's included.
    bool ReadTableExtents() {
        CSqliteDatabase& db = m_db;
        sqlite3_stmt* pQuery = nullptr;
        if (sqlite3_prepare_v2(db.Handle(),
                               "SELECT zoom_level, MIN(tile_column), MAX(tile_column), "
                               "MIN(tile_row), MAX(tile_row) FROM tiles GROUP BY zoom_level",
                               -1, &pQuery, nullptr) != SQLITE_OK) {
            return false;
        }
        while (sqlite3_step(pQuery) == SQLITE_ROW) {
            const int32_t nLevel = ZoomOfLevel(sqlite3_column_int(pQuery, 0));  // its own inverse
            if (nLevel < kFinestLevel || nLevel > kCoarsestLevel) {
                continue;
            }
            const int64_t nLastRow = TilesPerSide(nLevel) - 1;
            AddToExtents(
                m_extents,
                {sqlite3_column_int(pQuery, 1),
                 static_cast<int32_t>(nLastRow - sqlite3_column_int64(pQuery, 4)), nLevel});
            AddToExtents(
                m_extents,
                {sqlite3_column_int(pQuery, 2),
                 static_cast<int32_t>(nLastRow - sqlite3_column_int64(pQuery, 3)), nLevel});
        }
        sqlite3_finalize(pQuery);
        return !m_extents.empty();
    }

    // Writes the metadata rows; false with the database's error set. kept: the metadata an
    // appended file already held: its name, format and type stay, its bounds and zooms widen.
    bool WriteMetadata(const std::string& name, const std::vector<fs::path>& saveFolders,
                       const CMetadata& kept = {}) {
        const std::optional<CGeoRect> keptBounds = ParseBounds(ValueOf(kept, "bounds"));
        const CGeoRect own = PackBounds(saveFolders, m_extents);
        const CGeoRect bounds = keptBounds ? own.Union(*keptBounds) : own;
        // Levels count the other way from zoom: the finest level is the highest zoom.
        int32_t nMinZoom = ZoomOfLevel(m_extents.rbegin()->first);
        int32_t nMaxZoom = ZoomOfLevel(m_extents.begin()->first);
        if (const std::optional<int32_t> nKept = ParseZoom(ValueOf(kept, "minzoom"))) {
            nMinZoom = std::min(nMinZoom, *nKept);
        }
        if (const std::optional<int32_t> nKept = ParseZoom(ValueOf(kept, "maxzoom"))) {
            nMaxZoom = std::max(nMaxZoom, *nKept);
        }
        const std::string center = DegreesText((bounds.dWest + bounds.dEast) / 2) + "," +
                                   DegreesText((bounds.dSouth + bounds.dNorth) / 2) + "," +
                                   std::to_string((nMinZoom + nMaxZoom) / 2);
        const std::pair<const char*, std::string> rows[] = {
            {"name", ValueOf(kept, "name").empty() ? name : ValueOf(kept, "name")},
            {"format", ValueOf(kept, "format").empty() ? m_strFormat : ValueOf(kept, "format")},
            {"bounds", DegreesText(bounds.dWest) + "," + DegreesText(bounds.dSouth) + "," +
                           DegreesText(bounds.dEast) + "," + DegreesText(bounds.dNorth)},
            {"center", center},
            {"minzoom", std::to_string(nMinZoom)},
            {"maxzoom", std::to_string(nMaxZoom)},
            {"type", ValueOf(kept, "type").empty() ? "baselayer" : ValueOf(kept, "type")},
        };
        CSqliteStatement remove(m_db, "DELETE FROM metadata WHERE name = ?");
        CSqliteStatement insert(m_db, "INSERT INTO metadata (name, value) VALUES (?, ?)");
        for (const auto& [key, value] : rows) {
            if (!remove.IsReady() || !remove.BindText(1, key) || !remove.Run() ||
                !insert.IsReady() || !insert.BindText(1, key) || !insert.BindText(2, value) ||
                !insert.Run()) {
                return false;
            }
        }
        return true;
    }

protected:
    // Stores a tile not in the table yet; *pNew false when one was there, left as it is.
    virtual bool InsertNew(int64_t nZoom, int64_t nColumn, int64_t nRow, const std::string& bytes,
                           bool* pNew) {
        if (!m_insert.BindInt(1, nZoom) || !m_insert.BindInt(2, nColumn) ||
            !m_insert.BindInt(3, nRow) || !m_insert.BindBlob(4, bytes) || !m_insert.Run()) {
            return false;
        }
        *pNew = sqlite3_changes(m_db.Handle()) > 0;
        return true;
    }

    virtual bool Replace(int64_t nZoom, int64_t nColumn, int64_t nRow, const std::string& bytes) {
        return m_replace.BindBlob(1, bytes) && m_replace.BindInt(2, nZoom) &&
               m_replace.BindInt(3, nColumn) && m_replace.BindInt(4, nRow) && m_replace.Run();
    }

private:
    // Only the signature is read, so a large stray file costs no more than a tile.
    static bool StartsWithImage(const std::string& path) {
        char signature[kImageSignatureBytes] = {};
        std::ifstream in(path, std::ios::binary);
        in.read(signature, sizeof signature);
        return DetectImageFormat(std::string_view(signature, static_cast<size_t>(in.gcount())))
            .has_value();
    }

    static void LeaveOut(const CSavedTile& saved, CPackResult* pResult) {
        if (pResult->notImages.size() < kNamedLeftOut) {
            pResult->notImages.push_back(Wide(saved.path));
        }
        ++pResult->nNotImages;
    }

    CSqliteDatabase& m_db;
    CTileConflicts& m_conflicts;
    CSqliteStatement m_insert;
    CSqliteStatement m_replace;
    std::string m_strFormat = "png";
    CSavedExtents m_extents;  // by level; rows counted from the north
};

// The inserter of a file whose tiles table is a view over map (the grid) and images (the bytes,
// shared by tiles that look alike), as MBTiles 1.3 allows. A tile this pack writes gets an
// image of its own, so that replacing it never changes another tile sharing the old image.
class CViewTileInserter final : public CTileInserter {
public:
    CViewTileInserter(CSqliteDatabase& db, CTileConflicts& conflicts)
        : CTileInserter(db, conflicts),
          m_db(db),
          m_insertMap(db,
                      "INSERT INTO map (zoom_level, tile_column, tile_row, tile_id)"
                      " VALUES (?, ?, ?, ?) ON CONFLICT (zoom_level, tile_column, tile_row)"
                      " DO NOTHING"),
          m_pointMap(db,
                     "UPDATE map SET tile_id = ? WHERE zoom_level = ? AND tile_column = ? AND "
                     "tile_row = ?"),
          m_putImage(db, "INSERT OR REPLACE INTO images (tile_id, tile_data) VALUES (?, ?)") {}

    bool IsReady() const override {
        return m_insertMap.IsReady() && m_pointMap.IsReady() && m_putImage.IsReady();
    }

private:
    static std::string ImageId(int64_t nZoom, int64_t nColumn, int64_t nRow) {
        return "orvelle/" + std::to_string(nZoom) + "/" + std::to_string(nColumn) + "/" +
               std::to_string(nRow);
    }

    bool PutImage(const std::string& id, const std::string& bytes) {
        return m_putImage.BindText(1, id) && m_putImage.BindBlob(2, bytes) && m_putImage.Run();
    }

    bool InsertNew(int64_t nZoom, int64_t nColumn, int64_t nRow, const std::string& bytes,
                   bool* pNew) override {
        const std::string id = ImageId(nZoom, nColumn, nRow);
        if (!m_insertMap.BindInt(1, nZoom) || !m_insertMap.BindInt(2, nColumn) ||
            !m_insertMap.BindInt(3, nRow) || !m_insertMap.BindText(4, id) || !m_insertMap.Run()) {
            return false;
        }
        *pNew = sqlite3_changes(m_db.Handle()) > 0;
        return !*pNew || PutImage(id, bytes);
    }

    bool Replace(int64_t nZoom, int64_t nColumn, int64_t nRow, const std::string& bytes) override {
        const std::string id = ImageId(nZoom, nColumn, nRow);
        return PutImage(id, bytes) && m_pointMap.BindText(1, id) && m_pointMap.BindInt(2, nZoom) &&
               m_pointMap.BindInt(3, nColumn) && m_pointMap.BindInt(4, nRow) && m_pointMap.Run();
    }

    CSqliteDatabase& m_db;
    CSqliteStatement m_insertMap;
    CSqliteStatement m_pointMap;
    CSqliteStatement m_putImage;
};

// The tiles table of the file is a view (over map and images).
bool HasTilesView(CSqliteDatabase& db) {
    return SingleInteger(db.Handle(),
                         "SELECT count(*) FROM sqlite_master WHERE type = 'view'"
                         " AND name = 'tiles'") == 1;
}

std::string TilesetName(const fs::path& saveFolder) {
    fs::path folder = saveFolder;
    if (!folder.has_filename()) {
        folder = folder.parent_path();
    }
    const std::string name = folder.filename().string();
    return name.empty() || name == "." || name == ".." ? "tiles" : name;
}

class CPack {
public:
    explicit CPack(const CPackJob& job)
        : m_job(job),
          m_target(ToNativePath(job.strTarget)),
          m_temporary(m_target.string() + "." + std::to_string(GetCurrentThreadId()) + ".partial") {
        for (const std::wstring& folder : job.folders) {
            m_folders.emplace_back(ToNativePath(folder));
        }
    }

    ~CPack() {
        m_db.Close();  // an append not committed is rolled back
        if (!m_bRenamed && !m_job.bAppend) {
            std::error_code ec;
            fs::remove(m_temporary, ec);
        }
    }

    CPackResult Run() {
        CPackResult result;
        if (m_job.strTarget.empty()) {
            result.strError = L"The MBTiles file name is empty; give the file to write";
            return result;
        }
        result.strError = CheckSources();
        if (result.strError.empty()) {
            result.strError = CheckTarget(m_target);
        }
        if (result.strError.empty()) {
            result.strError = TakeTarget();
        }
        if (result.strError.empty() && m_job.bAppend && !fs::exists(m_target)) {
            result.strError = L"The MBTiles file " + m_job.strTarget +
                              L" does not exist; pack without --append makes one";
        }
        if (result.strError.empty()) {
            result.strError = Fill(&result);
        }
        if (result.strError.empty()) {
            result.strError = Finish();
        }
        return result;
    }

private:
    std::wstring CheckSources() const {
        if (m_job.folders.empty()) {
            return L"No save folder to pack";
        }
        for (size_t i = 0; i < m_folders.size(); ++i) {
            std::error_code ec;
            if (!fs::is_directory(m_folders[i], ec)) {
                return L"The save folder " + m_job.folders[i] + L" does not exist";
            }
        }
        return {};
    }

    // Packs take turns in the target's folder: a second pack of the same target waits for the
    // first rather than have both write it at once and lose one. The folder itself is locked,
    // so that no lock file is left beside the target. Under the lock, the partial files of
    // packs of this target that were killed are removed.
    std::wstring TakeTarget() {
        const fs::path folder =
            m_target.parent_path().empty() ? fs::path(".") : m_target.parent_path();
        if (m_job.bFolderLocked) {
            RemovePackLeftovers(m_target, {".partial"});
            return {};
        }
        m_pLock =
            std::make_unique<CDirectoryLock>(folder.string(), m_job.stopRequested, m_job.waiting);
        if (!m_pLock->Held()) {
            return m_job.stopRequested && m_job.stopRequested()
                       ? L"Stopped: " + m_job.strTarget + L" was left as it was"
                       : L"Cannot lock the folder " + Wide(folder.string()) + L" for the pack";
        }
        RemovePackLeftovers(m_target, {".partial"});
        return {};
    }

    const fs::path& Database() const { return m_job.bAppend ? m_target : m_temporary; }

    std::wstring DatabaseError(const std::wstring& what) const {
        return what + L" " + Wide(Database().string()) + L": " + Wide(m_db.LastError());
    }

    bool Open() {
        if (m_job.bAppend) {
            if (!m_db.Open(m_target.string()) || !m_db.Execute("BEGIN IMMEDIATE")) {
                return false;
            }
            m_bTilesView = HasTilesView(m_db);
            if (m_bTilesView) {
                // The upserts of the view's inserter need one row per tile and per image.
                return m_db.Execute(
                           "CREATE UNIQUE INDEX IF NOT EXISTS map_tile_index ON map"
                           " (zoom_level, tile_column, tile_row)") &&
                       m_db.Execute(
                           "CREATE UNIQUE INDEX IF NOT EXISTS images_tile_id ON images (tile_id)");
            }
            return m_db.Execute(
                "CREATE UNIQUE INDEX IF NOT EXISTS tile_index ON tiles"
                " (zoom_level, tile_column, tile_row)");
        }
        std::error_code ec;
        fs::remove(m_temporary, ec);  // a leftover of a pack that crashed
        return m_db.Open(m_temporary.string()) && m_db.Execute("PRAGMA journal_mode=MEMORY") &&
               m_db.Execute(ApplicationIdPragma(kMbtilesApplicationId).c_str()) &&
               m_db.Execute("BEGIN") && m_db.Execute(kMbtilesSchema);
    }

    std::wstring Fill(CPackResult* pResult) {
        const int64_t nFileTimeNs = m_job.bAppend ? FileTimeNs(m_target.string()) : 0;
        if (!Open()) {
            return DatabaseError(L"Cannot create");
        }
        const CMetadata kept = m_job.bAppend ? ReadMetadata(m_db) : CMetadata();
        CTileConflicts conflicts(m_db, nFileTimeNs, m_folders.size() > 1);
        const std::unique_ptr<CTileInserter> pInserter =
            m_bTilesView ? std::make_unique<CViewTileInserter>(m_db, conflicts)
                         : std::make_unique<CTileInserter>(m_db, conflicts);
        CTileInserter& inserter = *pInserter;
        if (!conflicts.IsReady() || !inserter.IsReady()) {
            return DatabaseError(L"Cannot write");
        }
        for (const std::wstring& saveFolder : m_job.folders) {
            const std::wstring error = FillFrom(saveFolder, inserter, pResult);
            if (!error.empty()) {
                return error;
            }
        }
        pResult->nConflicts = conflicts.Count();
        if (m_job.bAppend ? !inserter.ReadTableExtents() : pResult->nTiles == 0) {
            return L"No tiles to pack under " + Wide(TilesFolder(m_folders.front()).string()) +
                   (m_folders.size() > 1 ? L" or the other folders" : L"");
        }
        if (!inserter.WriteMetadata(TilesetName(m_folders.front()), m_folders, kept) ||
            !m_db.Execute("COMMIT")) {
            return DatabaseError(L"Cannot write");
        }
        return {};
    }

    std::wstring FillFrom(const std::wstring& saveFolder, CTileInserter& inserter,
                          CPackResult* pResult) {
        std::wstring tileError;
        const CStatus walk =
            ForEachSavedTile(SaveFolderPath(saveFolder), [&](const CSavedTile& saved) {
                if (!tileError.empty()) {
                    return;
                }
                if (m_job.stopRequested && m_job.stopRequested()) {
                    tileError = L"Stopped: " + m_job.strTarget +
                                (m_job.bAppend ? L" was left as it was" : L" was not written");
                    return;
                }
                tileError = inserter.Add(saved, pResult);
                if (tileError.empty() && m_job.progress) {
                    m_job.progress(pResult->nTiles);
                }
            });
        return walk ? tileError : Wide(walk.Reason());
    }

    std::wstring Finish() {
        if (!m_db.Close()) {
            return DatabaseError(L"Cannot close");
        }
        if (m_job.bAppend) {
            return {};
        }
        std::error_code ec;
        fs::rename(m_temporary, m_target, ec);
        if (ec) {
            return L"Cannot rename " + Wide(m_temporary.string()) + L" to " +
                   Wide(m_target.string()) + L": " + Wide(ec.message());
        }
        m_bRenamed = true;
        return {};
    }

    const CPackJob& m_job;
    std::unique_ptr<CDirectoryLock> m_pLock;  // on the target's folder, for the whole pack
    std::vector<fs::path> m_folders;
    const fs::path m_target;
    const fs::path m_temporary;
    CSqliteDatabase m_db;
    bool m_bTilesView = false;  // an appended file's tiles are a view over map and images
    bool m_bRenamed = false;
};

}  // namespace

CPackResult PackMbtiles(const std::wstring& saveFolder, const std::wstring& mbtilesPath,
                        const PackProgressFn& progress) {
    CPackJob job;
    job.folders = {saveFolder};
    job.strTarget = mbtilesPath;
    job.progress = progress;
    return PackMbtiles(job);
}

CPackResult PackMbtiles(const CPackJob& job) {
    CPack pack(job);
    return pack.Run();
}

std::wstring CheckMbtilesTarget(const std::wstring& mbtilesPath) {
    return CheckTarget(fs::path(ToNativePath(mbtilesPath)));
}
