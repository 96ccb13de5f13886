// What a mission does for a command-line run beyond the window's: tiles from a list instead of
// a rectangle, retries of transient failures, a stop of the hand-out that lets requests under
// way finish, an abort of the tiles in flight, and a bounded stop of a worker held elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "ServedWorkDirTest.h"
#include "engine/run/MapDownloadMission.h"
#include "platform/Utf8.h"
#include "tests/common/TestCertificates.h"
#include "tools/TileServer.h"

namespace {

using engine_test::CVectorSource;

using engine_test::CProgressRecorder;
using engine_test::kCityBottomRight;
using engine_test::kCityTopLeft;
using engine_test::WaitUntil;

class MissionRunControl : public engine_test::CServedWorkDirTest {
protected:
    size_t RequestsFor(const CTileIndex& t) const {
        const std::string path = CTileServer::TilePath(0, t.m_nX, t.m_nY, 17 - t.m_nLevel);
        size_t n = 0;
        for (const CTileRequest& request : m_server.Requests()) {
            n += request.path == path ? 1 : 0;
        }
        return n;
    }

    CProgressRecorder m_recorder;
};

TEST_F(MissionRunControl, AListSourceHandsOutExactlyItsTiles) {
    const std::vector<CTileIndex> tiles = {{843, 388, 7}, {0, 0, 17}, {843, 388, 7}};
    CMapDownloadMission mission(std::make_unique<CVectorSource>(tiles), 3, L"maps", 4, 0, 0,
                                &m_recorder, ServedOptions());
    EXPECT_EQ(mission.GetTotalTileCount(), 3);
    ASSERT_TRUE(m_recorder.WaitForReports(3));
    mission.StopWorkers(CWin32Thread::kDefaultStopTimeoutMs);
    EXPECT_EQ(mission.HandedOutCount(), 3);
    EXPECT_EQ(mission.GetCounts().nSaved, 3);
    EXPECT_EQ(m_server.Requests().size(), 3u);
    EXPECT_EQ(RequestsFor({843, 388, 7}), 2u);
    EXPECT_TRUE(std::filesystem::exists("maps/tiles/17/0/0/0/0.png"));
}

TEST_F(MissionRunControl, TransientFailuresAreRetriedWithinThePolicy) {
    m_server.SetFaultTimes(0, 0, 0, ETileFault::Status500, 2);  // then fine
    m_server.SetFaultTimes(1, 0, 1, ETileFault::Status503, 9);  // beyond the retries
    m_server.SetFaultTimes(0, 1, 1, ETileFault::Status404, 9);  // final at once
    CMissionOptions options = ServedOptions();
    options.retry.nRetries = 2;
    options.retry.nBaseDelayMs = 5;
    const std::vector<CTileIndex> tiles = {{0, 0, 17}, {1, 0, 16}, {0, 1, 16}};
    CMapDownloadMission mission(std::make_unique<CVectorSource>(tiles), 3, L"maps", 4, 0, 0,
                                &m_recorder, options);
    ASSERT_TRUE(m_recorder.WaitForReports(3));
    mission.StopWorkers(CWin32Thread::kDefaultStopTimeoutMs);
    EXPECT_EQ(RequestsFor({0, 0, 17}), 3u);
    EXPECT_EQ(RequestsFor({1, 0, 16}), 3u);
    EXPECT_EQ(RequestsFor({0, 1, 16}), 1u);
    const CMissionCounts counts = mission.GetCounts();
    EXPECT_EQ(counts.nSaved, 1);
    EXPECT_EQ(counts.nFailed, 2);
    const std::string list = engine_test::ReadFile(mission.GetFailedList().GetPath());
    EXPECT_NE(list.find("16\t1\t0\t"), std::string::npos) << list;
    EXPECT_NE(list.find("status 503 (after 3 requests)"), std::string::npos) << list;
    EXPECT_NE(list.find("status 404\n"), std::string::npos) << list;
}

TEST_F(MissionRunControl, StoppingTheHandOutLetsRequestsUnderWayFinish) {
    m_server.SetDelayMs(300);
    CMapDownloadMission mission(kCityTopLeft, kCityBottomRight, L"maps", 4, 0, 0, &m_recorder,
                                ServedOptions());
    ASSERT_TRUE(m_server.WaitForRequestCount(4, engine_test::kWaitLimitMs));
    mission.StopHandingOut();
    const int64_t nHandedOut = mission.HandedOutCount();
    ASSERT_TRUE(m_recorder.WaitForReports(static_cast<size_t>(nHandedOut)));
    mission.StopWorkers(CWin32Thread::kDefaultStopTimeoutMs);
    EXPECT_LT(nHandedOut, 38);
    EXPECT_EQ(mission.GetCounts().nSaved, nHandedOut);
    EXPECT_EQ(static_cast<int64_t>(m_server.Requests().size()), nHandedOut);
}

TEST_F(MissionRunControl, StoppingWorkersAtOnceAbortsTheTilesInFlight) {
    m_server.SetDefaultFault(ETileFault::Stall);
    CMissionOptions options = ServedOptions();
    options.retry.nRetries = 5;
    CMapDownloadMission mission(kCityTopLeft, kCityBottomRight, L"maps", 4, 0, 0, &m_recorder,
                                options);
    ASSERT_TRUE(m_server.WaitForRequestCount(4, engine_test::kWaitLimitMs));
    mission.StopWorkers(0);
    const CMissionCounts counts = mission.GetCounts();
    EXPECT_EQ(counts.nFailed, mission.HandedOutCount());
    EXPECT_EQ(counts.nSaved, 0);
    EXPECT_EQ(m_server.Requests().size(), 4u) << "no retry after the abort";
    const std::string list = engine_test::ReadFile(mission.GetFailedList().GetPath());
    EXPECT_NE(list.find("aborted"), std::string::npos) << list;
}

// Whether some thread of this process waits in the kernel for the other end of a named pipe.
bool SomeThreadWaitsForAPipe() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (engine_test::ReadFile(task.path() / "wchan") == "wait_for_partner") {
            return true;
        }
    }
    return false;
}

// The worker is held outside its transfer, where no abort reaches: its https connection reads
// the extra authorities from a named pipe that nobody writes. The stop still returns, counts
// and reports the tile as failed, and leaves the worker to end by itself once the pipe gives
// way, after the mission is gone (the address sanitizer sees it touch nothing of it).
TEST_F(MissionRunControl, WorkerHeldOutsideItsTransferIsLeftRunningAndItsTileCountsAsFailed) {
    const test_tls::CServerFiles files = test_tls::MakeLoopbackServerFiles(".");
    CTileServer server(files.certFile.string(), files.keyFile.string());
    ASSERT_TRUE(server.Start());
    const std::filesystem::path pipe = std::filesystem::absolute("authorities.pem");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    CMissionOptions options;
    options.http.strCaFile = pipe.string();
    options.hosts.SetHost(0, 0, CTileHost::Parse(server.BaseUrl()).Value());
    {
        const std::vector<CTileIndex> tiles = {{5, 6, 10}};
        CMapDownloadMission mission(std::make_unique<CVectorSource>(tiles), 1, L"maps", 1, 0, 0,
                                    &m_recorder, options);
        ASSERT_TRUE(WaitUntil(&SomeThreadWaitsForAPipe));
        const auto start = std::chrono::steady_clock::now();
        mission.StopWorkers(0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

        EXPECT_EQ(CWin32Thread::ThreadsLeftRunning(), 1);
        EXPECT_EQ(mission.GetCounts().nFailed, 1);
        ASSERT_EQ(m_recorder.Reports().size(), 1u);
        EXPECT_EQ(m_recorder.Reports()[0].count, 1);
        const std::string list = engine_test::ReadFile(mission.GetFailedList().GetPath());
        EXPECT_NE(list.find("10\t5\t6\t" + server.BaseUrl() + "/vt/"), std::string::npos) << list;
        EXPECT_NE(list.find("left running"), std::string::npos) << list;
    }
    const int fd = ::open(pipe.c_str(), O_WRONLY);  // the worker's read gets an empty file
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(WaitUntil([] { return CWin32Thread::ThreadsLeftRunning() == 0; }));
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
