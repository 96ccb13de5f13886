/*
 * Builds the mission of an accepted request from one of three tile sources: the caller's list, the
 * request's area shape or the rectangle of its corners. The request's skip, refresh and connection
 * values replace the ones in options.
 */
#include "app/common/MissionFromRequest.h"

#include <string>
#include <utility>

#include "engine/AreaTileSource.h"

std::unique_ptr<CMapDownloadMission> MakeMission(const CDownloadRequest& accepted,
                                                 CTileListSource list, CMissionOptions options,
                                                 IMissionProgress* pProgress) {
    options.bSkipSaved = accepted.m_bSkipSaved;
    options.nRefreshAgeSeconds = accepted.m_nRefreshAgeSeconds;
    options.http.nMaxConnectionsPerHost = accepted.m_nConnections;
    // The mission keeps its folder wide: converted here once, not for each tile.
    const std::wstring strSaveFolder = accepted.WideSaveFolder();
    // Used only when the caller gave no list. The count comes from the check's stored per-level
    // count when it still matches, or else from a new count.
    if (!list.pTiles && accepted.m_pAreaShape) {
        list.pTiles = std::make_unique<CAreaTileSource>(accepted.m_pAreaShape, accepted.m_nMinLevel,
                                                        accepted.m_nMaxLevel);
        list.nTiles = RequestTileCount(accepted);
    }
    // The caller's list, or the area's source built just above.
    if (list.pTiles) {
        return std::make_unique<CMapDownloadMission>(
            std::move(list.pTiles), list.nTiles, strSaveFolder, accepted.m_nTaskNo,
            accepted.m_nLanguage, accepted.m_nServer, pProgress, options);
    }
    // No list and no area: the rectangle from TopLeft to BottomRight.
    return std::make_unique<CMapDownloadMission>(
        accepted.TopLeft(), accepted.BottomRight(), strSaveFolder, accepted.m_nTaskNo,
        accepted.m_nLanguage, accepted.m_nServer, pProgress, options);
}
