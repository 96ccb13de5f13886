#include "export/MbtilesPacker.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "engine/TileLocation.h"
#include "export/ImageFormat.h"
#include "export/SavedTiles.h"
#include "export/SqliteDatabase.h"
#include "export/TileBounds.h"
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

std::wstring Wide(const std::string& text) {
    return Utf8ToWide(text);
}

std::string FormatOf(const std::string& bytes) {
    const std::optional<EImageFormat> eFormat = DetectImageFormat(bytes);
    return eFormat ? ImageFormatName(*eFormat) : "png";
}

// Empty when the target may be replaced: absent in an existing folder, or an SQLite file (an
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
    if (!in || !std::equal(header, header + sizeof header, kSqliteHeader)) {
        return L"The file " + Wide(target.string()) +
               L" exists and is not an MBTiles file; it was left as it is";
    }
    return {};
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
        std::string bytes;
        if (ReadWholeFile(saved.strPath, bytes) != EReadResult::Read) {
            return L"Cannot read the tile " + Wide(saved.strPath);
        }
        if (bytes.empty()) {
            ++pResult->nEmptySkipped;
            return {};
        }
        const int32_t nZoom = ZoomOfLevel(saved.tile.m_nLevel);
        const int64_t nTmsRow = TilesPerSide(saved.tile.m_nLevel) - 1 - saved.tile.m_nY;
        if (!m_insert.BindInt(1, nZoom) || !m_insert.BindInt(2, saved.tile.m_nX) ||
            !m_insert.BindInt(3, nTmsRow) || !m_insert.BindBlob(4, bytes) || !m_insert.Run()) {
            return L"Cannot store the tile " + Wide(saved.strPath) + L": " + Wide(m_db.LastError());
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

    // Writes the metadata rows; false with the database's error set.
    bool WriteMetadata(const std::string& name) {
        const CGeoBounds bounds = BoundsOfExtents(m_extents);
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
        if (!inserter.WriteMetadata(TilesetName(m_saveFolder)) || !m_db.Execute("COMMIT")) {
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
