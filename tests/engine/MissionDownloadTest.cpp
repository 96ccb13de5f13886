/*
 * Runs whole download missions against an in-process tile server provided by the
 * CServedWorkDirTest fixture, which also gives the options that route connections to it and the
 * logs it collects. A mission starts fetching when it is constructed, and destroying it stops its
 * workers. The checks cover what each run leaves behind: the report sequence, the files under
 * "maps", the requests the server saw, and the per-worker logs. They cover a clean run with
 * different worker counts, tiles that fail, a mission destroyed midway, and stops that must end
 * stalled or trickling transfers by force.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "EngineTestSupport.h"
#include "ServedWorkDirTest.h"
#include "engine/hosts/TileLocation.h"
#include "engine/run/MapDownloadMission.h"
#include "platform/ThreadId.h"
#include "platform/Utf8.h"
#include "tools/TileServer.h"

namespace {

namespace fs = std::filesystem;
using engine_test::CityJobTiles;
using engine_test::CLogCapture;
using engine_test::CProgressRecorder;
using engine_test::CReport;
using engine_test::ExpectedTileFile;
using engine_test::kCityBottomRight;
using engine_test::kCityTopLeft;
using engine_test::kWaitLimitMs;

// This is the body the server sends for a tile; ZoomOfLevel turns the mission's level into the
// server's zoom.
std::string TileBytes(const CTileIndex& t) {
    return CTileServer::TilePng(t.m_nX, t.m_nY, ZoomOfLevel(t.m_nLevel));
}

// This is the key text a report carries: level, x, y. For example, {3370, 1550, 5} gives
// L"5_3370_1550".
std::wstring KeyOf(const CTileIndex& t) {
    return std::to_wstring(t.m_nLevel) + L"_" + std::to_wstring(t.m_nX) + L"_" +
           std::to_wstring(t.m_nY);
}

// The configured host of a template, as the Host header carries it.
std::string HostOf(int32_t nLanguage, int32_t nServer) {
    const std::wstring url = g_strTileUrl[nLanguage][nServer];
    const size_t nStart = std::wstring(L"http://").size();
    return WideToUtf8(url.substr(nStart, url.find(L"/vt/") - nStart));
}

size_t RegularFilesUnder(const fs::path& folder) {
    size_t n = 0;
    std::error_code ec;
    // The error_code form makes a missing folder count as 0 files instead of throwing.
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        n += entry.is_regular_file() ? 1 : 0;
    }
    return n;
}

size_t Occurrences(const std::wstring& text, const std::wstring& piece) {
    size_t n = 0;
    // Resuming at at + 1 instead of past the match also counts overlapping occurrences.
    for (size_t at = text.find(piece); at != std::wstring::npos; at = text.find(piece, at + 1)) {
        ++n;
    }
    return n;
}

// Every test downloads from an in-process tile server; the URLs stay exactly as built and
// only the connection goes to the server's loopback port.
class MissionDownload : public engine_test::CServedWorkDirTest {
protected:
    std::unique_ptr<CMapDownloadMission> StartCityJob(uint32_t nWorkers, int32_t nLanguage,
                                                      int32_t nServer) {
        // Each test resets the mission before the fixture, and with it m_recorder and the server,
        // is destroyed. This keeps late reports from reaching a dead recorder.
        return std::make_unique<CMapDownloadMission>(kCityTopLeft, kCityBottomRight, L"maps",
                                                     nWorkers, nLanguage, nServer, &m_recorder,
                                                     ServedOptions());
    }

    CProgressRecorder m_recorder;
};

struct WorkerCase {
    uint32_t workers;
    int32_t language;
    int32_t server;
};

class MissionDownloadWorkers : public MissionDownload,
                               public ::testing::WithParamInterface<WorkerCase> {};

TEST_P(MissionDownloadWorkers, FetchesEveryTileOnceIntoItsFileAndReportsEachOnce) {
    const WorkerCase c = GetParam();
    auto pMission = StartCityJob(c.workers, c.language, c.server);
    // The city job spans levels 5 to 7 and has 38 tiles.
    ASSERT_EQ(pMission->GetTotalTileCount(), 38);
    ASSERT_TRUE(m_recorder.WaitForReports(38));
    // Destroying the mission stops the workers and closes their logs before the files, requests
    // and logs are inspected.
    pMission.reset();

    const std::vector<CTileIndex> tiles = CityJobTiles();
    const std::vector<CReport> reports = m_recorder.Reports();
    ASSERT_EQ(reports.size(), 38u);
    EXPECT_TRUE(engine_test::CountsAreOneToN(reports));
    std::set<std::wstring> keys;
    for (const CReport& report : reports) {
        keys.insert(report.text);
    }
    std::set<std::string> expectedPaths;
    for (const CTileIndex& tile : tiles) {
        EXPECT_EQ(keys.count(KeyOf(tile)), 1u) << WideToUtf8(KeyOf(tile));
        EXPECT_EQ(engine_test::ReadFile(ExpectedTileFile(tile)), TileBytes(tile))
            << ExpectedTileFile(tile);
        expectedPaths.insert(
            CTileServer::TilePath(c.language, tile.m_nX, tile.m_nY, ZoomOfLevel(tile.m_nLevel)));
    }
    EXPECT_EQ(RegularFilesUnder("maps"), 38u) << "nothing but the tiles, no temporary files";

    const std::vector<CTileRequest> requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 38u);
    std::set<std::string> paths;
    for (const CTileRequest& request : requests) {
        paths.insert(request.path);
        // The Host header carries the template's host, even though the connection goes to the
        // loopback port.
        EXPECT_EQ(request.host, HostOf(c.language, c.server)) << request.path;
        EXPECT_EQ(request.userAgent, "engine_download_tests") << request.path;
    }
    EXPECT_EQ(paths, expectedPaths) << "each URL exactly once";

    // Every worker opened a log of its own: log/thread<id>-<YYYYMMDDhhmmss>.log.
    const auto logs = LogFiles();
    EXPECT_EQ(logs.size(), c.workers);
    for (const auto& [name, content] : logs) {
        EXPECT_TRUE(engine_test::ContainsPattern(Utf8ToWide(name), L"thread#-#.log")) << name;
        // What follows the dash is 1 + 14 + 4 characters: the dash, a 14-digit timestamp and
        // ".log".
        EXPECT_EQ(name.size() - name.find('-'), 1 + 14 + 4u) << name;
        EXPECT_EQ(content, "") << name << ": a clean run logs nothing";
    }
}

// The two cases differ in worker count, so names built from it alone stay unique.
INSTANTIATE_TEST_SUITE_P(Workers, MissionDownloadWorkers,
                         ::testing::Values(WorkerCase{4, 0, 3}, WorkerCase{16, 1, 2}),
                         [](const auto& info) {
                             return std::to_string(info.param.workers) + "Workers";
                         });

TEST_F(MissionDownload, FailedTilesAreReportedToTheTotalAndLeaveNoFile) {
    const CTileIndex missing{3372, 1551, 5};
    const CTileIndex cutOff{1686, 775, 6};
    m_server.SetFault(missing.m_nX, missing.m_nY, ZoomOfLevel(missing.m_nLevel),
                      ETileFault::Status404);
    m_server.SetFault(cutOff.m_nX, cutOff.m_nY, ZoomOfLevel(cutOff.m_nLevel),
                      ETileFault::HalfBodyThenClose);
    auto pMission = StartCityJob(4, 1, 0);
    ASSERT_TRUE(m_recorder.WaitForReports(38));
    // The counts and the commonest failure are read before reset, while the mission still exists.
    const CMissionCounts counts = pMission->GetCounts();
    const CCommonestFailure commonest = pMission->GetCommonestFailure();
    pMission.reset();

    int64_t nTileBytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator("maps/tiles")) {
        nTileBytes += entry.is_regular_file() ? static_cast<int64_t>(entry.file_size()) : 0;
    }
    EXPECT_EQ(counts.nSavedBytes, nTileBytes) << "the sizes of the saved tiles, no more";
    // The two faults give different reasons, so the commonest of them occurs once.
    EXPECT_EQ(commonest.nCount, 1) << commonest.strReason;
    EXPECT_EQ(m_recorder.Reports().size(), 38u);
    EXPECT_TRUE(engine_test::CountsAreOneToN(m_recorder.Reports()));
    EXPECT_FALSE(fs::exists(ExpectedTileFile(missing)));
    EXPECT_FALSE(fs::exists(ExpectedTileFile(cutOff)));
    // Only 36 of the 38 tiles are saved, because the 404 and the cut-off body each leave no file.
    EXPECT_EQ(RegularFilesUnder("maps/tiles"), 36u) << "the cut-off body left no partial file";

    std::string allLogs;
    for (const auto& [name, content] : LogFiles()) {
        allLogs += content;
    }
    EXPECT_NE(allLogs.find("Http status code is not 200, is 404 Open Url fail!!! \n"),
              std::string::npos)
        << allLogs;
}

TEST_F(MissionDownload, DestroyedMidwayReturnsAfterTheCurrentTilesAndReportsEveryFinishedOne) {
    m_server.SetDelayMs(20);
    // A top-left at level 3 widens the job past 100 tiles. With 20 ms per tile, the run is still
    // going when it is destroyed after 8 reports.
    auto pMission = std::make_unique<CMapDownloadMission>(
        CCoord(40.1, 116.2, 3), kCityBottomRight, L"maps", 4, 1, 1, &m_recorder, ServedOptions());
    const int64_t nTotal = pMission->GetTotalTileCount();
    ASSERT_GT(nTotal, 100);
    ASSERT_TRUE(m_recorder.WaitForReports(8));
    pMission.reset();

    const std::vector<CReport> reports = m_recorder.Reports();
    EXPECT_TRUE(engine_test::CountsAreOneToN(reports));
    EXPECT_LT(static_cast<int64_t>(reports.size()), nTotal);
    // No tile was left half done: every request the server saw was finished and reported.
    EXPECT_EQ(m_server.Requests().size(), reports.size());
    EXPECT_EQ(RegularFilesUnder("maps"), reports.size());
}

TEST_F(MissionDownload, StalledTransfersAreEndedByForceAfterTheStopTimeout) {
    // Each tile stalls, so the two workers each hold one request until the 200 ms stop timeout
    // forces them to end. The owning thread logs the timeout once per worker.
    m_server.SetDefaultFault(ETileFault::Stall);
    CLogCapture capture;
    auto pMission = StartCityJob(2, 1, 0);
    pMission->SetWorkerStopTimeout(200);
    ASSERT_TRUE(m_server.WaitForRequestCount(2, kWaitLimitMs));
    pMission.reset();

    const std::wstring owner = capture.TextOf(GetCurrentThreadId());
    EXPECT_EQ(Occurrences(owner, L"Stop thread Timeout!!!!\n"), 2u) << WideToUtf8(owner);
    EXPECT_TRUE(engine_test::ContainsPattern(owner, L"Terminate thread, handle: $ ret: 1\n"))
        << WideToUtf8(owner);
    // The aborted tiles count as failed: reported, but no file.
    EXPECT_EQ(m_recorder.Reports().size(), 2u);
    EXPECT_TRUE(engine_test::CountsAreOneToN(m_recorder.Reports()));
    EXPECT_EQ(m_server.Requests().size(), 2u);
    EXPECT_EQ(RegularFilesUnder("maps/tiles"), 0u);
}

// Regression: a body that trickles for ever keeps the idle rule from firing, and the stop waited
// for each worker's full time-out in turn: 16 x 600000 ms while the disk filled.
TEST_F(MissionDownload, StopEndsEveryTricklingTileTogetherAfterTheGrace) {
    // Every tile's body arrives slowly enough that no idle rule ends it. Each of the 16 workers is
    // holding one such transfer when the mission is destroyed.
    m_server.SetSlowBodyPace(1, 300);
    m_server.SetDefaultFault(ETileFault::SlowBody);
    CLogCapture capture;
    auto pMission = StartCityJob(16, 1, 0);
    ASSERT_TRUE(m_server.WaitForRequestCount(16, kWaitLimitMs));
    const auto start = std::chrono::steady_clock::now();
    pMission.reset();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    // One grace of 5 s for all of them; the bound leaves a loaded machine plenty of room and
    // is still far below a single default time-out.
    EXPECT_LT(elapsed, std::chrono::seconds(60));
    const std::wstring owner = capture.TextOf(GetCurrentThreadId());
    EXPECT_EQ(Occurrences(owner, L"Stop thread Timeout!!!!\n"), 16u) << WideToUtf8(owner);
    EXPECT_EQ(m_recorder.Reports().size(), 16u) << "every aborted tile is counted as failed";
    EXPECT_TRUE(engine_test::CountsAreOneToN(m_recorder.Reports()));
    EXPECT_EQ(RegularFilesUnder("maps/tiles"), 0u) << "no partial tile";
    std::ifstream list("maps/failed-tiles.tsv");
    // Counts newlines in the list: a header plus one line for each of the 16 aborted tiles gives
    // 17.
    const auto nLines = std::count(std::istreambuf_iterator<char>(list), {}, '\n');
    EXPECT_EQ(nLines, 17) << "the header and each aborted tile";
}

}  // namespace
