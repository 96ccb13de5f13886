// One download as it will run, built once by either front end from an accepted request: which
// tiles in which order, where the failures are listed, how each tile is fetched, and what makes
// the run one run. The mission is made from it as it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/common/DownloadRequestCheck.h"
#include "engine/run/MapDownloadMission.h"
#include "engine/run/MissionOptions.h"
#include "engine/run/MissionProgress.h"
#include "engine/tiles/TileShard.h"
#include "engine/tiles/TileSource.h"
#include "platform/Result.h"

// What a run may take beyond the request: tile lists in place of its area, one shard of it.
struct CRunChoices {
    std::vector<std::filesystem::path> tileLists;  // read one after another; or the request's area
    std::optional<CShard> shard;                   // none: the whole run
    std::string strUrlTemplate;  // UTF-8, the template in the server's place; or empty
};

struct CRunPlan {
    CDownloadRequest accepted;
    std::unique_ptr<ITileSource> pTiles;  // null: the request's rectangle, whole
    int64_t nTiles = 0;                   // the tiles this run fetches
    int64_t nFirst = 0;                   // its first tile's place in the whole run (a shard's)
    int64_t nDuplicates = 0;              // lines of the lists naming a tile already listed
    bool bFromLists = false;
    std::optional<CShard> shard;
    std::string strFailedListName;  // the failed-tile list's name in the save folder, UTF-8
    std::string strRunKey;          // the same for the shards of one run, and only for them
    CMissionOptions options;        // with the request's skip, refresh and connections
};

// The plan of an accepted request (see CheckDownloadRequest). Refused with the kind TooLarge
// past the tile limit, Interrupted when options.isStopRequested said so while the lists were
// read, Other for a list that cannot be used; the reason says which and why.
CResult<CRunPlan> PlanRun(const CDownloadRequest& accepted, const CRunChoices& choices,
                          CMissionOptions options);

// The plan's tiles as one source in the run's order, taken out of the plan (its rectangle's when
// it holds no source); for a command that reads the plan instead of fetching it.
std::unique_ptr<ITileSource> TakePlannedTiles(CRunPlan& plan);

// Starts the plan's mission; its tile source goes to the mission, the rest of the plan stays.
// pProgress receives every report and must outlive the mission; may be null. The workers are
// running when it returns.
std::unique_ptr<CMapDownloadMission> MakeMission(CRunPlan& plan, IMissionProgress* pProgress);
