/*
 * Packs save folders into a file of the requested format. Plain MBTiles goes straight to
 * PackMbtiles. GeoPackage, PMTiles and deduplicated MBTiles go through CStagedPack, which checks
 * the target and locks its folder. It then merges the folders into a staging MBTiles beside the
 * target, streams those rows into the format's writer, which builds a partial file, and renames
 * the partial file over the target. The destructor removes the staging file, and the partial file
 * unless it was renamed, so every return path cleans up.
 */
#include "export/TilePacker.h"

#include <filesystem>
#include <memory>
#include <string>

#include "engine/geometry/TileNumbering.h"
#include "export/DedupMbtilesWriter.h"
#include "export/GeoPackageWriter.h"
#include "export/MbtilesFile.h"
#include "export/PackFileKind.h"
#include "export/PackLeftovers.h"
#include "export/PmtilesWriter.h"
#include "export/SqliteDatabase.h"
#include "export/TileWriter.h"
#include "platform/DirectoryLock.h"
#include "platform/Utf8.h"

namespace {

namespace fs = std::filesystem;

// Removed with the other leftovers before a pack starts.
constexpr std::string_view kScratchSuffix = ".partial.tiles";  // the PMTiles writer's

using CPackOutcome = CResult<CPackResult>;

// A GeoPackage by its application id or its contents table.
bool IsGeoPackage(const fs::path& file) {
    return IsSqlitePackOf(file, kGeoPackageApplicationId,
                          "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name ="
                          " 'gpkg_contents'",
                          1);
}

bool IsPmtiles(const fs::path& file) {
    return FileStartOf(file) == EFileStart::Pmtiles;
}

fs::path FolderOf(const fs::path& target) {
    // A bare file name has an empty parent, which stands for the current folder.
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
    // Only deduplicated MBTiles reaches here from PackTiles, because plain MBTiles never gets
    // staged.
    return MakeDedupMbtilesWriter();
}

class CStagedPack {
public:
    explicit CStagedPack(const CFormatPackJob& job)
        : m_job(job),
          m_target(job.target),
          m_strTarget(Utf8OfPath(job.target)),
          m_staging(PackSidePath(m_target, kStagingSuffix)),
          m_partial(PackSidePath(m_target, kPartialSuffix)) {}

    ~CStagedPack() {
        // The writer goes first so its file is closed before the side files are removed.
        m_pWriter.reset();  // closes and removes its scratch file
        std::error_code ec;
        fs::remove(m_staging, ec);
        // Once renamed, the pack's file is the target and is kept.
        if (!m_bRenamed) {
            fs::remove(m_partial, ec);
        }
    }

    CPackOutcome Run() {
        // The target is checked before the lock is taken. A failure of either returns before
        // anything is written.
        CStatus status = CheckPackTarget(m_job.target, m_job.eFormat);
        if (status) {
            status = TakeTarget();
        }
        if (!status) {
            return CPackOutcome::Failure(status.Reason(), status.Kind());
        }
        CPackOutcome staged = Stage();
        if (!staged) {
            return staged;
        }
        status = Write(&staged.Value());
        return status ? staged : CPackOutcome::Failure(status.Reason(), status.Kind());
    }

private:
    CStatus TakeTarget() {
        const fs::path folder = FolderOf(m_target);
        m_pLock =
            std::make_unique<CDirectoryLock>(folder.string(), m_job.stopRequested, m_job.waiting);
        if (!m_pLock->Held()) {
            return Stopped() ? StoppedFailure()
                             : CStatus::Failure("Cannot lock the folder " + Utf8OfPath(folder) +
                                                " for the pack");
        }
        // Leftovers are removed only while the lock is held.
        RemovePackLeftovers(m_target, {kStagingSuffix, kPartialSuffix, kScratchSuffix});
        return COk{};
    }

    // An empty stop callback means no stop is ever asked for.
    bool Stopped() const { return m_job.stopRequested && m_job.stopRequested(); }
    CStatus StoppedFailure() const {
        return CStatus::Failure("Stopped: " + m_strTarget + " was not written");
    }

    // The folders merged into the staged MBTiles file; its failures name the target.
    CPackOutcome Stage() {
        // The same job is aimed at the staging path, with bFolderLocked set because this object
        // already holds the lock.
        CPackJob staging = m_job;
        staging.target = m_staging;
        staging.bFolderLocked = true;
        CPackOutcome result = PackMbtiles(staging);
        if (result) {
            return result;
        }
        const std::string stagingName = Utf8OfPath(m_staging);
        std::string reason = result.Reason();
        // Each search resumes past the inserted target name, so a target name that contains the
        // staging name is not replaced again.
        for (size_t nAt = reason.find(stagingName); nAt != std::string::npos;
             nAt = reason.find(stagingName, nAt + m_strTarget.size())) {
            reason.replace(nAt, stagingName.size(), m_strTarget);
        }
        return CPackOutcome::Failure(reason, result.Kind());
    }

    CStatus Write(CPackResult* pResult) {
        // Every failure to read the staging file reports this one message.
        const CStatus unreadable =
            CStatus::Failure("Cannot read the staged tiles " + Utf8OfPath(m_staging));
        CSqliteDatabase staged;
        if (!staged.OpenReadOnly(m_staging)) {
            return unreadable;
        }
        CSqliteStatement query(staged,
                               "SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles");
        if (!query.Prepared()) {
            return unreadable;
        }
        m_pWriter = MakeWriter(m_job.eFormat);
        // A failed Create skips the loop and falls through to the write failure below.
        CStatus written = m_pWriter->Create(m_partial);
        while (written && !Stopped()) {
            const CResult<bool> row = query.Step();
            if (!row) {
                return unreadable;
            }
            if (!*row) {
                break;
            }
            CZxy tile;
            tile.nZoom = static_cast<int32_t>(query.ColumnInt(0));
            tile.nX = query.ColumnInt(1);
            // MBTiles rows count from the south, so they are flipped to the row numbering the
            // writers take.
            tile.nY = FlippedRow(tile.nZoom, query.ColumnInt(2));
            written = m_pWriter->Add(tile, query.ColumnBlob(3));
        }
        // A stop gives its own message instead of a write error. The destructor removes the
        // partial file.
        if (written && Stopped()) {
            return StoppedFailure();
        }
        if (written) {
            // The staged file's metadata gives the tileset that Finish writes.
            const CResult<CMbtilesMetadata> metadata = ReadMbtilesMetadata(staged);
            if (!metadata) {
                return unreadable;
            }
            written = m_pWriter->Finish(metadata->Tileset());
        }
        if (!written) {
            return CStatus::Failure("Cannot write " + Utf8OfPath(m_partial) + ": " +
                                    written.Reason());
        }
        pResult->nDistinctImages = m_pWriter->DistinctImages();
        pResult->nBytesSaved = m_pWriter->BytesSaved();
        std::error_code ec;
        // fs::rename replaces an existing target file. Before this point the target was never
        // touched.
        fs::rename(m_partial, m_target, ec);
        if (ec) {
            return CStatus::Failure("Cannot rename " + Utf8OfPath(m_partial) + " to " +
                                    m_strTarget + ": " + ec.message());
        }
        m_bRenamed = true;
        return COk{};
    }

    const CFormatPackJob& m_job;
    const fs::path m_target;
    const std::string m_strTarget;  // for messages
    const fs::path m_staging;       // the plain MBTiles the folders go into first
    const fs::path m_partial;       // the writer's file, renamed over the target once complete
    std::unique_ptr<CDirectoryLock> m_pLock;
    std::unique_ptr<ITileWriter> m_pWriter;
    bool m_bRenamed = false;
};

}  // namespace

CStatus CheckPackTarget(const fs::path& path, EPackFormat eFormat) {
    // MBTiles targets have their own checks.
    if (eFormat == EPackFormat::Mbtiles) {
        return CheckMbtilesTarget(path);
    }
    const std::string title = PackFormatTitle(eFormat);
    if (path.empty()) {
        return CStatus::Failure("The " + title + " file name is empty; give the file to write");
    }
    const std::string name = Utf8OfPath(path);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // A path whose status cannot be read counts as absent. Then only its folder has to exist.
    if (!fs::exists(status)) {
        if (!fs::is_directory(FolderOf(path), ec)) {
            return CStatus::Failure("The folder of the " + title + " file " + name +
                                    " does not exist");
        }
        return COk{};
    }
    if (!fs::is_regular_file(status)) {
        return CStatus::Failure("The " + title + " file " + name + " is not a plain file");
    }
    // An existing file of the same format is accepted, since it is written over whole.
    const bool bOfItsKind =
        eFormat == EPackFormat::GeoPackage ? IsGeoPackage(path) : IsPmtiles(path);
    if (!bOfItsKind) {
        return CStatus::Failure("The file " + name + " exists and is not a " + title +
                                " file; it was left as it is");
    }
    return COk{};
}

CResult<CPackResult> PackTiles(const CFormatPackJob& job) {
    // The refusals come in a fixed order: append onto another format, then dedup onto a
    // GeoPackage, then dedup with append.
    if (job.bAppend && job.eFormat != EPackFormat::Mbtiles) {
        return CPackOutcome::Failure("--append adds to MBTiles files only; a " +
                                     std::string(PackFormatTitle(job.eFormat)) +
                                     " file is written whole: pack every folder into it again");
    }
    if (job.bDedup && job.eFormat == EPackFormat::GeoPackage) {
        // A PMTiles file stores identical tiles once whatever the option says.
        return CPackOutcome::Failure(
            "--dedup is for MBTiles and PMTiles files; a GeoPackage file holds every tile's bytes "
            "in its own row");
    }
    if (job.bDedup && job.bAppend) {
        return CPackOutcome::Failure(
            "--dedup chooses the layout of a new file; an appended file keeps its own");
    }
    // Every other combination is staged: GeoPackage, PMTiles and MBTiles with dedup.
    if (job.eFormat == EPackFormat::Mbtiles && !job.bDedup) {
        return PackMbtiles(job);
    }
    CStagedPack pack(job);
    return pack.Run();
}
