#include "export/MbtilesPacker.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>

#include "engine/folder/SaveFolderLayout.h"
#include "engine/geometry/TileNumbering.h"
#include "export/MbtilesFile.h"
#include "export/PackLeftovers.h"
#include "export/SavedTiles.h"
#include "export/SqliteDatabase.h"
#include "export/TileBounds.h"
#include "export/TileConflicts.h"
#include "export/ViewerRuns.h"
#include "net/ImageFormat.h"
#include "platform/DirectoryLock.h"
#include "platform/FileSystem.h"
#include "platform/Utf8.h"

namespace {

namespace fs = std::filesystem;

// Names of files left out for not being images, shown in the pack's message; the rest counted.
constexpr size_t kNamedLeftOut = 5;
// Tiles of this size are what readers assume without a tilesize row.
constexpr int32_t kDefaultTilePixels = 256;

std::string FormatOf(const std::string& bytes) {
    const std::optional<EImageFormat> eFormat = DetectImageFormat(bytes);
    return eFormat ? ImageFormatName(*eFormat) : "png";
}

// Fine when the target may be replaced: absent in an existing folder, or an MBTiles file (an
// earlier pack).
CStatus CheckTarget(const fs::path& target) {
    const std::string name = Utf8OfPath(target);
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (!fs::exists(status)) {
        const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        if (!fs::is_directory(folder, ec)) {
            return CStatus::Failure("The folder of the MBTiles file " + name + " does not exist");
        }
        return COk{};
    }
    if (!fs::is_regular_file(status)) {
        return CStatus::Failure("The MBTiles file " + name + " is not a plain file");
    }
    if (!IsMbtilesFile(target)) {
        return CStatus::Failure("The file " + name +
                                " exists and is not an MBTiles file; it was left as it is");
    }
    return COk{};
}

// The folder whose tree is walked: '\' read as '/', as the downloads write the tree.
fs::path TreeFolder(const fs::path& saveFolder) {
    std::string folder = Utf8OfPath(saveFolder);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return PathOfUtf8(folder);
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

std::string TilesetName(const fs::path& saveFolder) {
    fs::path folder = saveFolder;
    if (!folder.has_filename()) {
        folder = folder.parent_path();
    }
    const std::string name = folder.filename().string();
    return name.empty() || name == "." || name == ".." ? "tiles" : name;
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

    virtual CStatus Prepared() const {
        return m_insert.Prepared() ? m_replace.Prepared() : m_insert.Prepared();
    }

    virtual ~CTileInserter() = default;
    CTileInserter(const CTileInserter&) = delete;
    CTileInserter& operator=(const CTileInserter&) = delete;

    // A failure ends the pack.
    CStatus Add(const CSavedTile& saved, CPackResult* pResult) {
        std::error_code ec;
        if (fs::is_symlink(saved.path, ec)) {
            LeaveOut(saved, pResult);  // a download never makes one; it may point anywhere
            return COk{};
        }
        if (fs::file_size(saved.path, ec) == 0 && !ec) {
            ++pResult->nEmptySkipped;
            return COk{};
        }
        if (!StartsWithImage(saved.path)) {
            LeaveOut(saved, pResult);
            return COk{};
        }
        std::string bytes;
        if (ReadWholeFile(saved.path.string(), bytes) != EReadResult::Read) {
            return CStatus::Failure("Cannot read the tile " + Utf8OfPath(saved.path));
        }
        const int32_t nZoom = ZoomOfLevel(saved.tile.m_nLevel);
        const int64_t nTmsRow = FlippedRow(nZoom, saved.tile.m_nY);
        const CResult<bool> inserted = InsertNew(nZoom, saved.tile.m_nX, nTmsRow, bytes);
        if (!inserted) {
            return StoreError(saved, inserted.Reason());
        }
        const bool bNew = *inserted;
        const int64_t nTimeNs = FileTimeNs(saved.path);
        if (!bNew && m_conflicts.ShouldReplace(nZoom, saved.tile.m_nX, nTmsRow, bytes, nTimeNs)) {
            CStatus status = Replace(nZoom, saved.tile.m_nX, nTmsRow, bytes);
            if (status) {
                status = m_conflicts.NoteTime(nZoom, saved.tile.m_nX, nTmsRow, nTimeNs);
            }
            if (!status) {
                return StoreError(saved, status.Reason());
            }
        }
        if (!bNew) {
            return COk{};
        }
        const CStatus noted = m_conflicts.NoteTime(nZoom, saved.tile.m_nX, nTmsRow, nTimeNs);
        if (!noted) {
            return StoreError(saved, noted.Reason());
        }
        // The metadata names the format most tiles have; the result tells of a mix.
        const std::string format = FormatOf(bytes);
        const int64_t nOfFormat = ++pResult->formats[format];
        const auto current = pResult->formats.find(m_strFormat);
        if (current == pResult->formats.end() || nOfFormat > current->second) {
            m_strFormat = format;
        }
        pResult->strFormat = m_strFormat;
        if (m_nTileSize == 0) {
            m_nTileSize = ImageWidth(bytes).value_or(0);
        }
        ++pResult->nTiles;
        AddToExtents(m_extents, saved.tile);
        return COk{};
    }

    // The extents of every tile of the table, those of an appended file's included.
    bool ReadTableExtents() {
        CSqliteStatement query(m_db,
                               "SELECT zoom_level, MIN(tile_column), MAX(tile_column), "
                               "MIN(tile_row), MAX(tile_row) FROM tiles GROUP BY zoom_level");
        for (CResult<bool> row = query.Step(); row && *row; row = query.Step()) {
            // Zoom and level are each other's inverse.
            const int32_t nLevel = ZoomOfLevel(static_cast<int32_t>(query.ColumnInt(0)));
            if (nLevel < kFinestLevel || nLevel > kCoarsestLevel) {
                continue;
            }
            const int64_t nLastRow = TilesPerSide(nLevel) - 1;
            AddToExtents(m_extents, {static_cast<int32_t>(query.ColumnInt(1)),
                                     static_cast<int32_t>(nLastRow - query.ColumnInt(4)), nLevel});
            AddToExtents(m_extents, {static_cast<int32_t>(query.ColumnInt(2)),
                                     static_cast<int32_t>(nLastRow - query.ColumnInt(3)), nLevel});
        }
        return !m_extents.empty();
    }

    // kept: the metadata an appended file already held: its name, format and type stay unless
    // the job gives a name, its bounds and zooms widen. The bounds end on the tile grid of the
    // highest zoom, the edges of its outermost tiles: a reader that cuts the tiles to the bounds
    // then keeps whole pixels of them.
    CStatus WriteMetadata(const CPackJob& job, const CMbtilesMetadata& kept) {
        const std::optional<CGeoRect> keptBounds = kept.Bounds();
        const CGeoRect own = PackBounds(job.folders, m_extents);
        CTilesetInfo info;
        // Levels count the other way from zoom: the finest level is the highest zoom.
        info.nMinZoom = ZoomOfLevel(m_extents.rbegin()->first);
        info.nMaxZoom = ZoomOfLevel(m_extents.begin()->first);
        if (const std::optional<int32_t> nKept = kept.Zoom("minzoom")) {
            info.nMinZoom = std::min(info.nMinZoom, *nKept);
        }
        if (const std::optional<int32_t> nKept = kept.Zoom("maxzoom")) {
            info.nMaxZoom = std::max(info.nMaxZoom, *nKept);
        }
        info.bounds = TileGridBounds(keptBounds ? own.Union(*keptBounds) : own, info.nMaxZoom);
        info.strName = !job.strName.empty()         ? job.strName
                       : !kept.Text("name").empty() ? kept.Text("name")
                                                    : TilesetName(job.folders.front());
        info.strDescription = job.strDescription;
        info.strAttribution = job.strAttribution;
        info.strFormat = kept.Text("format").empty() ? m_strFormat : kept.Text("format");
        const std::string type = kept.Text("type").empty() ? "baselayer" : kept.Text("type");
        if (m_nTileSize != kDefaultTilePixels && kept.Text("tilesize").empty()) {
            info.nTileSize = m_nTileSize;
        }
        return WriteMbtilesMetadata(m_db, info, type);
    }

protected:
    // Stores a tile not in the table yet: true when it went in, false when one was there, left
    // as it is.
    virtual CResult<bool> InsertNew(int64_t nZoom, int64_t nColumn, int64_t nRow,
                                    const std::string& bytes) {
        const CStatus status = m_insert.Run(nZoom, nColumn, nRow, CSqliteBlob{bytes});
        if (!status) {
            return CResult<bool>::Failure(status.Reason());
        }
        return m_db.Changes() > 0;
    }

    virtual CStatus Replace(int64_t nZoom, int64_t nColumn, int64_t nRow,
                            const std::string& bytes) {
        return m_replace.Run(CSqliteBlob{bytes}, nZoom, nColumn, nRow);
    }

private:
    static CStatus StoreError(const CSavedTile& saved, const std::string& reason) {
        return CStatus::Failure("Cannot store the tile " + Utf8OfPath(saved.path) + ": " + reason);
    }

    // Only the signature is read, so a large stray file costs no more than a tile.
    static bool StartsWithImage(const fs::path& path) {
        char signature[kImageSignatureBytes] = {};
        std::ifstream in(path, std::ios::binary);
        in.read(signature, sizeof signature);
        return DetectImageFormat(std::string_view(signature, static_cast<size_t>(in.gcount())))
            .has_value();
    }

    static void LeaveOut(const CSavedTile& saved, CPackResult* pResult) {
        if (pResult->notImages.size() < kNamedLeftOut) {
            pResult->notImages.push_back(saved.path);
        }
        ++pResult->nNotImages;
    }

    CSqliteDatabase& m_db;
    CTileConflicts& m_conflicts;
    CSqliteStatement m_insert;
    CSqliteStatement m_replace;
    std::string m_strFormat = "png";
    int32_t m_nTileSize = 0;  // the first new tile's width in pixels; 0: none read yet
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

    CStatus Prepared() const override {
        for (const CSqliteStatement* pStatement : {&m_insertMap, &m_pointMap, &m_putImage}) {
            if (!pStatement->Prepared()) {
                return pStatement->Prepared();
            }
        }
        return COk{};
    }

private:
    static std::string ImageId(int64_t nZoom, int64_t nColumn, int64_t nRow) {
        return "orvelle/" + std::to_string(nZoom) + "/" + std::to_string(nColumn) + "/" +
               std::to_string(nRow);
    }

    CResult<bool> InsertNew(int64_t nZoom, int64_t nColumn, int64_t nRow,
                            const std::string& bytes) override {
        const std::string id = ImageId(nZoom, nColumn, nRow);
        CStatus status = m_insertMap.Run(nZoom, nColumn, nRow, id);
        const bool bNew = status && m_db.Changes() > 0;
        if (bNew) {
            status = m_putImage.Run(id, CSqliteBlob{bytes});
        }
        return status ? CResult<bool>(bNew) : CResult<bool>::Failure(status.Reason());
    }

    CStatus Replace(int64_t nZoom, int64_t nColumn, int64_t nRow,
                    const std::string& bytes) override {
        const std::string id = ImageId(nZoom, nColumn, nRow);
        const CStatus status = m_putImage.Run(id, CSqliteBlob{bytes});
        return status ? m_pointMap.Run(id, nZoom, nColumn, nRow) : status;
    }

    CSqliteDatabase& m_db;
    CSqliteStatement m_insertMap;
    CSqliteStatement m_pointMap;
    CSqliteStatement m_putImage;
};

using CPackOutcome = CResult<CPackResult>;

class CPack {
public:
    explicit CPack(const CPackJob& job)
        : m_job(job),
          m_target(job.target),
          m_temporary(PackSidePath(m_target, kPartialSuffix)),
          m_strTarget(Utf8OfPath(job.target)) {}

    ~CPack() {
        m_db.Close();  // an append not committed is rolled back
        if (!m_bRenamed && !m_job.bAppend) {
            std::error_code ec;
            fs::remove(m_temporary, ec);
        }
    }

    CPackOutcome Run() {
        if (m_job.target.empty()) {
            return CPackOutcome::Failure("The MBTiles file name is empty; give the file to write");
        }
        CPackResult result;
        CStatus status = CheckSources();
        if (status) {
            status = CheckTarget(m_target);
        }
        if (status) {
            status = TakeTarget();
        }
        if (status && m_job.bAppend && !fs::exists(m_target)) {
            status = CStatus::Failure("The MBTiles file " + m_strTarget +
                                      " does not exist; pack without --append makes one");
        }
        if (status) {
            status = Fill(&result);
        }
        if (status) {
            status = Finish();
        }
        if (!status) {
            return CPackOutcome::Failure(status.Reason(), status.Kind());
        }
        return result;
    }

private:
    CStatus CheckSources() const {
        if (m_job.folders.empty()) {
            return CStatus::Failure("No save folder to pack");
        }
        for (const fs::path& folder : m_job.folders) {
            std::error_code ec;
            if (!fs::is_directory(folder, ec)) {
                return CStatus::Failure("The save folder " + Utf8OfPath(folder) +
                                        " does not exist");
            }
        }
        return COk{};
    }

    // Packs take turns in the target's folder: a second pack of the same target waits for the
    // first rather than have both write it at once and lose one. The folder itself is locked,
    // so that no lock file is left beside the target. Under the lock, the partial files of
    // packs of this target that were killed are removed.
    CStatus TakeTarget() {
        const fs::path folder =
            m_target.parent_path().empty() ? fs::path(".") : m_target.parent_path();
        if (m_job.bFolderLocked) {
            RemovePackLeftovers(m_target, {kPartialSuffix});
            return COk{};
        }
        m_pLock =
            std::make_unique<CDirectoryLock>(folder.string(), m_job.stopRequested, m_job.waiting);
        if (!m_pLock->Held()) {
            return CStatus::Failure(m_job.stopRequested && m_job.stopRequested()
                                        ? "Stopped: " + m_strTarget + " was left as it was"
                                        : "Cannot lock the folder " + Utf8OfPath(folder) +
                                              " for the pack");
        }
        RemovePackLeftovers(m_target, {kPartialSuffix});
        return COk{};
    }

    const fs::path& Database() const { return m_job.bAppend ? m_target : m_temporary; }

    CStatus DatabaseError(const std::string& what, const CStatus& failure) const {
        return CStatus::Failure(what + " " + Utf8OfPath(Database()) + ": " + failure.Reason());
    }

    CStatus Open() {
        if (m_job.bAppend) {
            const CResult<EMbtilesLayout> eLayout = OpenMbtilesToAppend(m_db, m_target);
            if (!eLayout) {
                return CStatus::Failure(eLayout.Reason());
            }
            m_eLayout = *eLayout;
            return COk{};
        }
        std::error_code ec;
        fs::remove(m_temporary, ec);  // a leftover of a pack that crashed
        return CreateMbtiles(m_db, m_temporary, EMbtilesLayout::Table);
    }

    CStatus Fill(CPackResult* pResult) {
        const int64_t nFileTimeNs = m_job.bAppend ? FileTimeNs(m_target) : 0;
        const CStatus opened = Open();
        if (!opened) {
            return DatabaseError("Cannot create", opened);
        }
        // A file without a metadata table is refused when the rows are written, in the
        // library's words.
        const CResult<CMbtilesMetadata> read =
            m_job.bAppend ? ReadMbtilesMetadata(m_db) : CMbtilesMetadata();
        const CMbtilesMetadata kept = read ? *read : CMbtilesMetadata();
        CTileConflicts conflicts(m_db, nFileTimeNs, m_job.folders.size() > 1);
        const std::unique_ptr<CTileInserter> pInserter =
            m_eLayout == EMbtilesLayout::View ? std::make_unique<CViewTileInserter>(m_db, conflicts)
                                              : std::make_unique<CTileInserter>(m_db, conflicts);
        CTileInserter& inserter = *pInserter;
        const CStatus ready = conflicts.Ready() ? inserter.Prepared() : conflicts.Ready();
        if (!ready) {
            return DatabaseError("Cannot write", ready);
        }
        for (const fs::path& saveFolder : m_job.folders) {
            const CStatus filled = FillFrom(saveFolder, inserter, pResult);
            if (!filled) {
                return filled;
            }
        }
        pResult->nConflicts = conflicts.Count();
        if (m_job.bAppend ? !inserter.ReadTableExtents() : pResult->nTiles == 0) {
            return CStatus::Failure("No tiles to pack under " +
                                    Utf8OfPath(TilesFolder(m_job.folders.front())) +
                                    (m_job.folders.size() > 1 ? " or the other folders" : ""));
        }
        CStatus written = inserter.WriteMetadata(m_job, kept);
        if (written) {
            written = m_db.Execute("COMMIT");
        }
        return written ? written : DatabaseError("Cannot write", written);
    }

    CStatus FillFrom(const fs::path& saveFolder, CTileInserter& inserter, CPackResult* pResult) {
        CStatus tileStatus = COk{};
        const CStatus walk = ForEachSavedTile(TreeFolder(saveFolder), [&](const CSavedTile& saved) {
            if (!tileStatus) {
                return;
            }
            if (m_job.stopRequested && m_job.stopRequested()) {
                tileStatus =
                    CStatus::Failure("Stopped: " + m_strTarget +
                                     (m_job.bAppend ? " was left as it was" : " was not written"));
                return;
            }
            tileStatus = inserter.Add(saved, pResult);
            if (tileStatus && m_job.progress) {
                m_job.progress(pResult->nTiles);
            }
        });
        return walk ? tileStatus : walk;
    }

    CStatus Finish() {
        const CStatus closed = m_db.Close();
        if (!closed) {
            return DatabaseError("Cannot close", closed);
        }
        if (m_job.bAppend) {
            return COk{};
        }
        std::error_code ec;
        fs::rename(m_temporary, m_target, ec);
        if (ec) {
            return CStatus::Failure("Cannot rename " + Utf8OfPath(m_temporary) + " to " +
                                    m_strTarget + ": " + ec.message());
        }
        m_bRenamed = true;
        return COk{};
    }

    const CPackJob& m_job;
    std::unique_ptr<CDirectoryLock> m_pLock;  // on the target's folder, for the whole pack
    const fs::path m_target;
    const fs::path m_temporary;
    const std::string m_strTarget;  // for messages
    CSqliteDatabase m_db;
    EMbtilesLayout m_eLayout = EMbtilesLayout::Table;  // an appended file's may be the view
    bool m_bRenamed = false;
};

}  // namespace

CResult<CPackResult> PackMbtiles(const fs::path& saveFolder, const fs::path& mbtilesPath,
                                 const PackProgressFn& progress) {
    CPackJob job;
    job.folders = {saveFolder};
    job.target = mbtilesPath;
    job.progress = progress;
    return PackMbtiles(job);
}

CResult<CPackResult> PackMbtiles(const CPackJob& job) {
    CPack pack(job);
    return pack.Run();
}

CStatus CheckMbtilesTarget(const fs::path& mbtilesPath) {
    return CheckTarget(mbtilesPath);
}
