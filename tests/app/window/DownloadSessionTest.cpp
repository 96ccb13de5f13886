// The window's download logic without a window: reports reach the dialog through the session's
// receiver, each stamped with its run, and a late one never counts towards a later run.
#include "app/window/DownloadSession.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

namespace {

// One tile of the finest level from the default tile hosts. Nothing needs to answer: a tile
// that fails is reported all the same.
CDownloadRequest OneTileRequest() {
    CDownloadRequest request;
    request.m_area.dNorth = 10.0;
    request.m_area.dWest = -10.0;
    request.m_area.dSouth = -10.0;
    request.m_area.dEast = 10.0;
    request.m_nMinLevel = 17;
    request.m_nMaxLevel = 17;
    request.m_saveFolder = "maps";
    request.m_nTaskNo = 4;
    request.m_nLanguage = 1;
    return request;
}

// The session with a poster that keeps what it is given, as the dialog's inbox does.
class DownloadSession : public test_files::CTempWorkingDirTest {
protected:
    bool WaitForPosted(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60),
                                  [&] { return m_posted.size() >= n; });
    }

    CQueuedReport Posted(size_t i) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_posted.at(i);
    }

    static void Report(IMissionProgress& receiver, int32_t nCount) {
        CMissionReport report;
        report.nCount = nCount;
        receiver.OnTileReported(report);
    }

    // Before the session, which may still post while it stops its mission.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<CQueuedReport> m_posted;  // guarded by m_mutex
    CDownloadSession m_session{[this](const CQueuedReport& report) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.push_back(report);
        m_changed.notify_all();
    }};
};

TEST_F(DownloadSession, ALateReportOfAStoppedMissionNeverCountsTowardsTheNextRun) {
    ASSERT_TRUE(m_session.Start(OneTileRequest()).Ok());
    ASSERT_TRUE(WaitForPosted(1));
    const CQueuedReport late = Posted(0);
    m_session.Stop();  // as Exit does, the report still on its way

    ASSERT_TRUE(m_session.Start(OneTileRequest()).Ok());
    EXPECT_FALSE(m_session.OnReport(late.nGeneration, late.nCount, late.nTickMs));
    EXPECT_TRUE(m_session.IsRunning());
    EXPECT_EQ(m_session.Reported(), 0u);

    ASSERT_TRUE(WaitForPosted(2));
    const CQueuedReport current = Posted(1);
    const std::optional<CProgressStep> step =
        m_session.OnReport(current.nGeneration, current.nCount, current.nTickMs);
    ASSERT_TRUE(step.has_value());
    EXPECT_TRUE(step->bCompleted);
    EXPECT_FALSE(m_session.IsRunning()) << "the report that completes the run stops the mission";
}

TEST_F(DownloadSession, ARunWithoutAMissionCountsOnlyItsOwnReports) {
    m_session.StartWithoutMission(2);
    Report(m_session.Receiver(), 1);
    m_session.StartWithoutMission(2);
    Report(m_session.Receiver(), 1);
    ASSERT_TRUE(WaitForPosted(2));

    const CQueuedReport earlier = Posted(0);
    EXPECT_FALSE(m_session.OnReport(earlier.nGeneration, earlier.nCount, earlier.nTickMs));
    const CQueuedReport own = Posted(1);
    EXPECT_EQ(own.nGeneration, m_session.Generation());
    const std::optional<CProgressStep> step =
        m_session.OnReport(own.nGeneration, own.nCount, own.nTickMs);
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->strBarText, L"1/2");
}

// A save folder on a 2 MB file system: the run ends once the tiles handed out before the disk
// filled up are back, and the status line says so, well before the request's last tile.
TEST_F(DownloadSession, AFullDiskEndsTheRunWithItsOwnWords) {
    std::filesystem::create_directories("small");
    if (::mount("tmpfs", "small", "tmpfs", 0, "size=2m") != 0) {
        GTEST_SKIP() << "a 2 MB tmpfs cannot be mounted here (needs root)";
    }
    CTileServer server;
    ASSERT_TRUE(server.Start());
    CDownloadRequest request = OneTileRequest();
    request.m_area.dNorth = 41, request.m_area.dWest = 116, request.m_area.dSouth = 39,
    request.m_area.dEast = 117;
    request.m_nMinLevel = 1, request.m_nMaxLevel = 7;
    request.m_nLanguage = 0;
    request.m_saveFolder = "small/maps";
    CMissionOptions options;
    options.http.strConnectTo = "127.0.0.1:" + std::to_string(server.Port());
    ASSERT_TRUE(m_session.Start(request, options).Ok());
    std::optional<CProgressStep> last;
    for (size_t i = 0; !(last && last->bCompleted); ++i) {
        ASSERT_TRUE(WaitForPosted(i + 1)) << i;
        const CQueuedReport report = Posted(i);
        if (std::optional<CProgressStep> step =
                m_session.OnReport(report.nGeneration, report.nCount, report.nTickMs)) {
            last = step;
        }
    }
    ::umount2("small", MNT_DETACH);
    ASSERT_TRUE(last->strStatus.has_value());
    EXPECT_NE(last->strStatus->find(L"\nThe disk is full: "), std::wstring::npos)
        << "below the counts";
    EXPECT_NE(last->strStatus->find(L"Skip saved tiles"), std::wstring::npos);
    EXPECT_LT(m_session.Reported(), static_cast<uint32_t>(m_session.Total()));
    EXPECT_FALSE(m_session.IsRunning());
}

}  // namespace

namespace {

// The window holds its save folder from the start of a run until its end, as the command does:
// a second window (or a command, which takes the same lock) into that folder starts nothing.
TEST_F(DownloadSession, ASecondRunIntoTheFolderOfARunningOneIsRefusedUntilThatOneEnds) {
    ASSERT_TRUE(m_session.Start(OneTileRequest()).Ok());
    CDownloadSession second([](const CQueuedReport&) {});
    const std::string refusal = second.Start(OneTileRequest()).Reason();
    EXPECT_EQ(refusal.rfind("Another download is saving into maps (process ", 0), 0u) << refusal;
    EXPECT_FALSE(second.IsRunning());

    m_session.Stop();
    EXPECT_TRUE(second.Start(OneTileRequest()).Ok());
    EXPECT_TRUE(second.IsRunning());
    second.Stop();
}

// A lock that cannot be taken is no lock: the window starts nothing and says which file.
TEST_F(DownloadSession, ALockFileThatCannotBeOpenedRefusesTheRun) {
    std::filesystem::create_directories("maps/.orvelle-run.lock");
    const std::string refusal = m_session.Start(OneTileRequest()).Reason();
    EXPECT_EQ(refusal.rfind("Cannot take the lock maps/.orvelle-run.lock: ", 0), 0u) << refusal;
    EXPECT_FALSE(m_session.IsRunning());
}

}  // namespace

namespace {

// Regression: the bar said "Completed" whatever became of the tiles.
TEST_F(DownloadSession, TheStepThatEndsARunSaysCompletedOnlyWhenEveryTileWasSaved) {
    static const struct {
        ETileFault fault;
        const wchar_t* bar;
    } kCases[] = {
        {ETileFault::None, L"Completed"},
        {ETileFault::Status404, L"The one tile failed"},
    };
    CTileServer server;
    ASSERT_TRUE(server.Start());
    CMissionOptions options;
    options.http.strConnectTo = "127.0.0.1:" + std::to_string(server.Port());
    size_t nPosted = 0;
    for (const auto& c : kCases) {
        server.SetDefaultFault(c.fault);
        ASSERT_TRUE(m_session.Start(OneTileRequest(), options).Ok());
        ASSERT_TRUE(WaitForPosted(++nPosted));
        const CQueuedReport report = Posted(nPosted - 1);
        const std::optional<CProgressStep> step =
            m_session.OnReport(report.nGeneration, report.nCount, report.nTickMs);
        ASSERT_TRUE(step && step->bCompleted);
        EXPECT_EQ(step->strBarText, c.bar);
    }
}

TEST_F(DownloadSession, StopRunEndsTheRunningMissionWithItsCountsAndNothingWhenIdle) {
    EXPECT_FALSE(m_session.StopRun()) << "no run to stop";
    CTileServer server;
    ASSERT_TRUE(server.Start());
    server.SetDelayMs(100);
    CMissionOptions options;
    options.http.strConnectTo = "127.0.0.1:" + std::to_string(server.Port());
    CDownloadRequest request = OneTileRequest();
    request.m_nMinLevel = request.m_nMaxLevel = 7;  // thousands of tiles: far from done at the stop
    ASSERT_TRUE(m_session.Start(request, options).Ok());
    ASSERT_TRUE(server.WaitForRequestCount(1, 60000));

    const std::optional<CProgressStep> step = m_session.StopRun();

    ASSERT_TRUE(step.has_value());
    EXPECT_TRUE(step->bCompleted);
    EXPECT_EQ(step->strBarText, L"Stopped");
    ASSERT_TRUE(step->strStatus.has_value());
    EXPECT_EQ(step->strStatus->rfind(L"Stopped after ", 0), 0u) << *step->strStatus;
    EXPECT_NE(step->strStatus->find(L" not fetched"), std::wstring::npos) << *step->strStatus;
    EXPECT_FALSE(m_session.IsRunning());
    ASSERT_TRUE(WaitForPosted(1));
    const CQueuedReport late = Posted(0);
    EXPECT_FALSE(m_session.OnReport(late.nGeneration, late.nCount, late.nTickMs))
        << "a report of the stopped run counts no more";
}

}  // namespace
