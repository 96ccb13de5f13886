#include "export/TilePacker.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "engine/TileLocation.h"
#include "engine/TileNumbering.h"
#include "export/DedupMbtilesWriter.h"
#include "export/GeoPackageWriter.h"
#include "export/PackFileKind.h"
#include "export/PackLeftovers.h"
#include "export/PmtilesWriter.h"
#include "export/SqliteDatabase.h"
#include "export/TileWriter.h"
#include "platform/DirectoryLock.h"
#include "platform/FileSystem.h"
#include "platform/ThreadId.h"
#include "platform/Utf8.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStagingSuffix = ".staging";
constexpr std::string_view kPartialSuffix = ".partial";
constexpr std::string_view kScratchSuffix = ".partial.tiles";  // the PMTiles writer's

std::wstring Wide(const std::string& text) {
    return Utf8ToWide(text);
}

// A GeoPackage by its application id or its contents table; any other SQLite file is someone's
// data.
bool IsGeoPackage(const fs::path& file) {
    if (FileStartOf(file.native()) != EFileStart::Sqlite) {
        return false;
    }
    sqlite3* pDb = nullptr;
    bool bGeoPackage = false;
    if (sqlite3_open_v2(file.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        bGeoPackage = SingleInteger(pDb, "PRAGMA application_id") == kGeoPackageApplicationId ||
                      SingleInteger(pDb,
                                    "SELECT count(*) FROM sqlite_master WHERE type = 'table'"
                                    " AND name = 'gpkg_contents'") == 1;
    }
    sqlite3_close(pDb);
    return bGeoPackage;
}

bool IsPmtiles(const fs::path& file) {
    return FileStartOf(file.native()) == EFileStart::Pmtiles;
}

fs::path FolderOf(const fs::path& target) {
    return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

std::unique_ptr<ITileWriter> MakeWriter(EPackFormat eFormat) {
    switch (eFormat) {
        case EPackFormat::GeoPackage:
            return MakeGeoPackageWriter();
        case EPackFormat::Pmtiles:
            return MakePmtilesWriter();
        case EPackFormat::Mbtiles:
            break;
    }
    return MakeDedupMbtilesWriter();
}

// The staged file's metadata, as the MBTiles pack wrote it.
CTilesetInfo ReadInfo(sqlite3* pDb) {
    CTilesetInfo info;
    sqlite3_stmt* pQuery = nullptr;
    if (sqlite3_prepare_v2(pDb, "SELECT name, value FROM metadata", -1, &pQuery, nullptr) !=
        SQLITE_OK) {
        return info;
    }
    while (sqlite3_step(pQuery) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(pQuery, 0));
        const std::string value = reinterpret_cast<const char*>(sqlite3_column_text(pQuery, 1));
        if (name == "name") {
            info.strName = value;
        } else if (name == "format") {
            info.strFormat = value;
        } else if (name == "minzoom") {
            info.nMinZoom = std::stoi(value);
        } else if (name == "maxzoom") {
            info.nMaxZoom = std::stoi(value);
        } else if (name == "bounds") {
            CGeoRect& b = info.bounds;
            std::sscanf(value.c_str(), "%lf,%lf,%lf,%lf", &b.dWest, &b.dSouth, &b.dEast, &b.dNorth);
        }
    }
    sqlite3_finalize(pQuery);
    return info;
}

class CStagedPack {
public:
    explicit CStagedPack(const CFormatPackJob& job)
        : m_job(job),
          m_target(ToNativePath(job.strTarget)),
          m_staging(m_target.string() + "." + std::to_string(GetCurrentThreadId()) +
                    std::string(kStagingSuffix)),
          m_partial(m_target.string() + "." + std::to_string(GetCurrentThreadId()) +
                    std::string(kPartialSuffix)) {}

    ~CStagedPack() {
        m_pWriter.reset();  // closes and removes its scratch file
        std::error_code ec;
        fs::remove(m_staging, ec);
        if (!m_bRenamed) {
            fs::remove(m_partial, ec);
        }
    }

    CPackResult Run() {
        CPackResult result;
        result.strError = CheckPackTarget(m_job.strTarget, m_job.eFormat);
        if (result.strError.empty()) {
            result.strError = TakeTarget();
        }
        if (!result.strError.empty()) {
            return result;
        }
        result = Stage();
        if (result.strError.empty()) {
            result.strError = Write(&result);
        }
        return result;
    }

private:
    std::wstring TakeTarget() {
        const fs::path folder = FolderOf(m_target);
        m_pLock =
            std::make_unique<CDirectoryLock>(folder.string(), m_job.stopRequested, m_job.waiting);
        if (!m_pLock->Held()) {
            return Stopped()
                       ? StoppedText()
                       : L"Cannot lock the folder " + Wide(folder.string()) + L" for the pack";
        }
        RemovePackLeftovers(m_target, {kStagingSuffix, kPartialSuffix, kScratchSuffix});
        return {};
    }

    bool Stopped() const { return m_job.stopRequested && m_job.stopRequested(); }
    std::wstring StoppedText() const {
        return L"Stopped: " + m_job.strTarget + L" was not written";
    }

    // The folders merged into the staged MBTiles file; its errors name the target.
    CPackResult Stage() {
        CPackJob staging = m_job;
        staging.strTarget = Wide(m_staging.string());
        staging.bFolderLocked = true;
        CPackResult result = PackMbtiles(staging);
        for (size_t nAt = result.strError.find(staging.strTarget); nAt != std::wstring::npos;
             nAt = result.strError.find(staging.strTarget, nAt + m_job.strTarget.size())) {
            result.strError.replace(nAt, staging.strTarget.size(), m_job.strTarget);
        }
        return result;
    }

    std::wstring Write(CPackResult* pResult) {
        CSqliteDatabase staged;
        sqlite3_stmt* pQuery = nullptr;
        if (!staged.Open(m_staging.string()) ||
            sqlite3_prepare_v2(staged.Handle(),
                               "SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles", -1,
                               &pQuery, nullptr) != SQLITE_OK) {
            return L"Cannot read the staged tiles " + Wide(m_staging.string());
        }
        std::string error = Copy(pQuery);
        sqlite3_finalize(pQuery);
        if (error.empty() && Stopped()) {
            return StoppedText();
        }
        if (error.empty()) {
            error = m_pWriter->Finish(ReadInfo(staged.Handle()));
        }
        if (!error.empty()) {
            return L"Cannot write " + Wide(m_partial.string()) + L": " + Wide(error);
        }
        pResult->nDistinctImages = m_pWriter->DistinctImages();
        pResult->nBytesSaved = m_pWriter->BytesSaved();
        std::error_code ec;
        fs::rename(m_partial, m_target, ec);
        if (ec) {
            return L"Cannot rename " + Wide(m_partial.string()) + L" to " +
                   Wide(m_target.string()) + L": " + Wide(ec.message());
        }
        m_bRenamed = true;
        return {};
    }

    // Every staged tile into the writer, rows turned back to count from the north; empty, or
    // the writer's error.
    std::string Copy(sqlite3_stmt* pQuery) {
        m_pWriter = MakeWriter(m_job.eFormat);
        std::string error = m_pWriter->Create(m_partial.string());
        while (error.empty() && !Stopped() && sqlite3_step(pQuery) == SQLITE_ROW) {
            CZxy tile;
            tile.nZoom = sqlite3_column_int(pQuery, 0);
            tile.nX = sqlite3_column_int64(pQuery, 1);
            tile.nY = FlippedRow(tile.nZoom, sqlite3_column_int64(pQuery, 2));
            const auto* p = static_cast<const char*>(sqlite3_column_blob(pQuery, 3));
            error = m_pWriter->Add(
                tile,
                std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(pQuery, 3))));
        }
        return error;
    }

    const CFormatPackJob& m_job;
    const fs::path m_target;
    const fs::path m_staging;  // the plain MBTiles the folders go into first
    const fs::path m_partial;  // the writer's file, renamed over the target once complete
    std::unique_ptr<CDirectoryLock> m_pLock;
    std::unique_ptr<ITileWriter> m_pWriter;
    bool m_bRenamed = false;
};

}  // namespace

std::wstring CheckPackTarget(const std::wstring& path, EPackFormat eFormat) {
    if (eFormat == EPackFormat::Mbtiles) {
        return CheckMbtilesTarget(path);
    }
    const std::wstring title = PackFormatTitle(eFormat);
    if (path.empty()) {
        return L"The " + title + L" file name is empty; give the file to write";
    }
    const fs::path target = ToNativePath(path);
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (!fs::exists(status)) {
        return fs::is_directory(FolderOf(target), ec)
                   ? std::wstring()
                   : L"The folder of the " + title + L" file " + path + L" does not exist";
    }
    if (!fs::is_regular_file(status)) {
        return L"The " + title + L" file " + path + L" is not a plain file";
    }
    const bool bOfItsKind =
        eFormat == EPackFormat::GeoPackage ? IsGeoPackage(target) : IsPmtiles(target);
    return bOfItsKind ? std::wstring()
                      : L"The file " + path + L" exists and is not a " + title +
                            L" file; it was left as it is";
}

CPackResult PackTiles(const CFormatPackJob& job) {
    CPackResult refused;
    if (job.bAppend && job.eFormat != EPackFormat::Mbtiles) {
        refused.strError = L"--append adds to MBTiles files only; a " +
                           std::wstring(PackFormatTitle(job.eFormat)) +
                           L" file is written whole: pack every folder into it again";
        return refused;
    }
    if (job.bDedup && job.eFormat == EPackFormat::GeoPackage) {
        // A PMTiles file stores identical tiles once whatever the option says.
        refused.strError =
            L"--dedup is for MBTiles and PMTiles files; a GeoPackage file holds "
            L"every tile's bytes in its own row";
        return refused;
    }
    if (job.bDedup && job.bAppend) {
        refused.strError =
            L"--dedup chooses the layout of a new file; an appended file keeps its own";
        return refused;
    }
    if (job.eFormat == EPackFormat::Mbtiles && !job.bDedup) {
        return PackMbtiles(job);
    }
    CStagedPack pack(job);
    return pack.Run();
}
