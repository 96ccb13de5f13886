// Placeholders in a download: answers the server gives in place of tiles it lacks, known by
// their bytes or by a header, are neither saved nor failed, and leave an older tile in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FetchProcess.h"
#include "engine/folder/SaveFolderLayout.h"
#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

namespace {

namespace fs = std::filesystem;
using test_files::ReadFile;
using test_files::WriteFile;

// Tests that run against the local tile server, where two tiles of the city answer with
// placeholders that the options in m_options must recognise.
class FetchPlaceholder : public CServedFetchTest {
protected:
    void SetUp() override {
        // Overriding SetUp replaces the base one, so it is called first, before any fault is set
        // on the server.
        CServedFetchTest::SetUp();
        // Two tiles of level 5 (zoom 12) of the city: one image, one marked by its header.
        m_server.SetFault(3370, 1549, 12, ETileFault::Placeholder);
        m_server.SetFault(3371, 1549, 12, ETileFault::MarkedPlaceholder);
        // The same bytes the server sends for the Placeholder fault, so that --placeholder can
        // match them by content.
        WriteFile(m_dir / "no-data.png", CTileServer::PlaceholderPng());
    }

    // Placeholder checks all use level 5, so only the column and row vary.
    fs::path Tile(int x, int y) const { return TileFile(m_save, CTileIndex{x, y, 5}); }

    // One option for each kind of fault: the image file matches by bytes and the header matches
    // the marked answer.
    const std::vector<std::string> m_options = {"--placeholder", "no-data.png",
                                                "--placeholder-header", kPlaceholderHeader};
};

TEST_F(FetchPlaceholder, AreCountedApartNotSavedNotRetriedAndKeepTheOlderTile) {
    // Adding --json puts the counts on standard output, so the exact field order can be checked.
    const CFetchRunResult first = Fetch(Join(Join(kCity, m_options), {"--json"}));
    EXPECT_EQ(first.nExitCode, 0) << first.strErr;
    // 36 saved plus 2 placeholders account for every tile, and none of them counts as failed.
    EXPECT_NE(first.strOut.find("\"saved\":36,\"failed\":0,\"skipped\":0,\"placeholders\":2,"),
              std::string::npos)
        << first.strOut;
    EXPECT_FALSE(fs::exists(Tile(3370, 1549)));
    EXPECT_FALSE(fs::exists(Tile(3371, 1549)));
    EXPECT_EQ(FilesUnder(m_save / "tiles", ".png"), 36u);
    // Each tile was requested once, which shows that a placeholder is not retried the way a failed
    // tile would be.
    EXPECT_EQ(m_server.Requests().size(), kCityTiles) << "a placeholder is not asked for again";
    EXPECT_FALSE(fs::exists(m_save / "failed-tiles.tsv"));

    // Tiles saved before the server lost them stay as they were.
    const std::string older = CTileServer::TilePng(3370, 1549, 12);
    // Both spots get a real tile so the second run can show that a placeholder does not overwrite
    // it.
    WriteFile(Tile(3370, 1549), older);
    WriteFile(Tile(3371, 1549), older);
    const CFetchRunResult again = Fetch(Join(kCity, m_options));
    EXPECT_EQ(again.nExitCode, 0) << again.strErr;
    EXPECT_NE(again.strErr.find("36 saved, 0 failed, 0 skipped, 2 placeholders."),
              std::string::npos)
        << again.strErr;
    // Besides the counts, the summary gives a separate line about the placeholders it did not
    // save.
    EXPECT_NE(again.strErr.find("2 placeholders were not saved"), std::string::npos)
        << again.strErr;
    EXPECT_EQ(ReadFile(Tile(3370, 1549)), older);
    EXPECT_EQ(ReadFile(Tile(3371, 1549)), older);
    // Gathers every non-PNG entry in the tile's folder, which is where a temporary file left by a
    // discarded placeholder would appear.
    const std::vector<fs::path> leftovers = [&] {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(Tile(3370, 1549).parent_path())) {
            if (entry.path().extension() != ".png") {
                files.push_back(entry.path());
            }
        }
        return files;
    }();
    EXPECT_TRUE(leftovers.empty()) << "no temporary file of a placeholder is left";

    // Without the options, the answers are tiles as before.
    const CFetchRunResult plain = Fetch(kCity);
    EXPECT_EQ(plain.nExitCode, 0) << plain.strErr;
    EXPECT_EQ(ReadFile(Tile(3370, 1549)), CTileServer::PlaceholderPng());
    EXPECT_EQ(plain.strErr.find("placeholder"), std::string::npos) << plain.strErr;
}

TEST_F(FetchPlaceholder, TheSettingsFileNamesThemForTheWindowAndTheCommand) {
    // Files takes several names separated by '|', and one unreadable name refuses the whole run.
    WriteFile(m_dir / "DownLoadCfg.ini",
              "[Placeholders]\nFiles=missing.png|no-data.png\nHeader=X-Tile-Status: empty\n");
    const CFetchRunResult refused = Fetch(Join(kCity, {"--settings", "DownLoadCfg.ini"}));
    EXPECT_EQ(refused.nExitCode, 2);
    EXPECT_NE(refused.strErr.find("[Placeholders] Files: missing.png: cannot be read"),
              std::string::npos)
        << refused.strErr;

    // The same settings with only the readable file now count both placeholders, as the
    // command-line options did.
    WriteFile(m_dir / "DownLoadCfg.ini",
              "[Placeholders]\nFiles=no-data.png\nHeader=X-Tile-Status: empty\n");
    const CFetchRunResult run = Fetch(Join(kCity, {"--settings", "DownLoadCfg.ini", "--json"}));
    EXPECT_EQ(run.nExitCode, 0) << run.strErr;
    EXPECT_NE(run.strOut.find("\"placeholders\":2,"), std::string::npos) << run.strOut;
}

// Each bad option must end with exit code 2 and its message before any tile is requested.
TEST_F(FetchPlaceholder, ABadOptionIsRefusedBeforeAnythingIsFetched) {
    const struct {
        std::vector<std::string> args;
        const char* szMessage;
    } cases[] = {
        {{"--placeholder", "none.png"}, "--placeholder: none.png: cannot be read"},
        {{"--placeholder-header", "no colon"}, "--placeholder-header \"no colon\""},
    };
    for (const auto& c : cases) {
        const CFetchRunResult refused = Fetch(Join(kCity, c.args));
        EXPECT_EQ(refused.nExitCode, 2) << c.szMessage;
        EXPECT_NE(refused.strErr.find(c.szMessage), std::string::npos) << refused.strErr;
    }
    // No case reached the server.
    EXPECT_TRUE(m_server.Requests().empty());
}

}  // namespace

namespace {

// Tiles of one colour: kept by default, left out and counted with --blank skip, and counted by
// verify --blank among the saved ones.
TEST_F(FetchPlaceholder, BlankTilesAreKeptUnlessSkippedAndVerifyCountsThem) {
    // Removes the two placeholder faults from SetUp, so only the three blank tiles differ from
    // normal ones.
    m_server.ClearFaults();
    for (int x : {3372, 3373, 3374}) {
        m_server.SetFault(x, 1553, 12, ETileFault::Uniform);
    }
    const CFetchRunResult skipped = Fetch(Join(kCity, {"--blank", "skip", "--json"}));
    EXPECT_EQ(skipped.nExitCode, 0) << skipped.strErr;
    // 35 saved plus 3 blank make up the same city, and blank tiles are counted apart from skipped
    // ones.
    EXPECT_NE(skipped.strOut.find("\"saved\":35,\"failed\":0,\"skipped\":0,\"blank\":3,"),
              std::string::npos)
        << skipped.strOut;
    EXPECT_FALSE(fs::exists(Tile(3372, 1553)));
    EXPECT_EQ(FilesUnder(m_save / "tiles", ".png"), 35u);

    const CFetchRunResult kept = Fetch(kCity);
    EXPECT_EQ(kept.nExitCode, 0) << kept.strErr;
    EXPECT_EQ(ReadFile(Tile(3372, 1553)), CTileServer::UniformPng());
    // verify reports blank tiles but still exits with 0, because a blank tile is not an error.
    const CFetchRunResult counted = RunFetch(m_dir, {"verify", m_save.string(), "--blank"});
    EXPECT_EQ(counted.nExitCode, 0) << "a blank tile is a sound tile: " << counted.strOut;
    EXPECT_NE(counted.strOut.find("3 tiles are all one colour (blank)."), std::string::npos)
        << counted.strOut;
    // --blank accepts only keep or skip, so drop is refused.
    const CFetchRunResult refused = Fetch(Join(kCity, {"--blank", "drop"}));
    EXPECT_EQ(refused.nExitCode, 2);
    EXPECT_NE(refused.strErr.find("--blank drop: give keep or skip"), std::string::npos);
}

}  // namespace
