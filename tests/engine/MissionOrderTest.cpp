#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/MapDownloadMission.h"

namespace {

using engine_test::CProgressRecorder;
using engine_test::kCityBottomRight;
using engine_test::kCityTopLeft;

// Takes every tile a mission hands out (it has no workers), up to a limit.
std::vector<CTileIndex> DrainTiles(CMapDownloadMission& mission, size_t nLimit = 100000) {
    std::vector<CTileIndex> tiles;
    while (tiles.size() < nLimit) {
        std::unique_ptr<ITask> pTask(mission.GetNextTask());
        if (!pTask) {
            break;
        }
        tiles.push_back(pTask->GetTileIndex());
    }
    return tiles;
}

TEST(MissionOrder, HandsOutLevelsThenColumnsThenRowsAndThenNullForEver) {
    CMapDownloadMission mission(kCityTopLeft, kCityBottomRight, L"maps", 0, 1, 0);
    EXPECT_EQ(mission.GetTotalTileCount(), 38);

    const std::vector<CTileIndex> tiles = DrainTiles(mission);
    ASSERT_EQ(tiles.size(), 38u);
    EXPECT_EQ(tiles, engine_test::CityJobTiles());
    EXPECT_EQ(tiles[0], (CTileIndex{3370, 1549, 5}));
    EXPECT_EQ(tiles[1], (CTileIndex{3370, 1550, 5}));
    EXPECT_EQ(tiles[5], (CTileIndex{3371, 1549, 5}));
    EXPECT_EQ(tiles[24], (CTileIndex{3374, 1553, 5}));
    EXPECT_EQ(tiles[25], (CTileIndex{1685, 774, 6}));
    EXPECT_EQ(tiles[34], (CTileIndex{842, 387, 7}));
    EXPECT_EQ(tiles[37], (CTileIndex{843, 388, 7}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mission.GetNextTask(), nullptr) << "call " << 39 + i;
    }
}

TEST(MissionOrder, OneTileJobHandsOutOneTask) {
    CMapDownloadMission mission({1, 1, 17}, {-1, 2, 17}, L"maps", 0, 0, 0);
    EXPECT_EQ(mission.GetTotalTileCount(), 1);
    EXPECT_EQ(DrainTiles(mission), (std::vector<CTileIndex>{{0, 0, 17}}));
}

TEST(MissionOrder, FirstLevelAboveTheLastWalksTheFirstWindowThenFinishes) {
    CMapDownloadMission mission({40.1, 116.2, 7}, {39.8, 116.6, 5}, L"maps", 0, 0, 0);
    EXPECT_EQ(mission.GetTotalTileCount(), 0);
    EXPECT_EQ(
        DrainTiles(mission),
        (std::vector<CTileIndex>{{842, 387, 7}, {842, 388, 7}, {843, 387, 7}, {843, 388, 7}}));
}

// The whole world at the finest level: far more tiles than 32 bits count, handed out from one
// cursor; a column of 522572 rows ends and the next one starts at the window's top row.
TEST(MissionOrder, HugeJobMovesToTheNextColumnAfterTheLastRow) {
    CMapDownloadMission mission({85, -180, -2}, {-85, 180, -2}, L"maps", 0, 0, 0);
    EXPECT_EQ(mission.GetTotalTileCount(), 524289LL * 522572);
    const std::vector<CTileIndex> tiles = DrainTiles(mission, 522574);
    ASSERT_EQ(tiles.size(), 522574u);
    const int32_t nTopRow = tiles[0].m_nY;
    EXPECT_EQ(tiles[0], (CTileIndex{0, nTopRow, -2}));
    EXPECT_EQ(tiles[522571], (CTileIndex{0, nTopRow + 522571, -2}));
    EXPECT_EQ(tiles[522572], (CTileIndex{1, nTopRow, -2}));
    EXPECT_EQ(tiles[522573], (CTileIndex{1, nTopRow + 1, -2}));
}

TEST(MissionReports, EachTaskHandedBackIsCountedAndReportedWithItsKey) {
    CProgressRecorder recorder;
    CMapDownloadMission mission(kCityTopLeft, kCityBottomRight, L"maps", 0, 1, 0);
    // Without a callback a task is still counted.
    mission.OnTaskFinished(mission.GetNextTask());
    mission.m_pfnProgress = &CProgressRecorder::Callback;
    mission.OnTaskFinished(mission.GetNextTask());
    ITask* pThird = mission.GetNextTask();
    ITask* pFourth = mission.GetNextTask();
    mission.OnTaskFinished(pFourth);
    mission.OnTaskFinished(pThird);

    const std::vector<engine_test::CReport> reports = recorder.Reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].text, L"5_3370_1550");
    EXPECT_EQ(reports[0].count, 2);
    EXPECT_EQ(reports[1].text, L"5_3370_1552") << "the order of hand-back, not of hand-out";
    EXPECT_EQ(reports[1].count, 3);
    EXPECT_EQ(reports[2].text, L"5_3370_1551");
    EXPECT_EQ(reports[2].count, 4);
}

}  // namespace
