/*
 * Runs the demo seeding script into a fresh run folder and checks two things. A first start gets a
 * settings file that the program's own reader and request check accept, and nothing else is left
 * beside it. An existing settings file keeps both its bytes and its modification time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/common/DownloadRequestCheck.h"
#include "app/common/Settings.h"
#include "engine/geometry/TileGeometry.h"
#include "tests/common/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using test_files::CTempFolder;
using test_files::ReadFile;
using test_files::WriteFile;

// Single quotes around the script and the folder keep spaces in either path in one argument. The
// result is the status from std::system, and it is 0 only when the script exits with 0.
int SeedDemo(const fs::path& runFolder) {
    const std::string command =
        std::string("bash '") + ORVELLE_SEED_DEMO_SCRIPT + "' '" + runFolder.string() + "'";
    return std::system(command.c_str());
}

TEST(SeedDemo, AFirstStartGetsADemoRequestThatPassesTheWindowsChecks) {
    CTempFolder temp;
    const fs::path run = temp.Path() / "run";
    ASSERT_EQ(SeedDemo(run), 0);

    // Read back through the program's own reader: the window opens on exactly this.
    const CDownloadRequest values = LoadSettings((run / "DownLoadCfg.ini").wstring());
    EXPECT_EQ(values.m_saveFolder, run / "maps");
    EXPECT_TRUE(values.m_saveFolder.is_absolute());
    EXPECT_EQ(values.m_nTaskNo, 16u);
    EXPECT_FALSE(values.m_bSkipSaved);

    const CResult<CDownloadRequest> result = CheckDownloadRequest(values);
    ASSERT_TRUE(result.Ok()) << result.Reason();
    // Counts from the corners of the checked result rather than the raw settings, so the 200 to
    // 900 bounds apply to what a download would actually fetch.
    const int64_t nTiles = CountTiles(result->TopLeft(), result->BottomRight());
    EXPECT_GE(nTiles, 200);
    EXPECT_LE(nTiles, 900);
    EXPECT_EQ(test_files::EntriesOf(run), std::vector<std::string>{"DownLoadCfg.ini"})
        << "no temporary file is left beside it";
}

TEST(SeedDemo, AnExistingSettingsFileIsNeverTouched) {
    CTempFolder temp;
    const fs::path run = temp.Path() / "run";
    fs::create_directories(run);
    const std::string mine = "[DownLoadCfg]\nLT_LON=1.5\nSaveFolder=/somewhere/mine\n";
    WriteFile(run / "DownLoadCfg.ini", mine);
    // Taken before the run. Comparing it afterwards catches a rewrite with identical bytes, which
    // the content check alone would miss.
    const auto stamp = fs::last_write_time(run / "DownLoadCfg.ini");

    ASSERT_EQ(SeedDemo(run), 0);

    EXPECT_EQ(ReadFile(run / "DownLoadCfg.ini"), mine);
    EXPECT_EQ(fs::last_write_time(run / "DownLoadCfg.ini"), stamp);
}

}  // namespace
