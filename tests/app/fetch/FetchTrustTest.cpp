// orvelle-fetch says what is true: each tile of the lists is fetched once, exit codes and --json
// agree with what was saved, a stop signal ends the process soon whatever the server does, and
// a request or folder that cannot work is refused before the first request. The built program
// as a child process against the local tile server on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "FetchProcess.h"
#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

namespace {

namespace fs = std::filesystem;
using test_files::ReadFile;
using test_files::WriteFile;

// Five tiles of level 5 of the city, one a line.
std::string FiveTiles() {
    std::string list = "level\tx\ty\n";
    for (int x = 3370; x < 3375; ++x) {
        list += "5\t" + std::to_string(x) + "\t1549\n";
    }
    return list;
}

class FetchTrustTest : public CServedFetchTest {
protected:
    // The folder as typed, relative: the messages name it so.
    std::vector<std::string> Common() const { return {"--connect-to", ConnectTo(), "-o", "maps"}; }
};

TEST_F(FetchTrustTest, EachTileOfTheListsIsFetchedOnce) {
    static const struct {
        const char* name;
        std::string list;
        std::vector<std::string> args;
        size_t nDropped;
    } kCases[] = {
        {"duplicate lines",
         FiveTiles() + "5 3370 1549\n5,3371,1549\n",
         {"--tiles-from", "a.tsv"},
         2},
        {"the same list twice", FiveTiles(), {"--tiles-from", "a.tsv", "--tiles-from", "a.tsv"}, 5},
        {"after a byte-order mark", "\xEF\xBB\xBF" + FiveTiles(), {"--tiles-from", "a.tsv"}, 0},
    };
    for (const auto& c : kCases) {
        m_server.ClearRequests();
        fs::remove_all(m_dir / "maps");
        WriteFile(m_dir / "a.tsv", c.list);
        const CFetchRunResult result = RunFetch(m_dir, Join(Common(), Join(c.args, {"--json"})));
        EXPECT_EQ(result.nExitCode, 0) << c.name << ": " << result.strErr;
        EXPECT_EQ(m_server.Requests().size(), 5u) << c.name;
        EXPECT_NE(result.strOut.find("\"total\":5,\"saved\":5,"), std::string::npos)
            << c.name << ": " << result.strOut;
        const std::string dropped =
            std::to_string(c.nDropped) + " duplicate tiles of the lists dropped";
        EXPECT_EQ(result.strErr.find(dropped) != std::string::npos, c.nDropped > 0)
            << c.name << ": " << result.strErr;
    }
}

// The MBTiles file cannot be written (a folder took its name during the run): 3 says "the
// tiles were saved", so it is given only when all of them were.
TEST_F(FetchTrustTest, AFailedPackExitsThreeOnlyWhenEveryTileWasSaved) {
    static const struct {
        const char* name;
        bool bOneMissing;
        int nExitCode;
    } kCases[] = {{"every tile saved", false, 3}, {"one tile failed", true, 1}};
    for (const auto& c : kCases) {
        m_server.ClearFaults();
        m_server.ClearRequests();
        if (c.bOneMissing) {
            m_server.SetFault(3370, 1549, 12, ETileFault::Status404);
        }
        const fs::path target = m_dir / (std::string(c.bOneMissing ? "b" : "a") + ".mbtiles");
        m_server.SetDelayMs(200);
        CFetchProcess process(
            m_dir, Join(Common(), Join(kCity, {"--workers", "4", "--mbtiles", target.string()})));
        ASSERT_TRUE(process.Started());
        ASSERT_TRUE(m_server.WaitForRequestCount(1, kWaitLimitMs));
        fs::create_directories(target / "in-the-way");
        const CFetchRunResult result = process.Wait();
        m_server.SetDelayMs(0);
        EXPECT_EQ(result.nExitCode, c.nExitCode) << c.name << ": " << result.strErr;
    }
}

// One SIGTERM, whatever the server does with the tiles in flight: the process ends well before
// the server's time-outs (28 s and more before), and the aborted tiles are listed as failed.
// No tile is asked for after the signal.
TEST_F(FetchTrustTest, OneSigtermEndsTheRunSoonWhateverTheServerDoes) {
    static const struct {
        const char* name;
        ETileFault fault;
    } kCases[] = {{"a stalled body", ETileFault::Stall},
                  {"a trickling body", ETileFault::SlowBody}};
    m_server.SetSlowBodyPace(1, 500);
    for (const auto& c : kCases) {
        m_server.ClearRequests();
        m_server.SetDefaultFault(c.fault);
        fs::remove_all(m_dir / "maps");
        CFetchProcess process(m_dir,
                              Join(Common(), Join(kCity, {"--workers", "4", "--retries", "3"})));
        ASSERT_TRUE(process.Started());
        ASSERT_TRUE(m_server.WaitForRequestCount(4, kWaitLimitMs));
        const auto signalled = std::chrono::steady_clock::now();
        process.Signal(SIGTERM);
        const CFetchRunResult result = process.Wait();
        const std::chrono::duration<double> stop = std::chrono::steady_clock::now() - signalled;
        EXPECT_EQ(result.nExitCode, 143) << c.name << ": " << result.strErr;
        EXPECT_LT(stop.count(), 15.0) << c.name;
        EXPECT_EQ(m_server.Requests().size(), 4u) << c.name;
        const std::string list = ReadFile(m_dir / "maps" / "failed-tiles.tsv");
        EXPECT_EQ(LinesOf(list), 5u) << c.name << ": " << list;
        EXPECT_NE(list.find("aborted"), std::string::npos) << c.name << ": " << list;
    }
}

// Tiles waiting for their turn under the rate at the stop were never asked for: not fetched,
// not failed, and --json says the run was interrupted.
TEST_F(FetchTrustTest, TilesWaitingForTheirTurnAtTheStopAreNotFetchedRatherThanFailed) {
    CFetchProcess process(
        m_dir, Join(Common(), Join(kCity, {"--rate", "0.001", "--workers", "4", "--json"})));
    ASSERT_TRUE(process.Started());
    ASSERT_TRUE(m_server.WaitForRequestCount(1, kWaitLimitMs));
    process.Interrupt();
    const CFetchRunResult result = process.Wait();
    EXPECT_EQ(result.nExitCode, 130) << result.strErr;
    EXPECT_NE(result.strOut.find("\"saved\":1,\"failed\":0,\"skipped\":0,\"not_fetched\":37"),
              std::string::npos)
        << result.strOut;
    EXPECT_NE(result.strOut.find("\"interrupted\":true"), std::string::npos) << result.strOut;
    EXPECT_EQ(m_server.Requests().size(), 1u);
}

// The signal comes while the lists are read, after the reading's last look at it (a list
// shorter than one look's stretch, read after a named pipe the test holds open): the run still
// stops before its first request.
TEST_F(FetchTrustTest, ASignalWhileTheListsAreReadIsNeverLost) {
    const fs::path pipe = m_dir / "pipe.tsv";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    WriteFile(m_dir / "a.tsv", FiveTiles());
    CFetchProcess process(m_dir,
                          Join(Common(), {"--tiles-from", "pipe.tsv", "--tiles-from", "a.tsv"}));
    ASSERT_TRUE(process.Started());
    const int fd = ::open(pipe.c_str(), O_WRONLY);  // returns once the command reads the pipe
    ASSERT_GE(fd, 0);
    process.Signal(SIGTERM);
    const std::string comment = "# nothing here\n";
    ASSERT_EQ(::write(fd, comment.data(), comment.size()), static_cast<ssize_t>(comment.size()));
    ::close(fd);
    const CFetchRunResult result = process.Wait();
    EXPECT_EQ(result.nExitCode, 143) << result.strErr;
    EXPECT_TRUE(m_server.Requests().empty());
}

// Each is refused with exit code 2 and a message naming what is wrong, before any request.
TEST_F(FetchTrustTest, InputThatCannotWorkIsRefusedBeforeAnyRequest) {
    static const struct {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } kCases[] = {
        {"a file named tiles in the save folder", Join(kCity, {"-o", "held"}),
         "Cannot write into the save folder held: tiles: it is a file, not a folder"},
        {"a folder as the tile list",
         {"--tiles-from", "lists", "-o", "maps"},
         "lists: is a folder, not a tile list"},
        {"a save folder that is not UTF-8",
         {"--settings", "latin1.ini"},
         "SaveFolder is not valid UTF-8"},
        {"a host value that is not UTF-8", Join(kCity, {"--settings", "hosts.ini", "-o", "maps"}),
         "[TileHosts] UserAgent: the value holds bytes that are not UTF-8"},
        {"backslashes in the template",
         Join(kCity, {"-o", "maps", "--url-template", "http://127.0.0.1/{z}\\{x}\\{y}.png"}),
         "a backslash is not allowed"},
        {"subdomains without {s}",
         Join(kCity, {"-o", "maps", "--url-template", "http://127.0.0.1/{z}/{x}/{y}.png",
                      "--subdomains", "a,b"}),
         "--subdomains \"a,b\" refused: the template has no {s} to take them"},
    };
    fs::create_directories(m_dir / "held");
    WriteFile(m_dir / "held" / "tiles", "not a folder");
    fs::create_directories(m_dir / "lists");
    WriteFile(m_dir / "latin1.ini",
              "[DownLoadCfg]\nSaveFolder=" + m_dir.string() +
                  "/cart\xe9s\nLT_LON=116.2\nLT_LAT=40.1\nRB_LON=116.6\nRB_LAT=39.8\n"
                  "MinLevel=5\nMaxLevel=7\n");
    WriteFile(m_dir / "hosts.ini", "[TileHosts]\nUserAgent=agent\xff\n");
    for (const auto& c : kCases) {
        const std::vector<std::string> connect = {"--connect-to",
                                                  "127.0.0.1:" + std::to_string(m_server.Port())};
        const CFetchRunResult result = RunFetch(m_dir, Join(connect, c.args));
        EXPECT_EQ(result.nExitCode, 2) << c.name << ": " << result.strErr;
        EXPECT_NE(result.strErr.find(c.message), std::string::npos)
            << c.name << ": " << result.strErr;
    }
    EXPECT_FALSE(fs::exists(m_dir / "held" / "failed-tiles.tsv"));
    EXPECT_TRUE(m_server.Requests().empty());
}

// A fully qualified host name, with its final dot, is a host like any other.
TEST_F(FetchTrustTest, AHostWithAFinalDotIsAccepted) {
    const CFetchRunResult result = RunFetch(
        m_dir, Join(Common(), {"--west", "116.2", "--north", "40.1", "--east", "116.6", "--south",
                               "39.8", "--min-level", "5", "--max-level", "5", "--url-template",
                               "http://tiles.example./quadkey/{q}.png"}));
    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_EQ(m_server.Requests().size(), 25u);
}

}  // namespace
