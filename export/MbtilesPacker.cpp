#include "export/MbtilesPacker.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include <sqlite3.h>

#include "engine/TileLocation.h"
#include "export/ImageFormat.h"
#include "export/SavedTiles.h"
#include "export/SqliteDatabase.h"
#include "export/TileBounds.h"
#include "export/ViewerRuns.h"
#include "platform/FileSystem.h"
#include "platform/ThreadId.h"
#include "platform/Utf8.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSchema[] =
    "CREATE TABLE metadata (name TEXT, value TEXT);"
    "CREATE UNIQUE INDEX metadata_name ON metadata (name);"
    "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER,"
    " tile_data BLOB);"
    "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row);";

constexpr char kSqliteHeader[] = "SQLite format 3";  // and its terminating NUL: 16 bytes

// "MPBX", the application id that marks an SQLite file as MBTiles.
constexpr int64_t kMbtilesApplicationId = 0x4d504258;

// Names of files left out for not being images, shown in the pack's message; the rest counted.
constexpr size_t kNamedLeftOut = 5;

std::wstring Wide(const std::string& text) {
    return Utf8ToWide(text);
}

std::string FormatOf(const std::string& bytes) {
    const std::optional<EImageFormat> eFormat = DetectImageFormat(bytes);
    return eFormat ? ImageFormatName(*eFormat) : "png";
}

int64_t SingleInteger(sqlite3* pDb, const char* sql) {
    sqlite3_stmt* pStatement = nullptr;
    int64_t nValue = -1;
    if (sqlite3_prepare_v2(pDb, sql, -1, &pStatement, nullptr) == SQLITE_OK &&
        sqlite3_step(pStatement) == SQLITE_ROW) {
        nValue = sqlite3_column_int64(pStatement, 0);
    }
    sqlite3_finalize(pStatement);
    return nValue;
}

// An SQLite file that this program (or another MBTiles writer) made: it carries the MBTiles
// application id, or has the two tables of the layout. Any other database is someone's data.
bool IsMbtilesDatabase(const fs::path& file) {
    sqlite3* pDb = nullptr;
    bool bMbtiles = false;
    if (sqlite3_open_v2(file.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        bMbtiles = SingleInteger(pDb, "PRAGMA application_id") == kMbtilesApplicationId ||
                   SingleInteger(pDb,
                                 "SELECT count(*) FROM sqlite_master WHERE type = 'table'"
                                 " AND name IN ('metadata', 'tiles')") == 2;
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
    char header[sizeof kSqliteHeader] = {};
    std::ifstream in(target, std::ios::binary);
    in.read(header, sizeof header);
    if (!in || !std::equal(header, header + sizeof header, kSqliteHeader) ||
        !IsMbtilesDatabase(target)) {
        return L"The file " + Wide(target.string()) +
               L" exists and is not an MBTiles file; it was left as it is";
    }
    return {};
}

bool IsEmpty(const CGeoBounds& b) {
    return !(b.dWest < b.dEast) || !(b.dSouth < b.dNorth);
}

// What every level covers: a reader may show the bounds at any zoom, so a margin that only the
// coarse levels fill would show empty at the fine ones.
CGeoBounds CommonBounds(const CSavedExtents& extents) {
    std::optional<CGeoBounds> common;
    for (const auto& [nLevel, extent] : extents) {
        const CGeoBounds b = TileRangeBounds(extent.nMinX, extent.nMinY, extent.nMaxX, extent.nMaxY,
                                             ZoomOfLevel(nLevel));
        common =
            !common
                ? b
                : CGeoBounds{std::max(common->dWest, b.dWest), std::max(common->dSouth, b.dSouth),
                             std::min(common->dEast, b.dEast), std::min(common->dNorth, b.dNorth)};
    }
    return *common;
}

// The rectangles the downloads asked for, from the viewer's list of runs when there is one;
// else what every level covers; else (levels that share no area) what any level covers.
CGeoBounds PackBounds(const fs::path& saveFolder, const CSavedExtents& extents) {
    std::string text;
    if (ReadWholeFile((saveFolder / "viewer" / "runs.tsv").string(), text) == EReadResult::Read) {
        std::optional<CGeoBounds> asked;
        for (const CViewerRun& run : ParseViewerRuns(text)) {
            const CGeoBounds b{run.dWest, run.dSouth, run.dEast, run.dNorth};
            asked = asked ? asked->Union(b) : b;
        }
        if (asked) {
            return *asked;
        }
    }
    const CGeoBounds common = CommonBounds(extents);
    return IsEmpty(common) ? BoundsOfExtents(extents) : common;
}

// The tiles table and what the metadata is worked out from, filled one tile at a time.
class CTileInserter {
public:
    explicit CTileInserter(CSqliteDatabase& db)
        : m_db(db),
          m_insert(db,
                   "INSERT INTO tiles (zoom_level, tile_column, tile_row, tile_data)"
                   " VALUES (?, ?, ?, ?)") {}

    bool IsReady() const { return m_insert.IsReady(); }

    // Empty on success, else the error, which ends the pack.
    std::wstring Add(const CSavedTile& saved, CPackResult* pResult) {
        std::error_code ec;
        if (fs::is_symlink(saved.strPath, ec)) {
            LeaveOut(saved, pResult);  // a download never makes one; it may point anywhere
            return {};
        }
        if (fs::file_size(saved.strPath, ec) == 0 && !ec) {
            ++pResult->nEmptySkipped;
            return {};
        }
        if (!StartsWithImage(saved.strPath)) {
            LeaveOut(saved, pResult);
            return {};
        }
        std::string bytes;
        if (ReadWholeFile(saved.strPath, bytes) != EReadResult::Read) {
            return L"Cannot read the tile " + Wide(saved.strPath);
        }
        const int32_t nZoom = ZoomOfLevel(saved.tile.m_nLevel);
        const int64_t nTmsRow = TilesPerSide(saved.tile.m_nLevel) - 1 - saved.tile.m_nY;
        if (!m_insert.BindInt(1, nZoom) || !m_insert.BindInt(2, saved.tile.m_nX) ||
            !m_insert.BindInt(3, nTmsRow) || !m_insert.BindBlob(4, bytes) || !m_insert.Run()) {
            return L"Cannot store the tile " + Wide(saved.strPath) + L": " + Wide(m_db.LastError());
        }
        if (pResult->nTiles == 0) {
            m_strFormat = FormatOf(bytes);
        }
        ++pResult->nTiles;
        AddToExtents(m_extents, saved.tile);
        return {};
    }

    // Writes the metadata rows; false with the database's error set.
    bool WriteMetadata(const std::string& name, const fs::path& saveFolder) {
        const CGeoBounds bounds = PackBounds(saveFolder, m_extents);
        // Levels count the other way from zoom: the finest level is the highest zoom.
        const int32_t nMinZoom = ZoomOfLevel(m_extents.rbegin()->first);
        const int32_t nMaxZoom = ZoomOfLevel(m_extents.begin()->first);
        const std::string center = DegreesText((bounds.dWest + bounds.dEast) / 2) + "," +
                                   DegreesText((bounds.dSouth + bounds.dNorth) / 2) + "," +
                                   std::to_string((nMinZoom + nMaxZoom) / 2);
        const std::pair<const char*, std::string> rows[] = {
            {"name", name},
            {"format", m_strFormat},
            {"bounds", DegreesText(bounds.dWest) + "," + DegreesText(bounds.dSouth) + "," +
                           DegreesText(bounds.dEast) + "," + DegreesText(bounds.dNorth)},
            {"center", center},
            {"minzoom", std::to_string(nMinZoom)},
            {"maxzoom", std::to_string(nMaxZoom)},
            {"type", "baselayer"},
        };
        CSqliteStatement insert(m_db, "INSERT INTO metadata (name, value) VALUES (?, ?)");
        for (const auto& [key, value] : rows) {
            if (!insert.IsReady() || !insert.BindText(1, key) || !insert.BindText(2, value) ||
                !insert.Run()) {
                return false;
            }
        }
        return true;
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
            pResult->notImages.push_back(Wide(saved.strPath));
        }
        ++pResult->nNotImages;
    }

    CSqliteDatabase& m_db;
    CSqliteStatement m_insert;
    std::string m_strFormat = "png";
    CSavedExtents m_extents;  // by level; rows counted from the north
};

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
    CPack(const fs::path& saveFolder, const fs::path& target)
        : m_saveFolder(saveFolder),
          m_target(target),
          m_temporary(target.string() + "." + std::to_string(GetCurrentThreadId()) + ".partial") {}

    ~CPack() {
        m_db.Close();
        if (!m_bRenamed) {
            std::error_code ec;
            fs::remove(m_temporary, ec);
        }
    }

    CPackResult Run(const std::wstring& saveFolder, const PackProgressFn& progress) {
        CPackResult result;
        std::error_code ec;
        if (!fs::is_directory(m_saveFolder, ec)) {
            result.strError = L"The save folder " + saveFolder + L" does not exist";
            return result;
        }
        result.strError = CheckTarget(m_target);
        if (result.strError.empty()) {
            result.strError = Fill(saveFolder, progress, &result);
        }
        if (result.strError.empty()) {
            result.strError = Finish();
        }
        return result;
    }

private:
    std::wstring DatabaseError(const std::wstring& what) const {
        return what + L" " + Wide(m_temporary.string()) + L": " + Wide(m_db.LastError());
    }

    std::wstring Fill(const std::wstring& saveFolder, const PackProgressFn& progress,
                      CPackResult* pResult) {
        std::error_code ec;
        fs::remove(m_temporary, ec);  // a leftover of a pack that crashed
        if (!m_db.Open(m_temporary.string()) || !m_db.Execute("PRAGMA journal_mode=MEMORY") ||
            !m_db.Execute("PRAGMA application_id = 1297105496") ||  // kMbtilesApplicationId
            !m_db.Execute("BEGIN") || !m_db.Execute(kSchema)) {
            return DatabaseError(L"Cannot create");
        }
        CTileInserter inserter(m_db);
        if (!inserter.IsReady()) {
            return DatabaseError(L"Cannot write");
        }
        std::wstring tileError;
        const std::wstring walkError = ForEachSavedTile(saveFolder, [&](const CSavedTile& saved) {
            if (tileError.empty()) {
                tileError = inserter.Add(saved, pResult);
                if (tileError.empty() && progress) {
                    progress(pResult->nTiles);
                }
            }
        });
        if (!walkError.empty() || !tileError.empty()) {
            return walkError.empty() ? tileError : walkError;
        }
        if (pResult->nTiles == 0) {
            return L"No tiles to pack under " + Wide((m_saveFolder / "tiles").string());
        }
        if (!inserter.WriteMetadata(TilesetName(m_saveFolder), m_saveFolder) ||
            !m_db.Execute("COMMIT")) {
            return DatabaseError(L"Cannot write");
        }
        return {};
    }

    std::wstring Finish() {
        if (!m_db.Close()) {
            return DatabaseError(L"Cannot close");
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

    const fs::path m_saveFolder;
    const fs::path m_target;
    const fs::path m_temporary;
    CSqliteDatabase m_db;
    bool m_bRenamed = false;
};

}  // namespace

CPackResult PackMbtiles(const std::wstring& saveFolder, const std::wstring& mbtilesPath,
                        const PackProgressFn& progress) {
    CPack pack(fs::path(ToNativePath(saveFolder)), fs::path(ToNativePath(mbtilesPath)));
    return pack.Run(saveFolder, progress);
}

std::wstring CheckMbtilesTarget(const std::wstring& mbtilesPath) {
    return CheckTarget(fs::path(ToNativePath(mbtilesPath)));
}
