// orvelle-fetch end to end: the built program as a child process against the local tile
// server on loopback, every request recorded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FetchProcess.h"
#include "tests/common/TestCertificates.h"
#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

namespace {

namespace fs = std::filesystem;
using test_files::ExpectedTileFile;
using test_files::ReadFile;
using test_files::WriteFile;

// Level 17 is the world in one tile: x 0, y 0, zoom 0.
const std::vector<std::string> kWorldTile = {"--west",      "0",  "--north",     "0",
                                             "--east",      "0",  "--south",     "0",
                                             "--min-level", "17", "--max-level", "17"};

// Counts the recorded requests whose path is exactly the one TilePath gives for this tile with 0
// as its first argument. `auto` without `&` holds the list by value, so the count is taken over
// one snapshot even while the server keeps recording.
size_t RequestsFor(const CTileServer& server, int x, int y, int z) {
    const std::string path = CTileServer::TilePath(0, x, y, z);
    const auto requests = server.Requests();
    return static_cast<size_t>(std::count_if(
        requests.begin(), requests.end(), [&](const CTileRequest& r) { return r.path == path; }));
}

// A check of the JSON grammar for the summary's values: objects, arrays, strings, numbers,
// true, false, null.
class CJsonChecker {
public:
    // Only a reference to the text is kept, so the string must outlive the checker. The
    // temporaries built in the tests, such as CJsonChecker(json.strOut).Valid(), meet this.
    explicit CJsonChecker(const std::string& text) : m_text(text) {}
    // The whole text must be one value with only blanks around it. "{}\n" passes because the final
    // SkipBlanks eats the newline, while "{} {}" fails because m_pos stops at the second brace.
    // m_pos is never reset, so each checker answers once.
    bool Valid() {
        SkipBlanks();
        if (!Value()) {
            return false;
        }
        SkipBlanks();
        return m_pos == m_text.size();
    }

private:
    void SkipBlanks() {
        // The cast to unsigned char keeps std::isspace defined for bytes above 127, which a plain
        // char would pass as negative.
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) {
            ++m_pos;
        }
    }
    // Skips blanks before looking, so separators such as ':' or ',' may have spaces in front of
    // them.
    bool Take(char c) {
        SkipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // Compares the literal at m_pos; if fewer characters are left than the word has, compare
    // returns nonzero and the word is refused.
    bool Word(const std::string& word) {
        if (m_text.compare(m_pos, word.size(), word) != 0) {
            return false;
        }
        m_pos += word.size();
        return true;
    }
    // A backslash steps over the character after it, so an escaped quote does not end the string;
    // what an escape names is not checked.
    bool String() {
        if (!Take('"')) {
            return false;
        }
        while (m_pos < m_text.size() && m_text[m_pos] != '"') {
            m_pos += m_text[m_pos] == '\\' ? 2 : 1;
        }
        // True only when a closing quote was found; the post-increment steps past it. If a
        // trailing backslash pushed m_pos past the end, the test is false and the string is
        // refused.
        return m_pos++ < m_text.size();
    }
    // Accepts any non-empty run of these characters, so it checks which characters appear, not the
    // order of sign, digits and exponent.
    bool Number() {
        const size_t start = m_pos;
        while (m_pos < m_text.size() &&
               std::string("+-.eE0123456789").find(m_text[m_pos]) != std::string::npos) {
            ++m_pos;
        }
        return m_pos > start;
    }
    // Called after the opening bracket is consumed, so an immediate close means an empty
    // container. For objects each member needs a string, a colon, then a value. Tracing
    // {"a":1,"b":[]}: "a", ':', 1, ',', "b", ':', then [] and finally '}'. A trailing comma as in
    // [1,] fails: Value sees ']', falls to Number, and Number takes nothing.
    bool Sequence(char close, bool bObject) {
        if (Take(close)) {
            return true;
        }
        do {
            if (bObject && (!String() || !Take(':'))) {
                return false;
            }
            if (!Value()) {
                return false;
            }
        } while (Take(','));
        return Take(close);
    }
    // Dispatches on the first character. Any other character reaches Number, which consumes
    // nothing and so refuses it.
    bool Value() {
        SkipBlanks();
        if (m_pos >= m_text.size()) {
            return false;
        }
        switch (m_text[m_pos]) {
            case '{':
                ++m_pos;
                return Sequence('}', true);
            case '[':
                ++m_pos;
                return Sequence(']', false);
            case '"':
                return String();
            case 't':
                return Word("true");
            case 'f':
                return Word("false");
            case 'n':
                return Word("null");
            default:
                return Number();
        }
    }

    // Borrowed, not owned; see the constructor.
    const std::string& m_text;
    // Index of the next unread character; it only moves forward.
    size_t m_pos = 0;
};

using FetchCommandTest = CServedFetchTest;

// Every case runs twice, once plain and once with --json. Both runs must exit with 2 and leave the
// folder as they found it.
TEST_F(FetchCommandTest, BadInputTableGivesExitCode2TheMessageAndWritesNothing) {
    static const struct {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } kCases[] = {
        {"longitudes reversed",
         {"--west", "117", "--north", "40", "--east", "116", "--south", "39", "--min-level", "5",
          "--max-level", "5", "-o", "maps"},
         "Invalid longitude range! Longitudes go from -180 to 180, left west of right.\n"},
        {"latitudes reversed",
         {"--west", "116", "--north", "39", "--east", "117", "--south", "40", "--min-level", "5",
          "--max-level", "5", "-o", "maps"},
         "Invalid latitude range! Latitudes go from -85 to 85, top above bottom.\n"},
        {"levels reversed", Join(kCity, {"--min-level", "8", "-o", "maps"}),
         "Invalid zoom range! Levels go from -2 to 17 (zooms 19 to 0), the first not above the "
         "last.\n"},
        {"level beyond 17", Join(kCity, {"--max-level", "18", "-o", "maps"}),
         "Invalid zoom range! Levels go from -2 to 17 (zooms 19 to 0), the first not above the "
         "last.\n"},
        {"no folder", kCity, "Please select a folder to save the map!\n"},
        {"server 5", Join(kCity, {"--server", "5", "-o", "maps"}), "Please select a map server!\n"},
        {"unknown language", Join(kCity, {"--language", "fr", "-o", "maps"}),
         "Please select a map language!\n"},
        {"bad number", Join(kCity, {"--west", "east-ish", "-o", "maps"}), "--west"},
        {"bad worker count", Join(kCity, {"--workers", "-3", "-o", "maps"}), "--workers"},
        {"unknown flag", Join(kCity, {"--frobnicate", "-o", "maps"}), "--frobnicate"},
        {"refused tile host", Join(kCity, {"--settings", "bad-hosts.ini", "-o", "maps"}),
         "English_Server2 \"https://tiles.example.net/maps\" refused: a path is not allowed"},
        {"user agent with a control character",
         Join(kCity, {"--user-agent", "night\rbatch", "-o", "maps"}), "--user-agent: "},
        {"missing corner",
         {"--west", "116", "-o", "maps"},
         "--north is required (or take it from --settings FILE)"},
        {"missing settings file",
         {"--settings", "none.ini", "-o", "maps"},
         "--settings: cannot read none.ini"},
        {"missing tile list",
         {"--tiles-from", "none.tsv", "-o", "maps"},
         "none.tsv: cannot be read\n"},
        {"tile list and area", Join(kCity, {"--tiles-from", "list.tsv", "-o", "maps"}),
         "--tiles-from takes its tiles from the file: leave out --west"},
        {"bad tile list line",
         {"--tiles-from", "bad.tsv", "-o", "maps"},
         "bad.tsv:2: expected a level (-2 to 17), then x and y of a tile of that level\n"},
    };
    // The second line has only a level and x, which is what the "bad.tsv:2" case expects to be
    // refused.
    WriteFile(m_dir / "bad.tsv", "level\tx\ty\n7\t843\n");
    // A tile host whose URL carries a path, for the "refused tile host" case.
    WriteFile(m_dir / "bad-hosts.ini",
              "[TileHosts]\nEnglish_Server2=https://tiles.example.net/maps\n");
    for (const auto& c : kCases) {
        const CFetchRunResult result = RunFetch(m_dir, c.args);
        EXPECT_EQ(result.nExitCode, 2) << c.name;
        EXPECT_NE(result.strErr.find(c.message), std::string::npos)
            << c.name << ": " << result.strErr;
        // Only the two fixtures may remain after each case, so a refused run creates no save
        // folder, log or failed-tiles list. list.tsv and none.* are never created.
        EXPECT_EQ(test_files::EntriesOf(m_dir),
                  (std::vector<std::string>{"bad-hosts.ini", "bad.tsv"}))
            << c.name;
        // With --json a script reads the refusal from standard output too: one object of the
        // summary's shape, whichever path refused.
        const CFetchRunResult json = RunFetch(m_dir, Join(c.args, {"--json"}));
        EXPECT_EQ(json.nExitCode, 2) << c.name;
        EXPECT_TRUE(CJsonChecker(json.strOut).Valid()) << c.name << ": " << json.strOut;
        EXPECT_EQ(LinesOf(json.strOut), 1u) << c.name << ": " << json.strOut;
        EXPECT_NE(json.strOut.find("\"exit_code\":2,\"error\":\""), std::string::npos)
            << c.name << ": " << json.strOut;
        // Only the message's first line is looked for in the JSON, with each quote escaped as JSON
        // writes it.
        std::string quoted = c.message.substr(0, c.message.find('\n'));
        // Steps by 2 past the inserted backslash and its quote. For 'English_Server2 "https…', the
        // quote at 16 becomes a backslash at 16 and the quote moves to 17, so the next search
        // starts at 18.
        for (size_t at = quoted.find('"'); at != std::string::npos; at = quoted.find('"', at + 2)) {
            quoted.insert(at, "\\");
        }
        EXPECT_NE(json.strOut.find(quoted), std::string::npos) << c.name << ": " << json.strOut;
    }
    // No case of the table may reach the server, in either form of the run.
    EXPECT_TRUE(m_server.Requests().empty());
}

// A dry run over the tile limit answers --json with that one object, counting the tiles.
TEST_F(FetchCommandTest, ADryRunOverTheLimitAnswersJsonWithOneObject) {
    // The whole world at level -2 is more tiles than a run allows, so even a dry run is refused
    // with exit code 2.
    const CFetchRunResult json =
        RunFetch(m_dir, {"--west", "-180", "--north", "85", "--east", "180", "--south", "-85",
                         "--min-level", "-2", "--max-level", "-2", "--dry-run", "--json"});
    EXPECT_EQ(json.nExitCode, 2) << json.strErr;
    EXPECT_TRUE(CJsonChecker(json.strOut).Valid()) << json.strOut;
    // rfind(…, 0) == 0 is a starts-with test: the single object must begin with the tile count.
    EXPECT_EQ(json.strOut.rfind("{\"total\":" + std::to_string(524288LL * 522572) + ",", 0), 0u)
        << json.strOut;
    EXPECT_NE(json.strOut.find("\"exit_code\":2,\"error\":\"Too many tiles"), std::string::npos)
        << json.strOut;
}

// Help must mention both ways of naming tiles, the retry and rate options, and the exit code
// table. Version must start with the program name.
TEST_F(FetchCommandTest, HelpAndVersionExitWith0) {
    const CFetchRunResult help = RunFetch(m_dir, {"--help"});
    EXPECT_EQ(help.nExitCode, 0);
    for (const char* piece :
         {"--west", "--tiles-from", "--retries", "--rate", "Exit codes:", "130  interrupted"}) {
        EXPECT_NE(help.strOut.find(piece), std::string::npos) << piece;
    }
    const CFetchRunResult version = RunFetch(m_dir, {"--version"});
    EXPECT_EQ(version.nExitCode, 0);
    EXPECT_EQ(version.strOut.rfind("orvelle-fetch ", 0), 0u) << version.strOut;
}

TEST_F(FetchCommandTest, DryRunCountsTilesPerLevelFromArgumentsAndSettings) {
    const CFetchRunResult plain = RunFetch(m_dir, Join(kCity, {"--dry-run", "-o", "maps"}));
    EXPECT_EQ(plain.nExitCode, 0);
    // kCity over levels 5 to 7 is 25 + 9 + 4 = 38 tiles.
    EXPECT_EQ(plain.strOut,
              "level 5: 25 tiles\nlevel 6: 9 tiles\nlevel 7: 4 tiles\ntotal: 38 tiles\n");

    // As the window saved it; the command line overrides single values.
    WriteFile(m_dir / "DownLoadCfg.ini",
              "[DownLoadCfg]\nLT_LON=116.2000000000\nLT_LAT=40.1000000000\n"
              "RB_LON=116.6000000000\nRB_LAT=39.8000000000\nMinLevel=5\nMaxLevel=7\n"
              "MapServer=0\nMapLanguage=1\nSaveFolder=maps\nTaskNo=16\n");
    // The settings give the area and levels 5 to 7. --max-level 6 replaces only the top level, so
    // 25 + 9 = 34.
    const CFetchRunResult json = RunFetch(
        m_dir, {"--settings", "DownLoadCfg.ini", "--max-level", "6", "--dry-run", "--json"});
    EXPECT_EQ(json.nExitCode, 0);
    EXPECT_TRUE(CJsonChecker(json.strOut).Valid()) << json.strOut;
    EXPECT_EQ(json.strOut,
              "{\"levels\":[{\"level\":5,\"tiles\":25},{\"level\":6,\"tiles\":9}],\"total\":34}\n");
    // A dry run creates no save folder even though the settings name one, and asks the server for
    // nothing.
    EXPECT_FALSE(fs::exists(m_dir / "maps"));
    EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(FetchCommandTest, AWholeRunSavesEveryTileAndItsJsonSummaryParses) {
    const CFetchRunResult result =
        Fetch(Join(kCity, {"--json", "--language", "zh", "--user-agent", "night-batch/2"}));
    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    // One .png per tile of kCity.
    EXPECT_EQ(FilesUnder(m_save / "tiles", ".png"), kCityTiles);
    // The tile saved as level 7 holds the bytes the server gives for zoom 10 at the same column
    // and row.
    EXPECT_EQ(ReadFile(ExpectedTileFile(m_save, 7, 843, 388)), CTileServer::TilePng(843, 388, 10));
    EXPECT_TRUE(CJsonChecker(result.strOut).Valid()) << result.strOut;
    for (const char* piece : {"\"total\":38", "\"saved\":38", "\"failed\":0", "\"skipped\":0",
                              "\"interrupted\":false", "\"failed_list\":null", "\"exit_code\":0"}) {
        EXPECT_NE(result.strOut.find(piece), std::string::npos) << piece << " in " << result.strOut;
    }
    EXPECT_NE(result.strErr.find("Done: 38 of 38 tiles"), std::string::npos) << result.strErr;
    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), kCityTiles);
    // The --user-agent text reaches the server unchanged.
    EXPECT_EQ(requests[0].userAgent, "night-batch/2");

    // Again with --skip-saved: nothing is asked for, everything counts as skipped.
    m_server.ClearRequests();
    const CFetchRunResult again = Fetch(Join(kCity, {"--skip-saved", "--json"}));
    EXPECT_EQ(again.nExitCode, 0) << again.strErr;
    EXPECT_NE(again.strOut.find("\"skipped\":38"), std::string::npos) << again.strOut;
    EXPECT_TRUE(m_server.Requests().empty());

    // The window's "Skip saved tiles" comes with its settings; --no-skip-saved overrides it.
    WriteFile(m_dir / "DownLoadCfg.ini",
              "[DownLoadCfg]\nLT_LON=116.2\nLT_LAT=40.1\nRB_LON=116.6\nRB_LAT=39.8\n"
              "MinLevel=5\nMaxLevel=7\nSaveFolder=" +
                  m_save.string() + "\nSkipSaved=1\n");
    // The settings file carries no connection target, so --connect-to sends these runs to the
    // local server.
    const std::string connectTo = "127.0.0.1:" + std::to_string(m_server.Port());
    const CFetchRunResult skipped =
        RunFetch(m_dir, {"--settings", "DownLoadCfg.ini", "--connect-to", connectTo, "--json"});
    EXPECT_NE(skipped.strOut.find("\"skipped\":38"), std::string::npos) << skipped.strOut;
    EXPECT_TRUE(m_server.Requests().empty());
    const CFetchRunResult fetched = RunFetch(m_dir, {"--settings", "DownLoadCfg.ini", "--json",
                                                     "--connect-to", connectTo, "--no-skip-saved"});
    // --no-skip-saved wins over SkipSaved=1 and asks for every tile again.
    EXPECT_NE(fetched.strOut.find("\"saved\":38"), std::string::npos) << fetched.strOut;
    EXPECT_EQ(m_server.Requests().size(), kCityTiles);
}

// Two faults at different levels. The list lines show that level 5 pairs with zoom 12 and level 7
// with zoom 10.
TEST_F(FetchCommandTest, FailedTilesAreListedAndFetchingTheListAsksForExactlyThose) {
    m_server.SetFault(3370, 1549, 12, ETileFault::Status404);
    m_server.SetFault(842, 388, 10, ETileFault::HalfBodyThenClose);
    // With --retries 0 each fault fails at its first attempt, and a run with failures exits with
    // 1.
    const CFetchRunResult failed = Fetch(Join(kCity, {"--retries", "0", "--json"}));
    ASSERT_EQ(failed.nExitCode, 1) << failed.strErr;
    // The fetcher's own line about the cut body goes to the worker's log, never to the output.
    EXPECT_EQ(failed.strErr.find("ERROR!  "), std::string::npos) << failed.strErr;
    EXPECT_EQ(failed.strOut.find("ERROR!  "), std::string::npos) << failed.strOut;
    std::string logs;
    // Collects every worker log file in the log folder under m_dir.
    for (const auto& entry : fs::directory_iterator(m_dir / "log")) {
        logs += ReadFile(entry.path());
    }
    EXPECT_NE(logs.find("ERROR!  "), std::string::npos) << logs;
    EXPECT_TRUE(CJsonChecker(failed.strOut).Valid()) << failed.strOut;
    EXPECT_NE(failed.strOut.find("\"failed\":2"), std::string::npos) << failed.strOut;
    EXPECT_EQ(FilesUnder(m_save / "tiles", ".png"), kCityTiles - 2);
    const std::string list = ReadFile(m_save / "failed-tiles.tsv");
    EXPECT_EQ(list.rfind("level\tx\ty\turl\treason\n", 0), 0u) << list;
    EXPECT_NE(list.find("5\t3370\t1549\t"), std::string::npos) << list;
    EXPECT_NE(list.find("7\t842\t388\t"), std::string::npos) << list;
    // The header plus one line per failed tile gives 3 newlines.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 3);
    EXPECT_NE(failed.strErr.find("failed-tiles.tsv"), std::string::npos) << failed.strErr;

    m_server.ClearFaults();
    m_server.ClearRequests();
    // Fed the list back, the run must ask for exactly its two tiles. It then removes the list,
    // since nothing failed this time.
    const CFetchRunResult retried =
        Fetch({"--tiles-from", (m_save / "failed-tiles.tsv").string(), "--json"});
    ASSERT_EQ(retried.nExitCode, 0) << retried.strErr;
    std::vector<std::string> paths;
    for (const CTileRequest& request : m_server.Requests()) {
        paths.push_back(request.path);
    }
    // Both sides are sorted because workers finish in no fixed order.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> expected = {CTileServer::TilePath(0, 3370, 1549, 12),
                                         CTileServer::TilePath(0, 842, 388, 10)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(FilesUnder(m_save / "tiles", ".png"), kCityTiles);
    EXPECT_NE(retried.strOut.find("\"total\":2"), std::string::npos) << retried.strOut;
    EXPECT_FALSE(fs::exists(m_save / "failed-tiles.tsv"));
}

// nTimes is how often the tile fails before the server answers normally. "503 twice, then fine"
// with 3 retries gives 2 failures + 1 success = 3 requests. "503 beyond the retries" with 2
// retries stops after 1 + 2 = 3 failing requests and exits with 1. A 404 is never retried.
TEST_F(FetchCommandTest, TransientFailuresAreRetriedOthersAreNot) {
    static const struct {
        const char* name;
        ETileFault fault;
        int nTimes;
        const char* retries;
        int nExitCode;
        size_t nRequests;
    } kCases[] = {
        {"503 twice, then fine", ETileFault::Status503, 2, "3", 0, 3},
        {"503 twice, no retries", ETileFault::Status503, 2, "0", 1, 1},
        {"cut body twice, then fine", ETileFault::HalfBodyThenClose, 2, "2", 0, 3},
        {"503 beyond the retries", ETileFault::Status503, 5, "2", 1, 3},
        {"404 is final", ETileFault::Status404, 5, "3", 1, 1},
    };
    for (const auto& c : kCases) {
        m_server.ClearRequests();
        m_server.SetFaultTimes(0, 0, 0, c.fault, c.nTimes);
        // Removing the save folder keeps an earlier case's tile from counting as saved.
        fs::remove_all(m_save);
        const CFetchRunResult result =
            Fetch(Join(kWorldTile, {"--retries", c.retries, "--retry-delay", "10"}));
        EXPECT_EQ(result.nExitCode, c.nExitCode) << c.name << ": " << result.strErr;
        EXPECT_EQ(RequestsFor(m_server, 0, 0, 0), c.nRequests) << c.name;
        // The tile file exists exactly when the run succeeded.
        EXPECT_EQ(fs::exists(ExpectedTileFile(m_save, 17, 0, 0)), c.nExitCode == 0) << c.name;
        // Faults are cleared per case so unused fault counts do not leak into the next case.
        m_server.ClearFaults();
    }
}

TEST_F(FetchCommandTest, A429IsRetriedAfterTheWaitItsRetryAfterNames) {
    // The 429 carries a Retry-After of 2 s. With --retry-delay at 10 ms, a run of 2 s or more
    // shows that the header set the wait.
    m_server.SetRetryAfter("2");
    m_server.SetFaultTimes(0, 0, 0, ETileFault::Status429, 1);
    const CFetchRunResult result =
        Fetch(Join(kWorldTile, {"--retries", "1", "--retry-delay", "10"}));
    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_EQ(RequestsFor(m_server, 0, 0, 0), 2u);
    EXPECT_GE(result.dSeconds, 2.0);  // the back-off alone would have taken 10 ms
}

// Turns are spaced by 1/rate, so 38 requests at 10 per second cannot take less than 3.7 s.
TEST_F(FetchCommandTest, RateCapsTheRequestsOfAllWorkers) {
    const CFetchRunResult result = Fetch(Join(kCity, {"--rate", "10", "--workers", "16"}));
    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_EQ(m_server.Requests().size(), kCityTiles);
    EXPECT_GE(result.dSeconds, 3.7);
}

// 16 workers share the two connections; more would be opened without the cap.
TEST_F(FetchCommandTest, ConnectionsCapTheConnectionsOfAllWorkers) {
    // The 20 ms delay keeps requests overlapping, so 16 workers would want more than two
    // connections at once.
    m_server.SetDelayMs(20);
    const CFetchRunResult result = Fetch(Join(kCity, {"--connections", "2", "--workers", "16"}));
    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    // Each distinct client port stands for one connection.
    std::set<int> ports;
    for (const CTileRequest& request : m_server.Requests()) {
        ports.insert(request.remotePort);
    }
    EXPECT_EQ(m_server.Requests().size(), kCityTiles);
    EXPECT_LE(ports.size(), 2u);
}

TEST_F(FetchCommandTest, CtrlCLetsTilesInFlightFinishListsFailuresAndExits130) {
    m_server.SetFault(3370, 1549, 12, ETileFault::Status404);  // the first tile handed out
    // 400 ms per answer keeps tiles in flight when the interrupt lands.
    m_server.SetDelayMs(400);
    CFetchProcess process(m_dir, Join(Common(), Join(kCity, {"--workers", "4", "--json"})));
    ASSERT_TRUE(process.Started());
    // Four requests means every worker has taken a tile.
    ASSERT_TRUE(m_server.WaitForRequestCount(4, kWaitLimitMs));
    process.Interrupt();
    const CFetchRunResult result = process.Wait();
    EXPECT_EQ(result.nExitCode, 130) << result.strErr;
    EXPECT_NE(result.strErr.find("Interrupted"), std::string::npos) << result.strErr;
    EXPECT_NE(result.strOut.find("\"interrupted\":true"), std::string::npos) << result.strOut;
    const size_t nRequested = m_server.Requests().size();
    EXPECT_LT(nRequested, kCityTiles);
    // Every tile asked for finished: saved, or (the faulty one) listed.
    EXPECT_EQ(FilesUnder(m_save / "tiles", ".png"), nRequested - 1);
    // No partly written .tmp file may remain after the interrupt.
    EXPECT_EQ(FilesUnder(m_save, ".tmp"), 0u);
    EXPECT_NE(ReadFile(m_save / "failed-tiles.tsv").find("5\t3370\t1549\t"), std::string::npos);
}

TEST_F(FetchCommandTest, ASecondCtrlCAbortsTheTilesInFlight) {
    // Every tile stalls, so the tiles in flight end only by being aborted.
    m_server.SetDefaultFault(ETileFault::Stall);
    CFetchProcess process(m_dir, Join(Common(), Join(kCity, {"--workers", "4"})));
    ASSERT_TRUE(process.Started());
    ASSERT_TRUE(m_server.WaitForRequestCount(4, kWaitLimitMs));
    process.Interrupt();
    // Signals sent together arrive as one; a person presses the second time later.
    ASSERT_TRUE(process.WaitForError("press Ctrl-C again", kWaitLimitMs));
    process.Interrupt();
    const CFetchRunResult result = process.Wait();
    EXPECT_EQ(result.nExitCode, 130) << result.strErr;
    // No stalled tile was saved.
    EXPECT_EQ(FilesUnder(m_save / "tiles", ".png"), 0u);
    EXPECT_EQ(FilesUnder(m_save, ".tmp"), 0u);
    const std::string list = ReadFile(m_save / "failed-tiles.tsv");
    // The header plus the four aborted tiles gives 5 newlines.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 5) << list;
    EXPECT_NE(list.find("aborted"), std::string::npos) << list;
}

// Whether some thread of the process waits in the kernel for the other end of a named pipe.
bool SomeThreadWaitsForAPipe(pid_t pid) {
    // The error_code overload makes a vanished /proc entry (the process has ended) an empty loop,
    // so the answer is false instead of an exception.
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        if (ReadFile(task.path() / "wchan") == "wait_for_partner") {
            return true;
        }
    }
    return false;
}

// Gives the bytes to the first reader of the named pipe, which may come later; false when none
// came within kWaitLimitMs. Trying without waiting disturbs no reader.
bool FeedPipeOnce(const fs::path& pipe, const std::string& bytes) {
    // One deadline covers all the attempts.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
    int fd = -1;
    // Opening a FIFO for writing with O_NONBLOCK fails with ENXIO while no reader has it open, so
    // this polls without blocking.
    while ((fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
        // Any other error, or the passing deadline, gives up.
        if (errno != ENXIO || std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A short write counts as failure.
    const bool bWritten =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return bWritten;
}

// The workers of a run held where no abort reaches: the tiles come over https, and the file of
// extra certificate authorities is a named pipe that gives its certificate once (to the check
// at start) and then nothing, so every connection waits for it.
class HeldWorkersTest : public FetchCommandTest {
protected:
    // Only FIFOs and the hosts file are made here, inside m_dir, which the base fixture provides.
    void SetUp() override {
        const test_tls::CServerFiles files = test_tls::MakeLoopbackServerFiles(m_dir);
        m_pTlsServer =
            std::make_unique<CTileServer>(files.certFile.string(), files.keyFile.string());
        ASSERT_TRUE(m_pTlsServer->Start());
        // m_pipe is built from m_dir during construction; the base is constructed first, so m_dir
        // is already set.
        ASSERT_EQ(::mkfifo(m_pipe.c_str(), 0600), 0);
        // English_Server1 is the TLS server, and CAFile is the pipe that holds every later
        // connection.
        WriteFile(m_dir / "hosts.ini", "[TileHosts]\nEnglish_Server1=" + m_pTlsServer->BaseUrl() +
                                           "\nCAFile=" + m_pipe.string() + "\n");
        // The authority is read now and written to the pipe only once the program is reading it.
        m_authority = ReadFile(files.caFile);
    }

    // Starts the run and waits until its workers are held.
    std::unique_ptr<CFetchProcess> StartHeldRun() {
        // No --connect-to: the hosts file alone sends the tiles to the TLS server.
        auto pProcess = std::make_unique<CFetchProcess>(
            m_dir, Join(kCity, {"--settings", "hosts.ini", "--language", "en", "--server", "1",
                                "--workers", "4", "--output", m_save.string()}));
        EXPECT_TRUE(pProcess->Started());
        // FeedPipeOnce waits for the program to open the pipe, so the feed must follow the start.
        EXPECT_TRUE(FeedPipeOnce(m_pipe, m_authority)) << "the program's check reads it at start";
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
        // Polls until the kernel shows a thread blocked opening the pipe. EXPECT is used instead
        // of ASSERT because gtest's ASSERT needs a function returning void.
        while (!SomeThreadWaitsForAPipe(pProcess->Pid()) &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(SomeThreadWaitsForAPipe(pProcess->Pid()));
        return pProcess;
    }

    // Presses Ctrl-C twice, as a person would: the second after the first was seen.
    static void InterruptTwice(CFetchProcess& process) {
        // Waiting for the prompt between presses keeps the two SIGINTs from arriving as one
        // pending signal.
        process.Interrupt();
        ASSERT_TRUE(process.WaitForError("press Ctrl-C again", kWaitLimitMs));
        process.Interrupt();
        // A fatal failure here returns only from this helper, so callers go on to Wait regardless.
        ASSERT_TRUE(process.WaitForError("Aborting the tiles in flight.", kWaitLimitMs));
    }

    // A separate TLS server, besides the fixture's plain one; since every connection is held, it
    // records no request.
    std::unique_ptr<CTileServer> m_pTlsServer;
    const fs::path m_pipe = m_dir / "authorities.pem";
    std::string m_authority;
};

TEST_F(HeldWorkersTest, SecondCtrlCEndsTheRunWithinItsBoundAndListsTheHeldTiles) {
    auto pProcess = StartHeldRun();
    InterruptTwice(*pProcess);
    const CFetchRunResult result = pProcess->Wait();

    EXPECT_EQ(result.nExitCode, 130) << result.strErr;
    // The abort must end the run in bounded time although workers stay blocked on the pipe.
    EXPECT_LT(result.dSeconds, 60.0);
    // Every tile a worker had taken is listed as left running; on a loaded machine some of the
    // four workers may not have taken one yet when the keys were pressed.
    std::istringstream list(ReadFile(m_save / "failed-tiles.tsv"));
    std::string line;
    // Skips the header line.
    std::getline(list, line);
    int nHeld = 0;
    while (std::getline(list, line)) {
        ++nHeld;
        EXPECT_TRUE(line.ends_with("left running, its tile given up")) << line;
    }
    EXPECT_GE(nHeld, 1);
    EXPECT_LE(nHeld, 4);
    EXPECT_TRUE(m_pTlsServer->Requests().empty());
}

TEST_F(HeldWorkersTest, AThirdCtrlCEndsTheProgramAtOnce) {
    auto pProcess = StartHeldRun();
    InterruptTwice(*pProcess);
    // The program now waits for its held workers; the default action of SIGINT is back.
    pProcess->Interrupt();
    const CFetchRunResult result = pProcess->Wait();

    // Death by SIGINT, for which the test expects nExitCode to be -1.
    EXPECT_EQ(result.nSignal, SIGINT) << result.strErr;
    EXPECT_EQ(result.nExitCode, -1);
}

}  // namespace
