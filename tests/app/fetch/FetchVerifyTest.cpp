// orvelle-fetch verify against folders the download wrote and then lost tiles, and against packs
// with a damaged structure; the tile list it writes completes the folder in one more run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FetchProcess.h"
#include "engine/folder/SaveFolderLayout.h"
#include "export/PmtilesFormat.h"
#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

namespace {

namespace fs = std::filesystem;
using test_files::ReadFile;
using test_files::WriteFile;

// "level":5,... as the JSON has it for one level.
std::string LevelJson(int nLevel, int nPlanned, int nPresent, int nMissing, int nUnsound,
                      int nPlaceholders, int nOutside) {
    // No tile of the demo server is of one colour.
    return "{\"level\":" + std::to_string(nLevel) + ",\"zoom\":" + std::to_string(17 - nLevel) +
           ",\"planned\":" + std::to_string(nPlanned) + ",\"present\":" + std::to_string(nPresent) +
           ",\"missing\":" + std::to_string(nMissing) + ",\"unsound\":" + std::to_string(nUnsound) +
           ",\"placeholders\":" + std::to_string(nPlaceholders) + ",\"blank\":0" +
           ",\"outside\":" + std::to_string(nOutside) + "}";
}

// Verify puts "verify" and the source path ahead of the caller's arguments, so the source is
// always the first operand; args is taken by value, so the insert leaves the caller's vector as it
// was.
class FetchVerify : public CServedFetchTest {
protected:
    CFetchRunResult Verify(const fs::path& source, std::vector<std::string> args) {
        args.insert(args.begin(), {"verify", source.string()});
        return RunFetch(m_dir, args);
    }

    // Levels count the other way from zooms (zoom = 17 - level, as LevelJson writes it), so
    // Tile(3370, 1551, 5) is the zoom-12 tile at column 3370, row 1551.
    fs::path Tile(int x, int y, int nLevel) const {
        return TileFile(m_save, CTileIndex{x, y, nLevel});
    }
};

// Faults are planted level by level: level 5 (5 x 5 = 25 planned) loses two tiles and gets one
// unsound, level 6 (3 x 3 = 9) gets one unsound tile and one placeholder, and level 7 (2 x 2 = 4)
// gains one tile outside the request.
TEST_F(FetchVerify, CountsEachFaultPerLevelAndItsListCompletesTheFolder) {
    ASSERT_EQ(Fetch(kCity).nExitCode, 0);
    fs::remove(Tile(3370, 1551, 5));
    fs::remove(Tile(3370, 1552, 5));
    // An HTML body in place of a PNG: the file is present but is not an image.
    WriteFile(Tile(3371, 1549, 5), "<html>Over quota</html>");
    // Cut to 100 bytes, the tile is no longer a whole image, so it counts as unsound.
    fs::resize_file(Tile(1685, 774, 6), 100);
    // The server's tile for 0/0/0 serves as the no-data image; once a tile holds the same bytes,
    // --placeholder makes verify count that tile as a placeholder.
    const std::string placeholder = CTileServer::TilePng(0, 0, 0);
    WriteFile(m_dir / "no-data.png", placeholder);
    WriteFile(Tile(1686, 775, 6), placeholder);
    // A real image at column 0, row 0 of level 7 lies outside the city's request, so it is counted
    // as outside.
    fs::create_directories(Tile(0, 0, 7).parent_path());
    fs::copy_file(Tile(843, 388, 7), Tile(0, 0, 7));

    const std::vector<std::string> request =
        Join(kCity, {"--placeholder", "no-data.png", "--json"});
    const CFetchRunResult checked =
        Verify(m_save, Join(request, {"--missing", "m.tsv", "--gaps", "gaps.geojson"}));
    // Exit code 1 means the check ran and found faults.
    EXPECT_EQ(checked.nExitCode, 1) << checked.strErr;
    // Level 5: 25 planned, 25 - 2 = 23 present, 2 missing, 1 unsound. Level 6: all 9 present, 1
    // unsound, 1 placeholder. Level 7: the 4 planned tiles plus the copy, which is counted only
    // under outside.
    EXPECT_NE(checked.strOut.find("\"levels\":[" + LevelJson(5, 25, 23, 2, 1, 0, 0) + "," +
                                  LevelJson(6, 9, 9, 0, 1, 1, 0) + "," +
                                  LevelJson(7, 4, 4, 0, 0, 0, 1) + "]"),
              std::string::npos)
        << checked.strOut;
    const std::string list = ReadFile(m_dir / "m.tsv");
    // rfind at position 0 checks that the list starts with its header row.
    EXPECT_EQ(list.rfind("level\tx\ty\turl\treason\n", 0), 0u) << list;
    // The header plus five tiles to fetch again: 2 missing, 2 unsound and 1 placeholder; the
    // outside tile is not listed.
    EXPECT_EQ(LinesOf(list), 6u) << list;
    // The url column stays empty between the two tabs.
    EXPECT_NE(list.find("5\t3370\t1551\t\tmissing\n"), std::string::npos) << list;
    EXPECT_NE(list.find("6\t1686\t775\t\tplaceholder\n"), std::string::npos) << list;
    // The two missing tiles of one column are one rectangle.
    const std::string gaps = ReadFile(m_dir / "gaps.geojson");
    // Level 5 is written as zoom 12 (17 - 5), and rows 1551 and 1552 of column 3370 join into one
    // rectangle of 2 tiles.
    EXPECT_NE(gaps.find("\"level\":5,\"zoom\":12,\"x\":[3370,3370],\"y\":[1551,1552],\"tiles\":2"),
              std::string::npos)
        << gaps;
    // Level 6 has unsound and placeholder tiles but none missing, so no gap is drawn for it.
    EXPECT_EQ(gaps.find("\"level\":6"), std::string::npos) << "only missing tiles are outlined";

    // Cleared so that the count below covers only the completing run.
    m_server.ClearRequests();
    const CFetchRunResult completed = Fetch({"--tiles-from", "m.tsv"});
    EXPECT_EQ(completed.nExitCode, 0) << completed.strErr;
    // One request for each of the five tiles in m.tsv, and none for the tiles already sound.
    EXPECT_EQ(m_server.Requests().size(), 5u);
    const CFetchRunResult again = Verify(m_save, request);
    // The extra tile at level 7 is still reported, yet the exit code is 0.
    EXPECT_EQ(again.nExitCode, 0) << again.strOut;
    EXPECT_NE(again.strOut.find(LevelJson(7, 4, 4, 0, 0, 0, 1)), std::string::npos)
        << "a tile outside the request is told, not a fault: " << again.strOut;
}

// With no area or levels, nothing is planned (planned is 0), and each tile found on disk is read
// and judged.
TEST_F(FetchVerify, WithoutARequestEveryTileFoundIsChecked) {
    ASSERT_EQ(Fetch(kCity).nExitCode, 0);
    const CFetchRunResult sound = Verify(m_save, {});
    EXPECT_EQ(sound.nExitCode, 0) << sound.strErr;
    EXPECT_NE(sound.strOut.find("Every tile is a whole image."), std::string::npos) << sound.strOut;
    // Cutting one level-7 tile to 50 bytes makes that level show 0 planned, 4 present, 1 unsound.
    fs::resize_file(Tile(842, 387, 7), 50);
    const CFetchRunResult cut = Verify(m_save, {"--json"});
    EXPECT_EQ(cut.nExitCode, 1);
    EXPECT_NE(cut.strOut.find(LevelJson(7, 0, 4, 0, 1, 0, 0)), std::string::npos) << cut.strOut;
    // --quick reads no file: it finds only what is missing.
    const CFetchRunResult quick = Verify(m_save, Join(kCity, {"--quick", "--json"}));
    EXPECT_EQ(quick.nExitCode, 0) << quick.strOut;
    EXPECT_NE(quick.strOut.find(LevelJson(7, 4, 4, 0, 0, 0, 0)), std::string::npos) << quick.strOut;
}

// Each pack is checked sound first; the truncated MBTiles and the rewritten PMTiles root directory
// then each fail in their own way.
TEST_F(FetchVerify, FindsATruncatedMbtilesAndAnAlteredPmtilesDirectory) {
    ASSERT_EQ(Fetch(kCity).nExitCode, 0);
    for (const char* szPack : {"city.mbtiles", "city.pmtiles", "city.gpkg"}) {
        ASSERT_EQ(RunFetch(m_dir, {"pack", m_save.string(), szPack}).nExitCode, 0);
        const CFetchRunResult sound = Verify(m_dir / szPack, Join(kCity, {"--json"}));
        EXPECT_EQ(sound.nExitCode, 0) << szPack << sound.strOut << sound.strErr;
        // All 25 level-5 tiles reach each pack.
        EXPECT_NE(sound.strOut.find(LevelJson(5, 25, 25, 0, 0, 0, 0)), std::string::npos)
            << szPack << sound.strOut;
    }

    const fs::path truncated = m_dir / "city.mbtiles";
    // Half of the SQLite file is cut off, which the integrity check reports.
    fs::resize_file(truncated, fs::file_size(truncated) / 2);
    const CFetchRunResult cut = Verify(truncated, {});
    EXPECT_EQ(cut.nExitCode, 1);
    EXPECT_NE(cut.strOut.find("integrity check"), std::string::npos) << cut.strOut;

    // One run of the root directory made a tile longer: the header's count no longer holds.
    const fs::path altered = m_dir / "city.pmtiles";
    std::string bytes = ReadFile(altered);
    const std::optional<CPmtilesHeader> header = DecodePmtilesHeader(bytes);
    ASSERT_TRUE(header);
    std::optional<std::vector<CPmtilesEntry>> root = DecodePmtilesDirectory(
        std::string_view(bytes).substr(header->nRootOffset, header->nRootLength),
        header->eInternalCompression);
    // At least four root entries are required so that entry 2 exists and can be altered.
    ASSERT_TRUE(root && root->size() > 3);
    (*root)[2].nRunLength += 1;
    // Stored as the pack stores it; what follows the root moves with its new length.
    const std::string stored =
        CompressPmtilesPart(EncodePmtilesDirectory(*root), header->eInternalCompression);
    // The root stays at its old offset and only its length changes; the encoded header must fill
    // the bytes up to that offset.
    CPmtilesHeader moved = *header;
    moved.nRootLength = stored.size();
    const uint64_t nAfterRoot = header->nRootOffset + header->nRootLength;
    // Each later offset keeps its distance from the end of the root. For example, a root at 127 of
    // 100 bytes ends at 227; with a 110-byte new root, an offset of 227 becomes 227 - 227 + 127 +
    // 110 = 237.
    const auto shift = [&](uint64_t& nOffset) {
        nOffset = nOffset - nAfterRoot + moved.nRootOffset + stored.size();
    };
    shift(moved.nMetadataOffset);
    shift(moved.nLeavesOffset);
    shift(moved.nDataOffset);
    // Header, new root, then every byte after the old root unchanged; this relies on metadata,
    // leaves and data all lying after the root.
    bytes = EncodePmtilesHeader(moved) + stored + bytes.substr(nAfterRoot);
    WriteFile(altered, bytes);
    const CFetchRunResult changed = Verify(altered, {});
    EXPECT_EQ(changed.nExitCode, 1);
    // The longer run makes the directories address one more tile than the header's 38.
    EXPECT_NE(changed.strOut.find("the header counts 38 addressed tiles, the directories 39"),
              std::string::npos)
        << changed.strOut;
}

// Exit code 2 is kept for input that cannot be checked, apart from 1 for a check that found
// faults.
TEST_F(FetchVerify, RefusesWhatItCannotCheckWithExitCodeTwo) {
    WriteFile(m_dir / "notes.txt", "my notes");
    const struct {
        std::vector<std::string> args;
        const char* szMessage;
    } cases[] = {
        {{"verify", "nowhere"}, "there is no folder or file nowhere"},
        {{"verify", "notes.txt"}, "is not a save folder, MBTiles, GeoPackage or PMTiles file"},
        {{"verify", ".", "--placeholder", "none.png"}, "--placeholder: none.png: cannot be read"},
        {Join({"verify", ".", "--min-level", "9"},
              {"--max-level", "3", "--west", "1", "--north", "2", "--east", "3", "--south", "1"}),
         "Invalid zoom range!"},
    };
    // Cases: a path that does not exist, a file of no known kind, an unreadable placeholder image,
    // and a minimum level 9 above a maximum level 3.
    for (const auto& c : cases) {
        const CFetchRunResult refused = RunFetch(m_dir, c.args);
        EXPECT_EQ(refused.nExitCode, 2) << c.szMessage;
        EXPECT_NE(refused.strErr.find(c.szMessage), std::string::npos) << refused.strErr;
    }
    const CFetchRunResult json = RunFetch(m_dir, {"verify", "nowhere", "--json"});
    // With --json even a refusal goes to standard output, as an object that starts with "error".
    EXPECT_EQ(json.strOut.rfind("{\"error\":", 0), 0u) << json.strOut;
}

}  // namespace
