// The one way both front ends start a download: the mission of a checked request.
#pragma once

#include <cstdint>
#include <memory>

#include "app/common/DownloadRequestCheck.h"
#include "engine/MapDownloadMission.h"
#include "engine/MissionOptions.h"
#include "engine/MissionProgress.h"
#include "engine/TileSource.h"

// The tiles of a run when they are not the request's rectangle: a tile list and its size.
struct CTileListSource {
    std::unique_ptr<ITileSource> pTiles;  // null: the rectangle
    int64_t nTiles = 0;
};

// Starts the mission of an accepted request (see CheckDownloadRequest) over the rectangle of its
// corners (or its area's tiles when it has an area), or over the tiles of list when it has any; the
// request's skipping of saved tiles takes the place of the options'. pProgress receives every
// report and must outlive the mission; may be null. The workers are running when it returns.
std::unique_ptr<CMapDownloadMission> MakeMission(const CDownloadRequest& accepted,
                                                 CTileListSource list, CMissionOptions options,
                                                 IMissionProgress* pProgress);
