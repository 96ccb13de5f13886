#include "app/common/MissionFromRequest.h"

#include <utility>

std::unique_ptr<CMapDownloadMission> MakeMission(const CMissionArgs& args, CTileListSource list,
                                                 const CMissionOptions& options,
                                                 IMissionProgress* pProgress) {
    if (list.pTiles) {
        return std::make_unique<CMapDownloadMission>(
            std::move(list.pTiles), list.nTiles, args.strSavePath, args.nWorkers, args.nLanguage,
            args.nServer, pProgress, options);
    }
    return std::make_unique<CMapDownloadMission>(args.topLeft, args.bottomRight, args.strSavePath,
                                                 args.nWorkers, args.nLanguage, args.nServer,
                                                 pProgress, options);
}
