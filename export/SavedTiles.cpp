/*
 * Finds the tiles of a save folder by walking its numbered folder tree on disk. WalkSavedTiles
 * treats a missing tiles folder as empty and otherwise hands the walk to CTreeWalk. CTreeWalk
 * lists each folder through ListNumbered in numeric order, descends the folder steps below each
 * level folder, and passes each tile file that TileOfPathUnderTiles accepts to the visitor.
 * ForEachSavedTile is the same walk with a visitor that never stops it. FindSavedExtents uses it
 * to gather each level's column and row range, which AddToExtents widens and BoundsOfExtents turns
 * into geographic edges.
 */
#include "export/SavedTiles.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/folder/SaveFolderLayout.h"
#include "engine/hosts/TileLocation.h"

namespace {

namespace fs = std::filesystem;

// An entry of a listed folder and the number its name carries.
struct CNumberedEntry {
    int32_t nNumber = 0;
    fs::path path;
};

CStatus CannotRead(const fs::path& folder, const std::error_code& ec) {
    return CStatus::Failure("Cannot read the folder " + folder.string() + ": " + ec.message());
}

// The entries of a folder named by a number in [nMin, nMax] plus suffix; folders or files.
CStatus ListNumbered(const fs::path& folder, std::string_view suffix, bool bFiles, int32_t nMin,
                     int32_t nMax, std::vector<CNumberedEntry>* pEntries) {
    pEntries->clear();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Names ReadTreeNumber does not accept, and numbers outside [nMin, nMax], are skipped
        // without failing.
        const std::optional<int32_t> nNumber =
            ReadTreeNumber(it->path().filename().string(), suffix);
        if (!nNumber || *nNumber < nMin || *nNumber > nMax) {
            continue;
        }
        // An entry whose type cannot be read counts as neither kind and is skipped; only an error
        // of the listing itself fails the call.
        std::error_code typeError;
        const bool bWanted = bFiles ? it->is_regular_file(typeError) : it->is_directory(typeError);
        if (bWanted) {
            pEntries->push_back({*nNumber, it->path()});
        }
    }
    if (ec) {
        return CannotRead(folder, ec);
    }
    // Sorting by number rather than by name keeps 9 before 10, the order the walk promises.
    std::sort(
        pEntries->begin(), pEntries->end(),
        [](const CNumberedEntry& a, const CNumberedEntry& b) { return a.nNumber < b.nNumber; });
    return COk{};
}

// Walks the tree in the order of its numbers: levels, then columns, then rows. Each file is
// read back into its tile by the layout, which passes over the tiles outside their grid.
class CTreeWalk {
public:
    CTreeWalk(fs::path tilesFolder, const std::function<bool(const CSavedTile&)>& visit)
        : m_tilesFolder(std::move(tilesFolder)), m_visit(visit) {}

    CStatus Walk() {
        std::vector<CNumberedEntry> levels;
        CStatus status =
            ListNumbered(m_tilesFolder, "", false, kFinestLevel, kCoarsestLevel, &levels);
        // The loop stops at the first failure and returns it, Interrupted from a visit included.
        for (size_t i = 0; status && i < levels.size(); ++i) {
            status = WalkFolder(levels[i].path, 1);
        }
        return status;
    }

private:
    // The tree has four folder steps below tiles/ (level, x1, x0, y1) and the files in the last.
    static constexpr int kFolderSteps = 4;

    CStatus WalkFolder(const fs::path& folder, int nStep) {
        // Steps 1 to 3 list folders and step 4 lists the tile files; every step accepts numbers 0
        // to kTileFolderFanOut - 1.
        const bool bFiles = nStep == kFolderSteps;
        std::vector<CNumberedEntry> entries;
        CStatus status = ListNumbered(folder, bFiles ? kTileFileSuffix : "", bFiles, 0,
                                      kTileFolderFanOut - 1, &entries);
        for (size_t i = 0; status && i < entries.size(); ++i) {
            if (!bFiles) {
                status = WalkFolder(entries[i].path, nStep + 1);
            } else if (const std::optional<CTileIndex> tile = TileOfPathUnderTiles(
                           entries[i].path.lexically_relative(m_tilesFolder))) {
                if (!m_visit(CSavedTile{*tile, entries[i].path})) {
                    return CStatus::Failure("The walk of " + m_tilesFolder.string() + " stopped",
                                            EFailure::Interrupted);
                }
            }
        }
        return status;
    }

    const fs::path m_tilesFolder;
    // Held by reference, so the visitor must outlive the walk; WalkSavedTiles builds and runs the
    // walk within one call.
    const std::function<bool(const CSavedTile&)>& m_visit;
};

}  // namespace

CStatus ForEachSavedTile(const fs::path& saveFolder,
                         const std::function<void(const CSavedTile&)>& visit) {
    // Wraps visit in a visitor that always continues, so this walk ends early only on a folder it
    // cannot read.
    return WalkSavedTiles(saveFolder, [&visit](const CSavedTile& saved) {
        visit(saved);
        return true;
    });
}

CStatus WalkSavedTiles(const fs::path& saveFolder,
                       const std::function<bool(const CSavedTile&)>& visit) {
    const fs::path tilesFolder = TilesFolder(saveFolder);
    std::error_code ec;
    // Only a tiles folder known not to exist counts as empty. If its existence cannot be checked,
    // the walk runs and reports the folder it cannot read.
    if (!fs::exists(tilesFolder, ec) && !ec) {
        return COk{};
    }
    CTreeWalk walk(tilesFolder, visit);
    return walk.Walk();
}

void CTileExtent::Add(int32_t x, int32_t y) {
    nMinX = std::min(nMinX, x);
    nMinY = std::min(nMinY, y);
    nMaxX = std::max(nMaxX, x);
    nMaxY = std::max(nMaxY, y);
}

void AddToExtents(CSavedExtents& extents, const CTileIndex& tile) {
    const auto [it, bNew] =
        extents.try_emplace(tile.m_nLevel, CTileExtent{tile.m_nX, tile.m_nY, tile.m_nX, tile.m_nY});
    if (!bNew) {
        it->second.Add(tile.m_nX, tile.m_nY);
    }
}

CGeoRect BoundsOfExtents(const CSavedExtents& extents) {
    CGeoRect bounds;
    for (auto it = extents.begin(); it != extents.end(); ++it) {
        const CTileExtent& e = it->second;
        const CGeoRect b =
            TileRangeBounds(e.nMinX, e.nMinY, e.nMaxX, e.nMaxY, ZoomOfLevel(it->first));
        // Each level's extent becomes edges at its own zoom and all are united, with the first
        // level starting the union.
        bounds = it == extents.begin() ? b : bounds.Union(b);
    }
    return bounds;
}

CResult<CSavedExtents> FindSavedExtents(const fs::path& saveFolder) {
    CSavedExtents extents;
    const CStatus status = ForEachSavedTile(
        saveFolder, [&extents](const CSavedTile& saved) { AddToExtents(extents, saved.tile); });
    if (!status) {
        return CResult<CSavedExtents>::Failure(status.Reason());
    }
    return extents;
}
