/*
 * Builds a CRunPlan from an accepted request: the run key first, then the count and source from
 * the tile lists or the request's area, then the shard's slice, then the request's own options.
 * TakePlannedTiles and MakeMission each move the plan's source out. A plan whose pTiles is still
 * null stands for the request's whole rectangle, which both of them then build themselves.
 */
#include "app/common/RunPlan.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "engine/area/AreaTileSource.h"
#include "engine/folder/SaveFolderLayout.h"
#include "engine/tiles/TileListChain.h"
#include "platform/Utf8.h"

namespace {

// What makes one run one run, so that its shards, and only its shards, share a shard lock's
// name: two runs over other areas may each have a shard 0/1 in the same folder.
std::string RunKey(const CDownloadRequest& accepted, const CRunChoices& choices) {
    // std::to_string prints a double with six decimals, so corners that differ only past the sixth
    // decimal give the same key. The shard is left out of the key, which is what lets every shard
    // of one run share it.
    std::string key =
        std::to_string(accepted.TopLeft().m_dLon) + ',' +
        std::to_string(accepted.TopLeft().m_dLat) + ',' +
        std::to_string(accepted.BottomRight().m_dLon) + ',' +
        std::to_string(accepted.BottomRight().m_dLat) + ',' + std::to_string(accepted.m_nMinLevel) +
        ',' + std::to_string(accepted.m_nMaxLevel) + ',' + std::to_string(accepted.m_nServer) +
        ',' + std::to_string(accepted.m_nLanguage) + ',' + choices.strUrlTemplate;
    // The lists are added in their order, one per line, so the same lists in another order make
    // another key.
    for (const std::filesystem::path& list : choices.tileLists) {
        key += '\n' + Utf8OfPath(list);
    }
    if (!accepted.m_areaFile.empty()) {
        key += "\narea " + accepted.m_areaFile.string() + ' ' +
               std::to_string(accepted.m_dBufferMeters);
    }
    // 64-bit FNV-1a over the key's bytes, printed as 16 lowercase hex digits; hex holds those and
    // the terminator.
    uint64_t nHash = 14695981039346656037ull;  // FNV-1a
    for (const unsigned char c : key) {
        nHash = (nHash ^ c) * 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(nHash));
    return hex;
}

// The lists' tiles in place of the request's.
CStatus TakeLists(const CRunChoices& choices, const CMissionOptions& options, CRunPlan& plan) {
    // Building the chain reads the lists, checking isStopRequested as it goes. A stop comes back
    // as Interrupted with the chain's reason, and an unusable list returns the chain's own status.
    // The plan gains the chain only once its count is within kMaxDownloadTiles.
    auto pChain = std::make_unique<CTileListChain>(choices.tileLists, options.isStopRequested);
    if (pChain->WasCancelled()) {
        return CStatus::Failure("Interrupted: " + pChain->Status().Reason(), EFailure::Interrupted);
    }
    if (!pChain->Status()) {
        return pChain->Status();
    }
    plan.nTiles = pChain->TileCount();
    plan.nDuplicates = pChain->DuplicateCount();
    if (plan.nTiles > kMaxDownloadTiles) {
        return CStatus::Failure(kTooManyTiles, EFailure::TooLarge);
    }
    plan.pTiles = std::move(pChain);
    plan.bFromLists = true;
    return COk{};
}

// The shard's slice of the tiles planned so far.
void TakeSlice(const CShard& shard, CRunPlan& plan) {
    // After this the plan always holds a source: a list or area source is wrapped to skip to the
    // slice, and a plain rectangle gets a source of just the slice. Each shard's failed list is
    // named by its index and count.
    const CTileSlice slice = ShardSlice(plan.nTiles, shard);
    plan.pTiles = plan.pTiles ? std::unique_ptr<ITileSource>(std::make_unique<CSkippingSliceSource>(
                                    std::move(plan.pTiles), slice))
                              : std::make_unique<CRectangleSliceSource>(
                                    plan.accepted.TopLeft(), plan.accepted.BottomRight(), slice);
    plan.nTiles = slice.nTiles;
    plan.nFirst = slice.nFirst;
    plan.strFailedListName = ShardFailedListName(shard.nIndex, shard.nCount);
}

}  // namespace

CResult<CRunPlan> PlanRun(const CDownloadRequest& accepted, const CRunChoices& choices,
                          CMissionOptions options) {
    CRunPlan plan;
    plan.accepted = accepted;
    plan.shard = choices.shard;
    plan.strFailedListName = kFailedListName;
    plan.strRunKey = RunKey(accepted, choices);
    if (!choices.tileLists.empty()) {
        if (CStatus taken = TakeLists(choices, options, plan); !taken) {
            return CResult<CRunPlan>::Failure(taken.Reason(), taken.Kind());
        }
    } else {
        // The area's tiles are counted only when they are the run's: a large area takes long.
        const std::optional<int64_t> nTiles = RequestTileCount(accepted, options.isStopRequested);
        // A null count means a stop was asked for while counting.
        if (!nTiles) {
            return CResult<CRunPlan>::Failure(kCountStopped, EFailure::Interrupted);
        }
        plan.nTiles = *nTiles;
        // Without an area shape, pTiles stays null and the rectangle is the source.
        if (accepted.m_pAreaShape) {
            plan.pTiles = std::make_unique<CAreaTileSource>(
                accepted.m_pAreaShape, accepted.m_nMinLevel, accepted.m_nMaxLevel);
        }
    }
    if (choices.shard) {
        TakeSlice(*choices.shard, plan);
    }
    // The request's skip, refresh and connection settings override whatever the caller's options
    // held.
    options.bSkipSaved = accepted.m_bSkipSaved;
    options.nRefreshAgeSeconds = accepted.m_nRefreshAgeSeconds;
    options.http.nMaxConnectionsPerHost = accepted.m_nConnections;
    plan.options = std::move(options);
    return plan;
}

// Leaves plan.pTiles null. Without a source, the rectangle is read from nFirst for nTiles tiles;
// for a run without a shard, that is the whole rectangle from 0.
std::unique_ptr<ITileSource> TakePlannedTiles(CRunPlan& plan) {
    if (plan.pTiles) {
        return std::move(plan.pTiles);
    }
    return std::make_unique<CRectangleSliceSource>(
        plan.accepted.TopLeft(), plan.accepted.BottomRight(), CTileSlice{plan.nFirst, plan.nTiles});
}

std::unique_ptr<CMapDownloadMission> MakeMission(CRunPlan& plan, IMissionProgress* pProgress) {
    const CDownloadRequest& accepted = plan.accepted;
    CMissionOptions options = plan.options;
    options.strFailedListName = Utf8ToWide(plan.strFailedListName);
    // The mission keeps its folder wide: converted here once, not for each tile.
    const std::wstring strSaveFolder = accepted.WideSaveFolder();
    // With a source, the mission takes it with the planned count, and the plan's pTiles is null
    // afterwards.
    if (plan.pTiles) {
        return std::make_unique<CMapDownloadMission>(
            std::move(plan.pTiles), plan.nTiles, strSaveFolder, accepted.m_nTaskNo,
            accepted.m_nLanguage, accepted.m_nServer, pProgress, options);
    }
    return std::make_unique<CMapDownloadMission>(
        accepted.TopLeft(), accepted.BottomRight(), strSaveFolder, accepted.m_nTaskNo,
        accepted.m_nLanguage, accepted.m_nServer, pProgress, options);
}
