// What orvelle-fetch does with the files of its save folder that are not tiles: locks, failed
// lists, the viewer page. Links planted there, lock files it cannot open, a list it is fetching
// again, someone else's page, a shard started twice. The built program as a child process
// against the local tile server.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FetchProcess.h"
#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

namespace {

namespace fs = std::filesystem;
using test_files::ReadFile;
using test_files::WriteFile;

// "level\tx\ty" of every line of a tile list, its header left out.
std::set<std::string> ListedTiles(const fs::path& list) {
    std::set<std::string> tiles;
    std::istringstream in(ReadFile(list));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("level\t", 0) == 0) {
            continue;
        }
        std::istringstream fields(line);
        std::string level, x, y;
        std::getline(fields, level, '\t');
        std::getline(fields, x, '\t');
        std::getline(fields, y, '\t');
        tiles.insert(level + "\t" + x + "\t" + y);
    }
    return tiles;
}

// "level\tx\ty" of every tile file under save/tiles.
std::set<std::string> SavedTiles(const fs::path& save) {
    std::set<std::string> tiles;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(save / "tiles", ec)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".png") {
            continue;
        }
        std::vector<std::string> parts;
        for (const fs::path& part : fs::relative(entry.path(), save / "tiles")) {
            parts.push_back(part.stem().string());
        }
        tiles.insert(parts[0] + "\t" +
                     std::to_string(std::stol(parts[1]) * 1024 + std::stol(parts[2])) + "\t" +
                     std::to_string(std::stol(parts[3]) * 1024 + std::stol(parts[4])));
    }
    return tiles;
}

// The path a summary's "Fetch the failed tiles again with --tiles-from " line names.
std::string ResumeList(const std::string& strErr) {
    const std::string lead = "Fetch the failed tiles again with --tiles-from ";
    const size_t at = strErr.find(lead);
    if (at == std::string::npos) {
        return {};
    }
    const size_t start = at + lead.size();
    return strErr.substr(start, strErr.find('\n', start) - start);
}

class FetchUserFilesTest : public CServedFetchTest {
protected:
    // Without retries: a failure is listed at once.
    std::vector<std::string> Common() const {
        return Join(CServedFetchTest::Common(), {"--retries", "0"});
    }

    CFetchRunResult Fetch(const std::vector<std::string>& args) {
        return RunFetch(m_dir, Join(Common(), args));
    }

    // The city's 38 tiles as a failed-tile list of the save folder named name, every tile failed.
    fs::path ListEveryCityTile(const std::string& name) {
        m_server.SetDefaultFault(ETileFault::Status404);
        const CFetchRunResult failed = Fetch(kCity);
        m_server.ClearFaults();
        m_server.ClearRequests();
        EXPECT_EQ(failed.nExitCode, 1) << failed.strErr;
        const fs::path list = m_save / name;
        if (name != "failed-tiles.tsv") {
            fs::rename(m_save / "failed-tiles.tsv", list);
        }
        EXPECT_EQ(ListedTiles(list).size(), kCityTiles);
        return list;
    }
};

// A link in the save folder, where the run would write one of its files, points at a file of
// the user's outside it: that file stays byte for byte as it was, whatever the run does.
TEST_F(FetchUserFilesTest, LinksInTheSaveFolderNeverLeadTheRunToWriteAnotherFile) {
    static const struct {
        const char* name;  // of the link, in the save folder
        int nExitCode;
    } kCases[] = {
        {".orvelle-run.lock", 2}, {".orvelle-page.lock", 1}, {"failed-tiles.tsv", 1},
        {"index.html", 1},        {"viewer/viewer.js", 1},   {"viewer/runs.tsv", 1},
    };
    const std::string scratch = "the user's own file, not to be touched\n";
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_save);
        fs::create_directories(m_save / "viewer");
        WriteFile(m_dir / "scratch.txt", scratch);
        fs::create_symlink(m_dir / "scratch.txt", m_save / c.name);
        m_server.SetFault(3370, 1549, 12, ETileFault::Status404);
        const CFetchRunResult result = Fetch(kCity);
        EXPECT_EQ(result.nExitCode, c.nExitCode) << result.strErr;
        EXPECT_EQ(ReadFile(m_dir / "scratch.txt"), scratch) << result.strErr;
    }
}

// Without its lock a run would share the folder with another one unawares: it is refused, with
// the lock file named, before anything is asked for.
TEST_F(FetchUserFilesTest, ALockFileThatCannotBeOpenedRefusesTheRun) {
    static const struct {
        const char* name;
        std::vector<std::string> args;
    } kCases[] = {
        {"folder as the run's lock", kCity},
        {"folder as a shard's run lock", Join(kCity, {"--shard", "0/2"})},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_save);
        fs::create_directories(m_save / ".orvelle-run.lock");
        const CFetchRunResult refused = Fetch(c.args);
        EXPECT_EQ(refused.nExitCode, 2) << refused.strErr;
        EXPECT_NE(refused.strErr.find("Cannot take the lock " +
                                      (m_save / ".orvelle-run.lock").string() + ": "),
                  std::string::npos)
            << refused.strErr;
        EXPECT_TRUE(m_server.Requests().empty());
    }
}

// The list fetched again is the only record of the tiles still to do: stopped, the run leaves
// in it every tile it did not save, and the line it prints takes up the rest.
TEST_F(FetchUserFilesTest, AStoppedRetryOfItsOwnListKeepsTheUntriedTilesAndItsLineResumesIt) {
    const fs::path list = ListEveryCityTile("failed-tiles.tsv");
    const std::set<std::string> every = ListedTiles(list);
    m_server.SetDelayMs(300);
    CFetchProcess process(m_dir, Join(Common(), {"--tiles-from", list.string(), "--workers", "4"}));
    ASSERT_TRUE(process.Started());
    ASSERT_TRUE(m_server.WaitForRequestCount(4, kWaitLimitMs));
    process.Signal(SIGTERM);
    const CFetchRunResult stopped = process.Wait();
    ASSERT_EQ(stopped.nExitCode, 143) << stopped.strErr;
    const std::set<std::string> saved = SavedTiles(m_save);
    const std::set<std::string> listed = ListedTiles(list);
    EXPECT_LT(saved.size(), kCityTiles);
    std::set<std::string> both = saved;
    both.insert(listed.begin(), listed.end());
    EXPECT_EQ(both, every) << "every tile is saved or still listed";
    EXPECT_EQ(saved.size() + listed.size(), kCityTiles) << "a saved tile is no longer listed";
    EXPECT_FALSE(fs::exists(m_save / "failed-tiles.tsv.new"));

    EXPECT_EQ(ResumeList(stopped.strErr), list.string()) << stopped.strErr;
    m_server.SetDelayMs(0);
    m_server.ClearRequests();
    const CFetchRunResult resumed = Fetch({"--tiles-from", ResumeList(stopped.strErr)});
    EXPECT_EQ(resumed.nExitCode, 0) << resumed.strErr;
    EXPECT_EQ(m_server.Requests().size(), listed.size());
    EXPECT_EQ(SavedTiles(m_save), every);
    EXPECT_FALSE(fs::exists(list));
}

// A shard fetching its own list again fetches its slice; the rest stays listed for the others.
TEST_F(FetchUserFilesTest, AShardOfItsOwnListKeepsTheTilesOutsideItsSlice) {
    const fs::path list = ListEveryCityTile("failed-tiles.0-of-2.tsv");
    const std::set<std::string> every = ListedTiles(list);
    const CFetchRunResult shard = Fetch({"--tiles-from", list.string(), "--shard", "0/2"});
    ASSERT_EQ(shard.nExitCode, 0) << shard.strErr;
    EXPECT_EQ(m_server.Requests().size(), kCityTiles / 2);
    const std::set<std::string> saved = SavedTiles(m_save);
    const std::set<std::string> listed = ListedTiles(list);
    EXPECT_EQ(saved.size(), kCityTiles / 2);
    EXPECT_EQ(listed.size(), kCityTiles / 2);
    std::set<std::string> both = saved;
    both.insert(listed.begin(), listed.end());
    EXPECT_EQ(both, every);
}

// An index.html of the user's stays; the page goes beside it and the run says where. A script
// of the user's in viewer/ stays too, and the page is not written.
TEST_F(FetchUserFilesTest, APageOrScriptTheProgramDidNotWriteIsKept) {
    const std::string mine = "<html><body>my own page</body></html>\n";
    fs::create_directories(m_save);
    WriteFile(m_save / "index.html", mine);
    for (int nRun = 0; nRun < 2; ++nRun) {
        const CFetchRunResult result = Fetch(kCity);
        EXPECT_EQ(result.nExitCode, 0) << result.strErr;
        EXPECT_EQ(ReadFile(m_save / "index.html"), mine);
        EXPECT_NE(ReadFile(m_save / "orvelle-index.html").find("<meta name=\"generator\""),
                  std::string::npos);
        EXPECT_NE(result.strErr.find("Open " + (m_save / "orvelle-index.html").string() +
                                     " in a browser to see the map"),
                  std::string::npos)
            << result.strErr;
    }

    const std::string script = "alert('mine');\n";
    WriteFile(m_save / "viewer" / "viewer.js", script);
    const CFetchRunResult kept = Fetch(kCity);
    EXPECT_EQ(kept.nExitCode, 0) << kept.strErr;
    EXPECT_EQ(ReadFile(m_save / "viewer" / "viewer.js"), script);
    EXPECT_NE(kept.strErr.find(
                  "The viewer page was not written: " + (m_save / "viewer" / "viewer.js").string() +
                  " was not written by this program"),
              std::string::npos)
        << kept.strErr;
}

// Two copies of one shard of one run would fetch each tile twice; the second is refused, while
// another shard of the run, or the same shard of another run, shares the folder.
TEST_F(FetchUserFilesTest, TheSameShardOfOneRunTwiceAtOnceIsRefused) {
    m_server.SetDelayMs(1000);
    const std::vector<std::string> shard0 = Join(kCity, {"--shard", "0/2", "--workers", "4"});
    CFetchProcess first(m_dir, Join(Common(), shard0));
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(m_server.WaitForRequestCount(4, kWaitLimitMs));
    const CFetchRunResult refused = Fetch(shard0);
    EXPECT_EQ(refused.nExitCode, 2) << refused.strErr;
    EXPECT_NE(refused.strErr.find("Shard 0/2 of this run is running already (process " +
                                  std::to_string(first.Pid()) + ")"),
              std::string::npos)
        << refused.strErr;
    m_server.SetDelayMs(0);
    std::vector<std::string> otherArea = shard0;
    otherArea[5] = "116.61";  // --east
    EXPECT_EQ(Fetch(otherArea).nExitCode, 0);
    EXPECT_EQ(Fetch(Join(kCity, {"--shard", "1/2"})).nExitCode, 0);
    const CFetchRunResult firstResult = first.Wait();
    EXPECT_EQ(firstResult.nExitCode, 0) << firstResult.strErr;
}

}  // namespace
