/*
 * Runs the 38-tile city job against the in-process tile server, with faults set per tile. The
 * checks cover the outcome the mission records: the saved, failed and skipped counts, and the
 * failed-tiles.tsv list with its URL and reason for each failed tile. The list goes in the save
 * folder, or in the log folder when the save folder cannot be written. RunCityJob waits for the
 * last report and keeps the counts in m_counts. Other tests then check resuming with bSkipSaved,
 * bodies that are no whole image, retry timing after a 429, and masking of query values in the
 * list and the logs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "ServedWorkDirTest.h"
#include "engine/hosts/TileLocation.h"
#include "engine/hosts/TileUrlTemplate.h"
#include "engine/run/MapDownloadMission.h"
#include "platform/Utf8.h"
#include "tools/TileServer.h"

namespace {

namespace fs = std::filesystem;
using engine_test::CityJobTiles;
using engine_test::CProgressRecorder;
using engine_test::ExpectedTileFile;
using engine_test::kCityBottomRight;
using engine_test::kCityTopLeft;
using engine_test::ReadFile;
using test_files::EntriesOf;
using test_files::WriteFile;
using Names = std::vector<std::string>;

// Every test uses this one template, so PathOf and UrlOf match what the mission requests and
// lists.
constexpr int32_t kLanguage = 1;
constexpr int32_t kServer = 0;

std::string PathOf(const CTileIndex& t) {
    return CTileServer::TilePath(kLanguage, t.m_nX, t.m_nY, ZoomOfLevel(t.m_nLevel));
}

// The listed URL is the template's scheme and host (everything before "/vt/") followed by the path
// the server expects.
std::string UrlOf(const CTileIndex& t) {
    const std::string url = WideToUtf8(g_strTileUrl[kLanguage][kServer]);
    return url.substr(0, url.find("/vt/")) + PathOf(t);
}

// Built the same way as the first three columns of a list row, so it can be used to look one up.
std::string Key(const CTileIndex& t) {
    return std::to_string(t.m_nLevel) + "\t" + std::to_string(t.m_nX) + "\t" +
           std::to_string(t.m_nY);
}

// The list's lines after the header, by "level\tx\ty": {url, reason}.
std::map<std::string, std::pair<std::string, std::string>> ReadList(const fs::path& file,
                                                                    std::string* pHeader) {
    std::map<std::string, std::pair<std::string, std::string>> rows;
    std::istringstream in(ReadFile(file));
    // The first getline consumes the header. Each remaining line must have five tab-separated
    // fields; a line with any other count is reported and skipped. A second row with the same tile
    // key overwrites the first, so the map size counts distinct tiles.
    std::getline(in, *pHeader);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) {
            fields.push_back(cell);
        }
        EXPECT_EQ(fields.size(), 5u) << line;
        if (fields.size() == 5) {
            rows[fields[0] + "\t" + fields[1] + "\t" + fields[2]] = {fields[3], fields[4]};
        }
    }
    return rows;
}

class MissionOutcome : public engine_test::CServedWorkDirTest {
protected:
    void SetFault(const CTileIndex& t, ETileFault fault) {
        m_server.SetFault(t.m_nX, t.m_nY, ZoomOfLevel(t.m_nLevel), fault);
    }

    // Runs the 38-tile city job to its last report; gives the mission, its workers stopped.
    // Its requests go to m_server whatever options says.
    std::unique_ptr<CMapDownloadMission> RunCityJob(CMissionOptions options,
                                                    const std::wstring& strSavePath = L"maps") {
        // Only the connection target is replaced, so options built without ServedOptions still
        // reach m_server while keeping their own hosts, retries and idle timeout.
        options.http.strConnectTo = ServedOptions().http.strConnectTo;
        CProgressRecorder recorder;
        auto pMission = std::make_unique<CMapDownloadMission>(
            kCityTopLeft, kCityBottomRight, strSavePath, 4, kLanguage, kServer, &recorder, options);
        EXPECT_TRUE(recorder.WaitForReports(38));
        // The counts and the list are complete by the last report, before the workers stop.
        m_counts = pMission->GetCounts();
        const std::vector<engine_test::CReport> reports = recorder.Reports();
        EXPECT_EQ(reports.size(), 38u);
        EXPECT_TRUE(engine_test::CountsAreOneToN(reports));
        // The last report carries the counts of the whole run.
        for (const engine_test::CReport& report : reports) {
            // Only the report numbered 38 carries the totals for the whole run; the earlier ones
            // are checked only for numbering.
            if (report.count == 38) {
                EXPECT_EQ(report.counts.nTotal, 38);
                EXPECT_EQ(report.counts.Done(), 38);
                EXPECT_EQ(report.counts.nSaved, m_counts.nSaved);
                EXPECT_EQ(report.counts.nFailed, m_counts.nFailed);
                EXPECT_EQ(report.counts.nSkipped, m_counts.nSkipped);
            }
        }
        return pMission;
    }

    // A set collapses repeated requests, so tests that care about repeats also compare the raw
    // request count.
    std::set<std::string> RequestedPaths() const {
        std::set<std::string> paths;
        for (const CTileRequest& request : m_server.Requests()) {
            paths.insert(request.path);
        }
        return paths;
    }

    // Each RunCityJob overwrites this, so a test with several runs reads only the latest run's
    // counts.
    CMissionCounts m_counts;
};

struct FaultCase {
    const char* name;
    CTileIndex tile;
    ETileFault fault;
    // The pattern is compared with ContainsPattern, so it may be only part of the reason.
    std::wstring reasonPattern;  // "#": a run of digits
};

TEST_F(MissionOutcome, ListsExactlyTheFailedTilesWithTheirReasons) {
    const std::vector<FaultCase> cases = {
        {"not found", {3370, 1549, 5}, ETileFault::Status404, L"status 404"},
        {"server error", {3371, 1550, 5}, ETileFault::Status500, L"status 500"},
        {"no content", {3374, 1553, 5}, ETileFault::Status204, L"status 204"},
        {"cut body",
         {1686, 775, 6},
         ETileFault::HalfBodyThenClose,
         L"transfer closed with # bytes remaining to read"},
        {"stalled body",
         {843, 388, 7},
         ETileFault::Stall,
         L"The operation timed out: no data received for 5000 ms"},
    };
    for (const FaultCase& c : cases) {
        SetFault(c.tile, c.fault);
    }
    CMissionOptions options;
    options.http.dwIdleTimeoutMs = 5000;  // long enough that only the stalled tile meets it
    auto pMission = RunCityJob(options);
    EXPECT_EQ(m_counts.nFailed, 5);
    EXPECT_EQ(m_counts.nSaved, 33);
    EXPECT_EQ(m_counts.nSkipped, 0);
    // Folder place means the list was written inside the save path, beside the tiles.
    EXPECT_EQ(pMission->GetFailedList().GetPlace(), CFailedTileList::EPlace::Folder);
    EXPECT_EQ(pMission->GetFailedList().GetPath(), L"maps/failed-tiles.tsv");
    pMission.reset();

    std::string header;
    const auto rows = ReadList("maps/failed-tiles.tsv", &header);
    EXPECT_EQ(header, "level\tx\ty\turl\treason");
    EXPECT_EQ(rows.size(), cases.size());
    for (const FaultCase& c : cases) {
        const auto row = rows.find(Key(c.tile));
        ASSERT_NE(row, rows.end()) << c.name;
        EXPECT_EQ(row->second.first, UrlOf(c.tile)) << c.name;
        EXPECT_TRUE(engine_test::ContainsPattern(Utf8ToWide(row->second.second), c.reasonPattern))
            << c.name << ": " << row->second.second;
        EXPECT_FALSE(fs::exists(ExpectedTileFile(c.tile))) << c.name;
    }
}

TEST_F(MissionOutcome, ASaveFolderThatIsAFileFailsEveryTileAndListsThemBesideTheLogs) {
    // A plain file named "maps" takes the save folder's place, so no tile and no list can be
    // written under it.
    WriteFile("maps", "not a folder");
    auto pMission = RunCityJob(CMissionOptions());
    EXPECT_EQ(m_counts.nFailed, 38);
    EXPECT_EQ(m_counts.nSaved, 0);
    EXPECT_EQ(pMission->GetFailedList().GetPlace(), CFailedTileList::EPlace::Fallback);
    EXPECT_EQ(pMission->GetFailedList().GetPath(), L"log/failed-tiles.tsv");
    pMission.reset();

    std::string header;
    const auto rows = ReadList("log/failed-tiles.tsv", &header);
    EXPECT_EQ(header, "level\tx\ty\turl\treason");
    EXPECT_EQ(rows.size(), 38u);
    for (const CTileIndex& tile : CityJobTiles()) {
        const auto row = rows.find(Key(tile));
        ASSERT_NE(row, rows.end()) << Key(tile);
        EXPECT_EQ(row->second.second, "cannot write " + ExpectedTileFile(tile));
    }
    // The file standing in the save folder's place is left untouched.
    EXPECT_EQ(ReadFile("maps"), "not a folder");
}

// The resume a user makes after a partly failed run: only what is missing is asked for.
TEST_F(MissionOutcome, ASecondRunSkippingSavedTilesRequestsExactlyTheFailedOnesAndEndsWithNoList) {
    const std::vector<CTileIndex> failing = {{3370, 1549, 5}, {3372, 1551, 5}, {1686, 775, 6}};
    SetFault(failing[0], ETileFault::Status404);
    SetFault(failing[1], ETileFault::Status404);
    SetFault(failing[2], ETileFault::HalfBodyThenClose);
    // The first run leaves 35 saved tiles and 3 listed failures for the second run to work from.
    RunCityJob(CMissionOptions()).reset();
    ASSERT_EQ(m_counts.nFailed, 3);
    ASSERT_TRUE(fs::exists("maps/failed-tiles.tsv"));

    m_server.ClearFaults();
    m_server.ClearRequests();
    CMissionOptions skip;
    skip.bSkipSaved = true;
    auto pMission = RunCityJob(skip);
    EXPECT_EQ(m_counts.nSaved, 3);
    // The 35 files already on disk are skipped, and only the 3 missing ones are fetched and saved.
    EXPECT_EQ(m_counts.nSkipped, 35);
    EXPECT_EQ(m_counts.nFailed, 0);
    EXPECT_EQ(pMission->GetFailedList().GetPlace(), CFailedTileList::EPlace::None);
    pMission.reset();

    std::set<std::string> expected;
    for (const CTileIndex& tile : failing) {
        expected.insert(PathOf(tile));
    }
    EXPECT_EQ(RequestedPaths(), expected);
    EXPECT_EQ(m_server.Requests().size(), failing.size()) << "each once";
    // A run with no failures removes the list an earlier run left.
    EXPECT_FALSE(fs::exists("maps/failed-tiles.tsv"));
    for (const CTileIndex& tile : CityJobTiles()) {
        EXPECT_EQ(ReadFile(ExpectedTileFile(tile)),
                  CTileServer::TilePng(tile.m_nX, tile.m_nY, ZoomOfLevel(tile.m_nLevel)))
            << ExpectedTileFile(tile);
    }

    // Without the option every tile is fetched again, saved or not.
    m_server.ClearRequests();
    RunCityJob(CMissionOptions()).reset();
    EXPECT_EQ(m_counts.nSaved, 38);
    EXPECT_EQ(m_server.Requests().size(), 38u);
}

TEST_F(MissionOutcome, AFolderWhereATileFileShouldBeIsNotTakenForASavedTile) {
    const CTileIndex tile{3370, 1549, 5};
    // A directory at the tile's file path is not taken as a saved tile. Writing the tile then
    // fails, so that one tile is listed and all 38 are requested.
    fs::create_directories(ExpectedTileFile(tile));
    CMissionOptions skip;
    skip.bSkipSaved = true;
    auto pMission = RunCityJob(skip);
    EXPECT_EQ(m_counts.nSkipped, 0);
    EXPECT_EQ(m_counts.nFailed, 1);
    EXPECT_EQ(m_server.Requests().size(), 38u);
}

size_t RequestsOf(const std::vector<CTileRequest>& requests, const CTileIndex& t) {
    // Counts each request for the tile, so retries show up as repeats.
    return static_cast<size_t>(
        std::count_if(requests.begin(), requests.end(),
                      [&](const CTileRequest& r) { return r.path == PathOf(t); }));
}

// A 200 that is no whole image used to be saved and counted: a 0-byte tile that a resume with
// skipping kept for ever, a compressed body under a .png name, an error page as a tile.
TEST_F(MissionOutcome, ABodyThatIsNoWholeImageFailsItsTileAndOnlyACutOneIsAskedAgain) {
    // With 2 retries, a tile can be asked for up to 3 times. The empty body, the page and the XML
    // are refused after one request. A PNG cut every time uses all 3 requests and fails. One cut
    // once succeeds on the second request. The gzip body is saved as the plain PNG. That makes 4
    // failed and 34 saved.
    const struct {
        const char* name;
        CTileIndex tile;
        ETileFault fault;
        // 0 applies the fault to every request; a positive count applies it to that many requests
        // only.
        int nTimes;  // 0: every request
        bool bSaved;
        size_t nRequests;
        std::wstring reasonPattern;
    } kCases[] = {
        {"empty", {3370, 1549, 5}, ETileFault::EmptyBody, 0, false, 1, L"empty body"},
        {"page",
         {3371, 1550, 5},
         ETileFault::HtmlBody,
         0,
         false,
         1,
         L"not an image: text/html, # bytes: <!DOCTYPE html>\u2026"},
        {"XML",
         {3372, 1551, 5},
         ETileFault::XmlBody,
         0,
         false,
         1,
         L"not an image: application/xml, # bytes: <?xml"},
        {"cut PNG", {1686, 775, 6}, ETileFault::CutPng, 0, false, 3, L"cut PNG (no IEND)"},
        {"cut once", {1685, 774, 6}, ETileFault::CutPng, 1, true, 2, L""},
        {"gzip", {843, 388, 7}, ETileFault::GzipBody, 0, true, 1, L""},
    };
    for (const auto& c : kCases) {
        if (c.nTimes > 0) {
            m_server.SetFaultTimes(c.tile.m_nX, c.tile.m_nY, ZoomOfLevel(c.tile.m_nLevel), c.fault,
                                   c.nTimes);
        } else {
            SetFault(c.tile, c.fault);
        }
    }
    CMissionOptions options;
    options.retry.nRetries = 2;
    options.retry.nBaseDelayMs = 1;
    auto pMission = RunCityJob(options);
    EXPECT_EQ(m_counts.nFailed, 4);
    EXPECT_EQ(m_counts.nSaved, 34);
    pMission.reset();

    std::string header;
    const auto rows = ReadList("maps/failed-tiles.tsv", &header);
    const std::vector<CTileRequest> requests = m_server.Requests();
    for (const auto& c : kCases) {
        EXPECT_EQ(RequestsOf(requests, c.tile), c.nRequests) << c.name;
        const auto row = rows.find(Key(c.tile));
        if (c.bSaved) {
            EXPECT_EQ(row, rows.end()) << c.name;
            EXPECT_EQ(ReadFile(ExpectedTileFile(c.tile)),
                      CTileServer::TilePng(c.tile.m_nX, c.tile.m_nY, ZoomOfLevel(c.tile.m_nLevel)))
                << c.name;
            continue;
        }
        ASSERT_NE(row, rows.end()) << c.name;
        EXPECT_TRUE(engine_test::ContainsPattern(Utf8ToWide(row->second.second), c.reasonPattern))
            << c.name << ": " << row->second.second;
        EXPECT_FALSE(fs::exists(ExpectedTileFile(c.tile))) << c.name;
        const fs::path folder = fs::path(ExpectedTileFile(c.tile)).parent_path();
        // The folder may not exist when nothing was saved in it; then there is nothing to scan.
        // Otherwise, no .tmp file may be left behind.
        for (const std::string& entry : fs::exists(folder) ? EntriesOf(folder) : Names{}) {
            EXPECT_FALSE(entry.ends_with(".tmp")) << c.name << ": " << entry << " was left";
        }
    }
}

// "--retry-delay 0" against a 429 with "Retry-After: 0" sent every retry at once.
TEST_F(MissionOutcome, RetriesOfAnOverloadedServerWaitAtLeastTheFloor) {
    const CTileIndex tile{3370, 1549, 5};
    // A 429 with "Retry-After: 0" and a base delay of 0 still waits at least 100, 200 and 400 ms
    // between the four requests, a floor that doubles with each retry.
    SetFault(tile, ETileFault::Status429);
    m_server.SetRetryAfter("0");
    CMissionOptions options;
    options.retry.nRetries = 3;
    options.retry.nBaseDelayMs = 0;
    const auto start = std::chrono::steady_clock::now();
    RunCityJob(options).reset();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(m_counts.nFailed, 1);
    EXPECT_EQ(RequestsOf(m_server.Requests(), tile), 4u);
    EXPECT_GE(elapsed, std::chrono::milliseconds(100 + 200 + 400));
}

// The failed list lives in the save folder, which people copy and share: a key in the
// template's query was written there and to the logs as it was.
TEST_F(MissionOutcome, TheTemplatesQueryValuesAreMaskedInTheFailedListAndTheLogs) {
    // The key and v values are masked as ***. x's value is filled from {x} (3370), so it is shown
    // as sent.
    const std::string text = "http://tiles.invalid/xyz/{z}/{x}/{y}.png?key=s3cret&v=7&x={x}";
    const CResult<CTileUrlTemplate> urlTemplate = CTileUrlTemplate::Parse(text, {});
    ASSERT_TRUE(urlTemplate) << urlTemplate.Reason();
    CMissionOptions options;
    options.hosts.SetUrlTemplate(kLanguage, kServer, *urlTemplate);
    // One retry makes the URL appear in a "Retry 1 of 1" log line, which is checked for the masked
    // key.
    options.retry.nRetries = 1;
    options.retry.nBaseDelayMs = 1;
    const CTileIndex failing{3370, 1549, 5};
    SetFault(failing, ETileFault::Status503);
    engine_test::CLogCapture log;
    auto pMission = RunCityJob(options);
    EXPECT_EQ(m_counts.nFailed, 1);
    pMission.reset();

    std::string header;
    const auto rows = ReadList("maps/failed-tiles.tsv", &header);
    ASSERT_EQ(rows.size(), 1u);
    // The path takes the server's zoom, not the mission's level, since the template's {z} is
    // filled that way.
    EXPECT_EQ(rows.begin()->second.first, "http://tiles.invalid/xyz/" +
                                              std::to_string(ZoomOfLevel(failing.m_nLevel)) +
                                              "/3370/1549.png?key=***&v=***&x=3370");
    const std::wstring logged = log.AllText();
    EXPECT_NE(logged.find(L"Retry 1 of 1"), std::wstring::npos) << "the URL was logged";
    EXPECT_EQ(logged.find(L"s3cret"), std::wstring::npos);
    for (const auto& [name, content] : LogFiles()) {
        EXPECT_EQ(content.find("s3cret"), std::string::npos) << name;
    }
    EXPECT_EQ(ReadFile("maps/failed-tiles.tsv").find("s3cret"), std::string::npos);
}

}  // namespace
