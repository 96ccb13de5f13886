// orvelle-fetch given careless or hostile input: names that would send files elsewhere, values
// that would flood a server or never end, a full disk, databases that are not its own. The built
// program as a child process against the local tile server on loopback.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include <algorithm>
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

// An SQLite file of someone else's: one table of its own.
void MakeOtherDatabase(const fs::path& path) {
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &pDb), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(pDb, "CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('x');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(pDb);
}

using FetchHardeningTest = CServedFetchTest;

// Each is refused with exit code 2 and its message before anything is asked for or written.
TEST_F(FetchHardeningTest, BadInputTableIsRefusedBeforeAnyRequestOrFile) {
    static const struct {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } kCases[] = {
        {"save folder with a NUL", {"--settings", "nul.ini"}, "Invalid save folder!\n"},
        {"folder name not UTF-8", Join(kCity, {"--output", "bad\xff\xfename"}),
         "--output: the name is not valid UTF-8"},
        {"rate below the range", Join(kCity, {"--rate", "1e-9", "-o", "maps"}),
         "--rate: takes 0 (no limit) or a number of requests per second from 0.001"},
        {"rate too small for a number", Join(kCity, {"--rate", "1e-300", "-o", "maps"}),
         "--rate: takes 0"},
        {"rate not a number", Join(kCity, {"--rate", "nan", "-o", "maps"}), "--rate: takes 0"},
        {"negative rate", Join(kCity, {"--rate", "-1", "-o", "maps"}), "to 100,000"},
        {"rate above the range", Join(kCity, {"--rate", "1e6", "-o", "maps"}), "--rate: takes 0"},
        {"retries beyond the maximum", Join(kCity, {"--retries", "1000000", "-o", "maps"}),
         "--retries"},
        {"empty corner", Join(kCity, {"--west", "", "-o", "maps"}),
         "--west needs a value; it was given as empty"},
        {"empty level", Join(kCity, {"--min-level", "", "-o", "maps"}),
         "--min-level needs a value"},
        {"connect-to without a port", Join(kCity, {"--connect-to", "garbage", "-o", "maps"}),
         "--connect-to: takes host:port with a port from 1 to 65535"},
        {"connect-to port 0", Join(kCity, {"--connect-to", "127.0.0.1:0", "-o", "maps"}),
         "--connect-to: takes host:port"},
        {"connect-to port too high", Join(kCity, {"--connect-to", "127.0.0.1:99999", "-o", "maps"}),
         "--connect-to: takes host:port"},
        {"save folder is a file", Join(kCity, {"-o", "afile"}),
         "Cannot write into the save folder afile: it is a file, not a folder"},
        {"tile list without line breaks",
         {"--tiles-from", "/dev/zero", "-o", "maps"},
         "/dev/zero:1: a line longer than 4096 bytes"},
        {"pack over another database",
         {"pack", "src", "other.db"},
         "The file other.db exists and is not an MBTiles file"},
        {"--mbtiles over another database", Join(kCity, {"--mbtiles", "other.db", "-o", "maps"}),
         "The file other.db exists and is not an MBTiles file"},
    };
    WriteFile(m_dir / "nul.ini", std::string("[DownLoadCfg]\nSaveFolder=") + m_dir.string() +
                                     "/victim" + std::string(1, '\0') +
                                     "/../escape\nLT_LON=116.2\nLT_LAT=40.1\nRB_LON=116.6\n"
                                     "RB_LAT=39.8\nMinLevel=5\nMaxLevel=7\n");
    WriteFile(m_dir / "afile", "not a folder");
    MakeOtherDatabase(m_dir / "other.db");
    fs::create_directories(m_dir / "src" / "tiles" / "7" / "0" / "0" / "0");
    WriteFile(m_dir / "src" / "tiles" / "7" / "0" / "0" / "0" / "0.png", "\x89PNG\r\n\x1a\n....");
    const std::vector<std::string> before = test_files::EntriesOf(m_dir);
    const std::string otherDb = ReadFile(m_dir / "other.db");
    for (const auto& c : kCases) {
        const bool bPack = c.args.front() == "pack";
        const CFetchRunResult result =
            RunFetch(m_dir, bPack ? c.args : Join({"--connect-to", ConnectTo()}, c.args));
        EXPECT_EQ(result.nExitCode, 2) << c.name << ": " << result.strErr;
        EXPECT_NE(result.strErr.find(c.message), std::string::npos)
            << c.name << ": " << result.strErr;
        EXPECT_EQ(test_files::EntriesOf(m_dir), before) << c.name;
    }
    EXPECT_EQ(ReadFile(m_dir / "other.db"), otherDb);
    EXPECT_TRUE(m_server.Requests().empty());
}

// Longitude 180 is the grid's edge: the column past it is never asked for, and a list that an
// earlier version wrote with that column is still read.
TEST_F(FetchHardeningTest, TheColumnPast180IsNeverRequestedAndOldListsStillResume) {
    const CFetchRunResult world = RunFetch(
        m_dir, {"--west", "-180", "--north", "85", "--east", "180", "--south", "-85", "--min-level",
                "16", "--max-level", "17", "-o", "maps", "--connect-to", ConnectTo()});
    ASSERT_EQ(world.nExitCode, 0) << world.strErr;
    EXPECT_EQ(m_server.Requests().size(), 5u);  // 1 + 2 x 2
    EXPECT_FALSE(fs::exists(m_dir / "maps" / "tiles" / "17" / "0" / "1"));

    WriteFile(m_dir / "old.tsv", "level\tx\ty\turl\treason\n17\t1\t0\thttp://h/x\tstatus 404\n");
    const CFetchRunResult list =
        RunFetch(m_dir, {"--tiles-from", "old.tsv", "-o", "maps", "--connect-to", ConnectTo()});
    EXPECT_EQ(list.nExitCode, 0) << list.strErr;
    EXPECT_EQ(m_server.Requests().size(), 6u);
}

// A dry run over the limit says how many tiles each level has, in 64 bits.
TEST_F(FetchHardeningTest, DryRunPastTheLimitStillCountsEveryLevel) {
    const CFetchRunResult result =
        RunFetch(m_dir, {"--west", "-180", "--north", "85", "--east", "180", "--south", "-85",
                         "--min-level", "-2", "--max-level", "-2", "--dry-run"});
    EXPECT_EQ(result.nExitCode, 2);
    EXPECT_NE(result.strErr.find("Too many tiles!"), std::string::npos) << result.strErr;
    EXPECT_EQ(result.strOut, "level -2: " + std::to_string(524288LL * 522572) + " tiles\ntotal: " +
                                 std::to_string(524288LL * 522572) + " tiles\n");
}

// Under a rate of one request in 1,000 seconds every worker but the first waits for its turn:
// Ctrl-C ends those waits at once.
TEST_F(FetchHardeningTest, CtrlCEndsTheWaitForATurnOfTheSlowestRate) {
    CFetchProcess process(m_dir, Join(kCity, {"--rate", "0.001", "--workers", "4", "-o", "maps",
                                              "--connect-to", ConnectTo()}));
    ASSERT_TRUE(process.Started());
    ASSERT_TRUE(m_server.WaitForRequestCount(1, kWaitLimitMs));
    process.Interrupt();
    const CFetchRunResult result = process.Wait();
    EXPECT_EQ(result.nExitCode, 130) << result.strErr;
    EXPECT_EQ(m_server.Requests().size(), 1u);
}

// A file system of 2 MB fills up during the run: handing out stops at the first full write,
// the summary says so with every count, and every failed tile is listed, whole, beside the logs.
TEST_F(FetchHardeningTest, AFullDiskStopsTheRunAndListsEveryFailedTile) {
    const fs::path small = m_dir / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=2m") != 0) {
        GTEST_SKIP() << "a 2 MB tmpfs cannot be mounted here (needs root)";
    }
    const CFetchRunResult result =
        RunFetch(m_dir, {"--west", "116", "--north", "41", "--east", "117", "--south", "39",
                         "--min-level", "1", "--max-level", "7", "-o", (small / "maps").string(),
                         "--connect-to", ConnectTo(), "--json"});
    const size_t nSaved = FilesUnder(small / "maps" / "tiles", ".png");
    // The list stays in the save folder when the space its failed tiles gave back holds it,
    // and moves beside the logs when not.
    std::string list = ReadFile(small / "maps" / "failed-tiles.tsv");
    if (list.empty()) {
        list = ReadFile(m_dir / "log" / "failed-tiles.tsv");
    }
    ::umount2(small.c_str(), MNT_DETACH);
    EXPECT_EQ(result.nExitCode, 1) << result.strErr;
    EXPECT_NE(result.strErr.find("The disk is full: "), std::string::npos) << result.strErr;
    EXPECT_NE(result.strErr.find("not fetched"), std::string::npos) << result.strErr;
    EXPECT_NE(result.strErr.find("--skip-saved"), std::string::npos) << result.strErr;
    ASSERT_FALSE(list.empty()) << result.strErr;
    EXPECT_EQ(list.back(), '\n');
    const size_t nFailed = LinesOf(list) - 1;
    EXPECT_NE(result.strOut.find("\"failed\":" + std::to_string(nFailed) + ","), std::string::npos)
        << result.strOut;
    EXPECT_NE(result.strOut.find("\"saved\":" + std::to_string(nSaved) + ","), std::string::npos)
        << result.strOut;
    // Far fewer requests than tiles: only those handed out before the disk filled up.
    EXPECT_LT(m_server.Requests().size(), nSaved + nFailed + 64);
}

}  // namespace
