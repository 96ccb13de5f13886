#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/run/MapDownloadMission.h"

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

// The first tile of a new column or level is handed out without testing the window, so corners
// the dialog never admits still give tiles while their total is 0.
TEST(MissionOrder, SmallAndUpsideDownJobsHandOutExactlyTheseTiles) {
    static const struct {
        const char* name;
        CCoord topLeft;
        CCoord bottomRight;
        int64_t total;
        std::vector<CTileIndex> tiles;
    } kCases[] = {
        {"one tile", {1, 1, 17}, {-1, 2, 17}, 1, {{0, 0, 17}}},
        {"first level above the last walks the first window",
         {40.1, 116.2, 7},
         {39.8, 116.6, 5},
         0,
         {{842, 387, 7}, {842, 388, 7}, {843, 387, 7}, {843, 388, 7}}},
        {"top-left south of the bottom-right",
         {-60, -170, 15},
         {20, 100, 16},
         0,
         {{1, 2, 15}, {2, 2, 15}, {3, 2, 15}, {0, 1, 16}, {1, 1, 16}}},
    };
    for (const auto& c : kCases) {
        CMapDownloadMission mission(c.topLeft, c.bottomRight, L"maps", 0, 0, 0);
        EXPECT_EQ(mission.GetTotalTileCount(), c.total) << c.name;
        EXPECT_EQ(DrainTiles(mission), c.tiles) << c.name;
        EXPECT_EQ(mission.GetNextTask(), nullptr) << c.name;
    }
}

// The whole world at the finest level: far more tiles than 32 bits count, handed out from one
// cursor; a column of 522572 rows ends and the next one starts at the window's top row.
TEST(MissionOrder, HugeJobMovesToTheNextColumnAfterTheLastRow) {
    CMapDownloadMission mission({85, -180, -2}, {-85, 180, -2}, L"maps", 0, 0, 0);
    // Longitude 180 is the grid's edge, not a column past it.
    EXPECT_EQ(mission.GetTotalTileCount(), 524288LL * 522572);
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
    mission.SetProgressReceiver(&recorder);
    mission.OnTaskFinished(mission.GetNextTask());
    std::unique_ptr<ITask> pThird = mission.GetNextTask();
    std::unique_ptr<ITask> pFourth = mission.GetNextTask();
    mission.OnTaskFinished(std::move(pFourth));
    mission.OnTaskFinished(std::move(pThird));

    const std::vector<engine_test::CReport> reports = recorder.Reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].text, L"5_3370_1550");
    EXPECT_EQ(reports[0].count, 2);
    EXPECT_EQ(reports[1].text, L"5_3370_1552") << "the order of hand-back, not of hand-out";
    EXPECT_EQ(reports[1].count, 3);
    EXPECT_EQ(reports[2].text, L"5_3370_1551");
    EXPECT_EQ(reports[2].count, 4);
}

// Lets each call wait, bounded, until the other call is inside the receiver too.
class CMeetingReceiver : public IMissionProgress {
public:
    void OnTileReported(const CMissionReport& /*report*/) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_nInside;
        m_changed.notify_all();
        m_bMet = m_changed.wait_for(lock, std::chrono::milliseconds(engine_test::kWaitLimitMs),
                                    [this] { return m_nInside >= 2; }) &&
                 m_bMet;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_nInside = 0;   // guarded by m_mutex
    bool m_bMet = true;  // guarded by m_mutex
};

TEST(MissionReports, TheReceiverRunsWithNoLockHeld) {
    CMeetingReceiver receiver;
    CMapDownloadMission mission(kCityTopLeft, kCityBottomRight, L"maps", 0, 1, 0, &receiver);
    std::unique_ptr<ITask> pFirst = mission.GetNextTask();
    std::unique_ptr<ITask> pSecond = mission.GetNextTask();
    std::thread other([&] { mission.OnTaskFinished(std::move(pSecond)); });
    mission.OnTaskFinished(std::move(pFirst));
    other.join();
    std::lock_guard<std::mutex> lock(receiver.m_mutex);
    EXPECT_EQ(receiver.m_nInside, 2);
    EXPECT_TRUE(receiver.m_bMet) << "one call waited for the other to leave";
}

}  // namespace
