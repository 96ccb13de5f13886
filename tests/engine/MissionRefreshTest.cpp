// A mission that refreshes a folder with many workers at once: every tile is asked with the
// validators its last answer carried, the index of the folder is shared by the workers, and
// only the tiles the server changed are replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "EngineTestSupport.h"
#include "ServedWorkDirTest.h"
#include "engine/folder/SaveFolderLayout.h"
#include "engine/folder/TileValidatorIndex.h"
#include "engine/run/MapDownloadMission.h"
#include "tools/TileServer.h"

namespace {

namespace fs = std::filesystem;
using engine_test::kCityBottomRight;
using engine_test::kCityTopLeft;

// Each RunCity call builds a new mission on the same "maps" folder, so a second call in one test
// sees the files and index that the first one left.
class MissionRefresh : public engine_test::CServedWorkDirTest {
protected:
    // Runs the city job with 16 workers to its end; its counts.
    CMissionCounts RunCity(int64_t nRefreshAgeSeconds) {
        CMissionOptions options = ServedOptions();
        options.nRefreshAgeSeconds = nRefreshAgeSeconds;
        CHttpHeaderLines headers;
        headers.Add("X-Slot: english-2");
        options.hosts.SetHeaders(1, 1, headers);
        engine_test::CProgressRecorder recorder;
        auto pMission = std::make_unique<CMapDownloadMission>(
            kCityTopLeft, kCityBottomRight, L"maps", 16, 1, 1, &recorder, options);
        // The city job has 38 tiles, so waiting for 38 reports means the workers have dealt with
        // the whole job before the stop.
        EXPECT_TRUE(recorder.WaitForReports(38));
        pMission->StopWorkers(10000);
        return pMission->GetCounts();
    }
};

TEST_F(MissionRefresh, WorkersShareTheIndexAndOnlyChangedTilesAreReplaced) {
    m_server.SetValidators(true, false);
    const CMissionCounts first = RunCity(0);
    EXPECT_EQ(first.nSaved, 38);
    const CTileValidatorIndex index(fs::path("maps"));
    for (const CTileIndex& tile : engine_test::CityJobTiles()) {
        ASSERT_TRUE(index.Find(tile)) << tile.m_nX << "," << tile.m_nY;
        // Each tile's ETag is a quoted string of zoom, column, row and version 0 joined by
        // hyphens, so every worker's answer landed in the shared index.
        EXPECT_EQ(index.Find(tile)->strETag, "\"" + std::to_string(ZoomOfLevel(tile.m_nLevel)) +
                                                 "-" + std::to_string(tile.m_nX) + "-" +
                                                 std::to_string(tile.m_nY) + "-v0\"");
    }

    const CTileIndex changed = engine_test::CityJobTiles().back();
    // Only the job's last tile moves to version 1 on the server; the other 37 still match their
    // stored ETags.
    m_server.MarkTileChanged(changed.m_nX, changed.m_nY, ZoomOfLevel(changed.m_nLevel));
    // The requests are cleared so the 38 checked below are those of the second run alone.
    m_server.ClearRequests();
    const CMissionCounts second = RunCity(0);

    // Of 38 conditional requests, 37 come back unchanged and one is replaced, still 38 done.
    EXPECT_EQ(second.nRefreshed, 1);
    EXPECT_EQ(second.nUnchanged, 37);
    EXPECT_EQ(second.Done(), 38);
    EXPECT_EQ(engine_test::ReadFile(TileFile(fs::path("maps"), changed)),
              CTileServer::TilePng(changed.m_nX, changed.m_nY, ZoomOfLevel(changed.m_nLevel), 1));
    ASSERT_EQ(m_server.Requests().size(), 38u);
    for (const CTileRequest& request : m_server.Requests()) {
        // Every request carries If-None-Match, so no tile of the second run was asked for without
        // its stored validator.
        EXPECT_FALSE(request.Header("If-None-Match").empty()) << request.path;
        EXPECT_EQ(request.Header("X-Slot"), "english-2") << request.path;
    }
    EXPECT_TRUE(CTileValidatorIndex(fs::path("maps")).Find(changed)->strETag.ends_with("-v1\""))
        << "the new version's ETag replaced the old one";
}

}  // namespace
