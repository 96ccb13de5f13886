// orvelle-fetch and the offline results of a run: the viewer page written at the end of every
// download, the MBTiles file of --mbtiles, and the pack command over an existing folder.
#include <gtest/gtest.h>
#include <sqlite3.h>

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

// Each test gets a temporary working folder and a started tile server. FetchCity adds kCity, the
// save folder and --connect-to, so every run asks only the local server.
class FetchExport : public test_files::CTempWorkingDirTest {
protected:
    void SetUp() override { ASSERT_TRUE(m_server.Start()); }

    // args is taken by value, so the caller's vector is left unchanged.
    CFetchRunResult FetchCity(std::vector<std::string> args) {
        // The test's own options come first, then the area, then the output and connection.
        args.insert(args.end(), kCity.begin(), kCity.end());
        args.insert(args.end(), {"--output", "maps", "--connect-to",
                                 "127.0.0.1:" + std::to_string(m_server.Port())});
        return RunFetch(m_dir, args);
    }

    CTileServer m_server;
};

TEST_F(FetchExport, ARunWritesTheViewerPageAndPacksTheTilesWithMbtiles) {
    const CFetchRunResult result = FetchCity({"--mbtiles", "city.mbtiles"});
    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_NE(result.strErr.find("Packed 38 tiles into city.mbtiles\n"), std::string::npos)
        << result.strErr;
    EXPECT_NE(ReadFile(m_dir / "maps" / "index.html").find("viewer/viewer.js"), std::string::npos);
    // Right after the summary: where the page is, absolute, so it can be pasted into a browser.
    const std::string hint =
        "Open " + (m_dir / "maps" / "index.html").string() + " in a browser to see the map\n";
    // The browser hint must follow the summary line directly.
    EXPECT_NE(result.strErr.find(" 0 skipped.\n" + hint), std::string::npos) << result.strErr;
    EXPECT_EQ(result.strOut, "") << "results only, and none were asked for";
    // One row per run: the area, then levels in the order the header names, finest 5 and coarsest
    // 7.
    EXPECT_EQ(ReadFile(m_dir / "maps" / "viewer" / "runs.tsv"),
              "north\twest\tsouth\teast\tfinest_level\tcoarsest_level\n"
              "40.1\t116.2\t39.8\t116.6\t5\t7\n");
    // One row per tile of kCity.
    EXPECT_EQ(QueryOne(m_dir / "city.mbtiles", "SELECT count(*) FROM tiles"), "38");
    // Level 7, column 843, row 388 is zoom 10, TMS row 1023 - 388.
    EXPECT_EQ(QueryOne(m_dir / "city.mbtiles",
                       "SELECT tile_data FROM tiles WHERE zoom_level = 10 AND tile_column = 843"
                       " AND tile_row = 635"),
              CTileServer::TilePng(843, 388, 10));
}

// --mbtiles chooses the format by the name's extension, as pack does: a .pmtiles or .gpkg name
// never holds an MBTiles file.
TEST_F(FetchExport, MbtilesFollowsTheExtensionOfItsFileAsPackDoes) {
    const CFetchRunResult pmtiles = FetchCity({"--mbtiles", "city.pmtiles"});
    ASSERT_EQ(pmtiles.nExitCode, 0) << pmtiles.strErr;
    // A PMTiles file begins with the text "PMTiles".
    EXPECT_EQ(ReadFile(m_dir / "city.pmtiles").substr(0, 7), "PMTiles");
    // The upper-case extension still picks GeoPackage. --skip-saved reuses the tiles already saved
    // by the first run.
    const CFetchRunResult gpkg = FetchCity({"--mbtiles", "city.GPKG", "--skip-saved"});
    ASSERT_EQ(gpkg.nExitCode, 0) << gpkg.strErr;
    EXPECT_EQ(QueryOne(m_dir / "city.GPKG", "SELECT count(*) FROM gpkg_contents"), "1");
    // An existing file of another kind is refused before anything is fetched.
    WriteFile(m_dir / "notes.pmtiles", "my notes");
    // A different -o keeps the refused run from touching maps. The existing file must come out
    // byte for byte unchanged.
    const CFetchRunResult refused = FetchCity({"--mbtiles", "notes.pmtiles", "-o", "other"});
    EXPECT_EQ(refused.nExitCode, 2);
    EXPECT_NE(refused.strErr.find("exists and is not a PMTiles file"), std::string::npos)
        << refused.strErr;
    EXPECT_EQ(ReadFile(m_dir / "notes.pmtiles"), "my notes");
}

TEST_F(FetchExport, PackWritesTheFileOfAnEarlierDownloadWithoutTheNetwork) {
    ASSERT_EQ(FetchCity({}).nExitCode, 0);
    // A run without --mbtiles writes no MBTiles file.
    EXPECT_FALSE(fs::exists(m_dir / "city.mbtiles"));
    m_server.ClearRequests();

    const CFetchRunResult pack = RunFetch(m_dir, {"pack", "maps", "city.mbtiles"});
    EXPECT_EQ(pack.nExitCode, 0) << pack.strErr;
    EXPECT_EQ(pack.strErr, "Packed 38 tiles into city.mbtiles\n");
    EXPECT_EQ(QueryOne(m_dir / "city.mbtiles", "SELECT count(*) FROM tiles"), "38");
    // The finest level here, 5, is zoom 12, as the failed list lines in FetchCommandTest show.
    EXPECT_EQ(QueryOne(m_dir / "city.mbtiles", "SELECT value FROM metadata WHERE name = 'maxzoom'"),
              "12");
    // Packing reads only the save folder.
    EXPECT_TRUE(m_server.Requests().empty());

    // The file's texts from the command line; an append keeps what it is not given.
    const CFetchRunResult named =
        RunFetch(m_dir, {"pack", "--name", "Old town", "--description", "Streets, 2026",
                         "--attribution", "Survey office", "maps", "named.mbtiles"});
    ASSERT_EQ(named.nExitCode, 0) << named.strErr;
    // The append gives only a new description; name and attribution must survive from the first
    // pack.
    const CFetchRunResult appended = RunFetch(
        m_dir, {"pack", "--append", "named.mbtiles", "--description", "Streets, 2027", "maps"});
    ASSERT_EQ(appended.nExitCode, 0) << appended.strErr;
    // Ordering by name makes the concatenation deterministic.
    EXPECT_EQ(QueryOne(m_dir / "named.mbtiles",
                       "SELECT group_concat(name || '=' || value, ';') FROM (SELECT * FROM "
                       "metadata WHERE name IN ('name', 'description', 'attribution') ORDER BY "
                       "name)"),
              "attribution=Survey office;description=Streets, 2027;name=Old town");
}

// Each refusal gives exit code 2 with its message, before any download, and writes nothing.
TEST_F(FetchExport, BadTargetsAndFoldersAreRefusedWithExitCode2) {
    // The only entry allowed to remain, with its content unchanged, after each refused case.
    WriteFile(m_dir / "notes.txt", "my notes\n");
    static const struct {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } kCases[] = {
        {"pack without a file",
         {"pack", "maps"},
         "give one or more save folders, then the MBTiles file"},
        {"pack into an empty name",
         {"pack", "maps", ""},
         "The MBTiles file name is empty; give the file to write\n"},
        {"pack of a missing folder",
         {"pack", "maps", "out.mbtiles"},
         "The save folder maps does not exist\n"},
        {"pack over a file that is not one",
         {"pack", ".", "notes.txt"},
         "The file notes.txt exists and is not an MBTiles file; it was left as it is\n"},
        {"a run into a file that is not one",
         {"--mbtiles", "notes.txt", "--west", "116.2", "--north", "40.1", "--east", "116.6",
          "--south", "39.8", "--min-level", "7", "--max-level", "7", "-o", "maps"},
         "The file notes.txt exists and is not an MBTiles file; it was left as it is\n"},
        {"pack with an unknown format",
         {"pack", "--format", "tiff", "maps", "out.tiff"},
         "pack --format: unknown format 'tiff'; give mbtiles, gpkg or pmtiles\n"},
        {"pack --append onto a GeoPackage",
         {"pack", "--append", "all.gpkg", "maps"},
         "--append adds to MBTiles files only; a GeoPackage file is written whole: pack every "
         "folder into it again\n"},
        {"pack over a file that is not a GeoPackage",
         {"pack", "--format", "gpkg", ".", "notes.txt"},
         "The file notes.txt exists and is not a GeoPackage file; it was left as it is\n"},
        {"pack with an empty name",
         {"pack", "--name", "", "maps", "out.mbtiles"},
         "pack --name: the text is empty; give the text or leave the option out\n"},
        {"pack with an attribution that is not UTF-8",
         {"pack", "--attribution", "caf\xe9", "maps", "out.mbtiles"},
         "pack --attribution: the text is not valid UTF-8\n"},
        {"a run into a missing folder",
         {"--mbtiles", "none/out.mbtiles", "--west", "116.2", "--north", "40.1", "--east", "116.6",
          "--south", "39.8", "--min-level", "7", "--max-level", "7", "-o", "maps"},
         "The folder of the MBTiles file none/out.mbtiles does not exist\n"},
    };
    for (const auto& c : kCases) {
        const CFetchRunResult result = RunFetch(m_dir, c.args);
        EXPECT_EQ(result.nExitCode, 2) << c.name;
        EXPECT_NE(result.strErr.find(c.message), std::string::npos)
            << c.name << ": " << result.strErr;
        EXPECT_EQ(test_files::EntriesOf(m_dir), std::vector<std::string>{"notes.txt"}) << c.name;
        EXPECT_EQ(ReadFile(m_dir / "notes.txt"), "my notes\n") << c.name;
    }
    EXPECT_TRUE(m_server.Requests().empty());
}

// With as many tiles of one format as of another, neither is "most of them".
TEST_F(FetchExport, APackOfAsManyJpegAsPngTilesSaysSo) {
    // All four files end in .png, so the "2 jpg, 2 png" count in the message comes from their
    // bytes, not their names.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";
    const std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + "rest of a picture";
    // Two columns with two rows each, laid out the way a save folder stores its tiles.
    fs::create_directories(m_dir / "mixed" / "tiles" / "7" / "0" / "843" / "0");
    fs::create_directories(m_dir / "mixed" / "tiles" / "7" / "0" / "844" / "0");
    WriteFile(m_dir / "mixed" / "tiles" / "7" / "0" / "843" / "0" / "388.png", png);
    WriteFile(m_dir / "mixed" / "tiles" / "7" / "0" / "843" / "0" / "389.png", jpeg);
    WriteFile(m_dir / "mixed" / "tiles" / "7" / "0" / "844" / "0" / "388.png", png);
    WriteFile(m_dir / "mixed" / "tiles" / "7" / "0" / "844" / "0" / "389.png", jpeg);
    const CFetchRunResult pack = RunFetch(m_dir, {"pack", "mixed", "mixed.mbtiles"});
    EXPECT_EQ(pack.nExitCode, 0) << pack.strErr;
    EXPECT_NE(
        pack.strErr.find("The tiles mix image formats (2 jpg, 2 png); the file's format says "),
        std::string::npos)
        << pack.strErr;
    EXPECT_NE(pack.strErr.find("; jpg and png have 2 tiles each; a reader may not show the others"),
              std::string::npos)
        << pack.strErr;
    // A tie must not be reported as a majority.
    EXPECT_EQ(pack.strErr.find("which most of them are"), std::string::npos) << pack.strErr;
}

}  // namespace
