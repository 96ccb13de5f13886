/*
 * Helpers for the export tests that build a save folder through a real download. DownloadArea
 * starts the in-process tile server, sends every connection to it, optionally routes entry (1, 0)
 * through a URL template on that server, and waits until the mission has reported every tile.
 * TilesOfArea lists the expected tiles from the geometry alone, while TileFile and DemoTileBytes
 * give the path and bytes each tile should have.
 */
#include "ExportTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

#include "EngineTestSupport.h"
#include "engine/hosts/TileUrlTemplate.h"
#include "engine/run/MapDownloadMission.h"
#include "platform/Utf8.h"
#include "tools/TileServer.h"

namespace export_test {

namespace fs = std::filesystem;

bool DownloadArea(const fs::path& saveFolder, const CCoord& topLeft, const CCoord& bottomRight,
                  const std::string& urlTemplatePath) {
    CTileServer server;
    if (!server.Start()) {
        ADD_FAILURE() << "the tile server did not start";
        return false;
    }
    CMissionOptions options;
    // Connections go to the local server whatever host a URL names.
    options.http.strConnectTo = "127.0.0.1:" + std::to_string(server.Port());
    if (!urlTemplatePath.empty()) {
        const CResult<CTileUrlTemplate> urlTemplate =
            CTileUrlTemplate::Parse(server.BaseUrl() + urlTemplatePath, {});
        EXPECT_TRUE(urlTemplate) << urlTemplate.Reason();
        if (urlTemplate) {
            // Only entry (1, 0) is given the template; without a path the entries keep their
            // hosts.
            options.hosts.SetUrlTemplate(1, 0, *urlTemplate);
        }
    }
    engine_test::CProgressRecorder recorder;
    auto pMission = std::make_unique<CMapDownloadMission>(
        topLeft, bottomRight, Utf8ToWide(saveFolder.string()), 4, 1, 0, &recorder, options);
    const auto nTotal = static_cast<size_t>(pMission->GetTotalTileCount());
    const bool bAll = recorder.WaitForReports(nTotal);
    // The mission is released before the server stops.
    pMission.reset();
    server.Stop();
    EXPECT_TRUE(bAll) << "the download did not report all " << nTotal << " tiles";
    return bAll;
}

std::vector<CTileIndex> TilesOfArea(const CCoord& topLeft, const CCoord& bottomRight) {
    std::vector<CTileIndex> tiles;
    // Both level bounds are included: the city's levels 5 to 7 give 25 + 9 + 4 = 38 tiles.
    for (int32_t level = topLeft.m_nLevel; level <= bottomRight.m_nLevel; ++level) {
        const CTileWindow w = TileWindowAt(topLeft, bottomRight, level);
        for (int32_t x = w.topLeft.m_nX; x <= w.bottomRight.m_nX; ++x) {
            for (int32_t y = w.topLeft.m_nY; y <= w.bottomRight.m_nY; ++y) {
                tiles.push_back({x, y, level});
            }
        }
    }
    return tiles;
}

fs::path TileFile(const fs::path& saveFolder, const CTileIndex& t) {
    return test_files::ExpectedTileFile(saveFolder, t.m_nLevel, t.m_nX, t.m_nY);
}

std::string DemoTileBytes(const CTileIndex& t) {
    // The server is asked by zoom, 17 minus the level: level 7 is zoom 10.
    return CTileServer::TilePng(t.m_nX, t.m_nY, 17 - t.m_nLevel);
}

}  // namespace export_test
