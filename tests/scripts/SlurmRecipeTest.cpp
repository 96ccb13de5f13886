// The Slurm recipe of docs/scaling.md as a user runs it: the job script is taken from the page
// (only its folder moved into the test's), submitted to a one-node cluster of the test's own
// (slurm-cluster.sh) and fetched from the local tile server. Skipped, saying why, where the
// daemons cannot start.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FetchProcess.h"
#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

namespace {

namespace fs = std::filesystem;
using test_files::FilesOf;
using test_files::ReadFile;
using test_files::WriteFile;

// The job script under the page's "## Slurm: a job array", without its indent.
std::string RecipeOfThePage() {
    std::istringstream page(ReadFile(ORVELLE_SCALING_PAGE));
    std::string script;
    bool bInSection = false;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind("## ", 0) == 0) {
            if (bInSection) {
                break;
            }
            bInSection = line == "## Slurm: a job array";
        } else if (bInSection && line.rfind("    ", 0) == 0) {
            script += line.substr(4) + "\n";
        } else if (bInSection && !script.empty()) {
            break;  // the end of the first block
        }
    }
    return script;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// "x", "y" or "z" of a tile path of the server ("/vt/lyrs=...&x=3370&y=1549&z=12&s=...").
int FieldOf(const std::string& path, const std::string& name) {
    const size_t at = path.find("&" + name + "=");
    return at == std::string::npos ? -1 : std::stoi(path.substr(at + name.size() + 2));
}

class SlurmRecipeTest : public test_files::CTempWorkingDirTest {
protected:
    void SetUp() override {
        m_server.SetThreadCount(40);
        ASSERT_TRUE(m_server.Start());
        const CFetchRunResult cluster =
            Shell("bash " ORVELLE_SLURM_CLUSTER_SCRIPT " start cluster");
        if (cluster.nExitCode == 77) {
            GTEST_SKIP() << "no Slurm cluster: " << cluster.strErr;
        }
        ASSERT_EQ(cluster.nExitCode, 0) << cluster.strErr;
        m_bCluster = true;
        ::setenv("SLURM_CONF", (m_dir / "cluster/slurm.conf").c_str(), 1);
        // The recipe names the command as the cluster's nodes have it: on the PATH.
        const std::string path =
            fs::path(ORVELLE_FETCH_BINARY).parent_path().string() + ":" + ::getenv("PATH");
        ::setenv("PATH", path.c_str(), 1);
        WriteFile(m_dir / "DownLoadCfg.ini",
                  "[DownLoadCfg]\nLT_LON=116.2\nLT_LAT=40.1\nRB_LON=116.6\nRB_LAT=39.8\n"
                  "MinLevel=5\nMaxLevel=7\nMapServer=0\nMapLanguage=1\nTaskNo=4\n"
                  "[TileHosts]\nEnglish_Server1=127.0.0.1:" +
                      std::to_string(m_server.Port()) + "\n");
        const std::string recipe = RecipeOfThePage();
        ASSERT_NE(recipe.find("#SBATCH --array=0-15%4"), std::string::npos) << recipe;
        WriteFile(m_dir / "country.sh",
                  Replaced(recipe, "/scratch/orvelle/maps", (m_dir / "maps").string()));
    }

    void TearDown() override {
        if (m_bCluster) {
            Shell("bash " ORVELLE_SLURM_CLUSTER_SCRIPT " stop cluster");
        }
        ::unsetenv("SLURM_CONF");
    }

    CFetchRunResult Shell(const std::string& command) const {
        CFetchProcess shell(m_dir, {"-c", command}, "bash");
        return shell.Wait();
    }

    // The tiles one shard fetches, found by running it alone into a folder of its own.
    std::vector<std::string> TilesOfShard(const std::string& shard) {
        m_server.ClearRequests();
        const CFetchRunResult probe = RunFetch(
            m_dir, {"--settings", "DownLoadCfg.ini", "--output", "probe", "--shard", shard});
        EXPECT_EQ(probe.nExitCode, 0) << probe.strErr;
        std::vector<std::string> paths;
        for (const CTileRequest& request : m_server.Requests()) {
            paths.push_back(request.path);
        }
        m_server.ClearRequests();
        return paths;
    }

    // Requests per tile path.
    std::map<std::string, int> RequestCounts() const {
        std::map<std::string, int> counts;
        for (const CTileRequest& request : m_server.Requests()) {
            ++counts[request.path];
        }
        return counts;
    }

    bool WaitForRequestOf(const std::string& path) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
        while (std::chrono::steady_clock::now() < end) {
            if (RequestCounts().count(path) > 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    CTileServer m_server;
    bool m_bCluster = false;
};

TEST_F(SlurmRecipeTest, TheArrayFetchesEveryTileOnceAndAScancelledTaskRunAgainCompletesIt) {
    const std::vector<std::string> shard5 = TilesOfShard("5/16");
    ASSERT_FALSE(shard5.empty());
    const CFetchRunResult single = RunFetch(m_dir, {"--settings", "DownLoadCfg.ini", "-o", "one"});
    ASSERT_EQ(single.nExitCode, 0) << single.strErr;
    const std::map<std::string, int> oneRun = RequestCounts();
    const auto singleFiles = FilesOf(m_dir / "one" / "tiles");
    m_server.ClearRequests();

    // Task 5's first tile never ends, so the task is still running when it is cancelled.
    const std::string& held = shard5.front();
    m_server.SetFault(FieldOf(held, "x"), FieldOf(held, "y"), FieldOf(held, "z"),
                      ETileFault::Stall);
    CFetchProcess array(m_dir, {"--wait", "--parsable", "country.sh"}, "sbatch");
    ASSERT_TRUE(WaitForRequestOf(held));
    const CFetchRunResult cancel = Shell("scancel \"$(squeue -h -t R -o '%i' | grep '_5$')\"");
    ASSERT_EQ(cancel.nExitCode, 0) << cancel.strErr;
    const CFetchRunResult submitted = array.Wait();
    EXPECT_NE(submitted.nExitCode, 0) << "one task of the array failed";
    const std::string jobId = submitted.strOut.substr(0, submitted.strOut.find_first_of(";\n"));

    // Every other task ended with 0, the cancelled one as SIGTERM ends the command.
    const CFetchRunResult tasks = Shell("scontrol -o show job " + jobId +
                                        " | grep -o 'ArrayTaskId=[0-9]* .*ExitCode=[0-9:]*' "
                                        "| sed 's/ .*ExitCode=/ /' | sort -t= -k2 -n");
    std::string expected;
    for (int i = 0; i < 16; ++i) {
        expected += "ArrayTaskId=" + std::to_string(i) + (i == 5 ? " 143:0\n" : " 0:0\n");
    }
    EXPECT_EQ(tasks.strOut, expected) << tasks.strErr;
    const std::string list = ReadFile(m_dir / "maps" / "failed-tiles.5-of-16.tsv");
    EXPECT_NE(list.find(held), std::string::npos) << list;
    for (const auto& [path, count] : RequestCounts()) {
        EXPECT_EQ(count, 1) << path;
    }

    // The page's rerun of that one task completes the folder.
    m_server.ClearFaults();
    const CFetchRunResult rerun = Shell("sbatch --wait --array=5 country.sh");
    EXPECT_EQ(rerun.nExitCode, 0) << rerun.strOut << rerun.strErr;
    EXPECT_EQ(FilesOf(m_dir / "maps" / "tiles"), singleFiles);
    EXPECT_FALSE(fs::exists(m_dir / "maps" / "failed-tiles.5-of-16.tsv"));
    std::set<std::string> fetched;
    for (const auto& [path, count] : RequestCounts()) {
        fetched.insert(path);
        // Only the tile held in flight was asked for twice: once before the cancel, once after.
        EXPECT_EQ(count, path == held ? 2 : 1) << path;
    }
    EXPECT_EQ(fetched.size(), oneRun.size());
}

}  // namespace
