/*
 * Checks the offline viewer that WriteViewerPage leaves in a save folder: the page, its script, a
 * copy of the Leaflet files with their licence, and the list of runs in runs.tsv. Each test writes
 * through the fixture, which returns the failure reason (empty on success), and reads the list
 * back through ParseViewerRuns, so writer and parser are tested together. Later tests show that
 * runs pile up without duplicates, that a failed write changes nothing already there, and that
 * list lines which do not parse cleanly are dropped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "export/ViewerPage.h"
#include "tests/common/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using export_test::TileFile;
using test_files::EntriesOf;
using test_files::ReadFile;
using test_files::WriteFile;

// Fields in order: north, west, south, east, finest level, coarsest level, as the JSON check on
// the page confirms; kCoast covers a single level.
const CViewerRun kCity{40.1, 116.2, 39.8, 116.6, 5, 7};
const CViewerRun kCoast{31.4, 121.3, 31.1, 121.7, 6, 6};

// Relative paths of every regular file below the folder, sorted so the result does not depend on
// the order of directory iteration.
std::vector<std::string> FilesUnder(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            names.push_back(fs::relative(entry.path(), folder).string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ViewerPage : public test_files::CTempWorkingDirTest {
protected:
    void SetUp() override { fs::create_directory(m_save); }

    std::string Write(const std::optional<CViewerRun>& run) {
        return WriteViewerPage(m_save, run).Reason();
    }

    // The list is read from disk, so equality here checks both what was written and how it parses
    // back.
    std::vector<CViewerRun> ListedRuns() const {
        return ParseViewerRuns(ReadFile(m_save / "viewer" / "runs.tsv"));
    }

    const fs::path m_save = m_dir / "save";
};

TEST_F(ViewerPage, WritesThePageAndItsOwnFilesWithTheMapLibraryAndItsLicence) {
    ASSERT_EQ(Write(kCity), "");
    // Kept in sorted order to match FilesUnder; a new file added out of order fails the
    // comparison.
    const std::vector<std::string> expected = {
        "index.html",
        "viewer/leaflet/LICENSE",
        "viewer/leaflet/images/layers-2x.png",
        "viewer/leaflet/images/layers.png",
        "viewer/leaflet/images/marker-icon-2x.png",
        "viewer/leaflet/images/marker-icon.png",
        "viewer/leaflet/images/marker-shadow.png",
        "viewer/leaflet/leaflet.css",
        "viewer/leaflet/leaflet.js",
        "viewer/runs.tsv",
        "viewer/viewer.js",
    };
    EXPECT_EQ(FilesUnder(m_save), expected) << "nothing else, no temporary file";
    EXPECT_EQ(ReadFile(m_save / "viewer/leaflet/leaflet.js"),
              ReadFile(ORVELLE_LEAFLET_DIR "/leaflet.js"));
    EXPECT_EQ(ReadFile(m_save / "viewer/leaflet/LICENSE"), ReadFile(ORVELLE_LEAFLET_LICENSE));

    // Everything the page loads is relative to it, so the folder works anywhere, offline.
    const std::string html = ReadFile(m_save / "index.html");
    EXPECT_EQ(html, ViewerPageHtml({kCity}));
    EXPECT_NE(html.find("src=\"viewer/leaflet/leaflet.js\""), std::string::npos);
    EXPECT_NE(html.find("src=\"viewer/viewer.js\""), std::string::npos);
    // No scheme separator anywhere, so the page holds no absolute URL that would need a network.
    EXPECT_EQ(html.find("://"), std::string::npos);
    EXPECT_NE(html.find(R"("north": 40.1, "west": 116.2, "south": 39.8, "east": 116.6, )"
                        R"("finestLevel": 5, "coarsestLevel": 7)"),
              std::string::npos)
        << html;
    EXPECT_EQ(ListedRuns(), std::vector<CViewerRun>{kCity});
}

TEST_F(ViewerPage, ALaterRunOverAnotherAreaKeepsTheEarlierOnOnThePage) {
    ASSERT_EQ(Write(kCity), "");
    ASSERT_EQ(Write(kCoast), "");
    // The list keeps first-write order: kCity stays first, and the repeat adds no line.
    ASSERT_EQ(Write(kCity), "") << "the same area again is listed once";
    EXPECT_EQ(ListedRuns(), (std::vector<CViewerRun>{kCity, kCoast}));
    EXPECT_EQ(ReadFile(m_save / "index.html"), ViewerPageHtml({kCity, kCoast}));
}

TEST_F(ViewerPage, WithoutARunShowsTheTilesOnDisk) {
    // With no run given and no tiles yet, the reason names the tiles folder and no page is
    // written.
    EXPECT_EQ(Write(std::nullopt),
              "There are no tiles to show under " + m_save.string() + "/tiles");
    EXPECT_FALSE(fs::exists(m_save / "index.html"));

    // Two tiles of level 7 (zoom 10) and one of level 6 inside them, from an earlier download.
    for (const CTileIndex& t :
         {CTileIndex{842, 387, 7}, CTileIndex{843, 388, 7}, CTileIndex{1685, 775, 6}}) {
        fs::create_directories(TileFile(m_save, t).parent_path());
        WriteFile(TileFile(m_save, t), "tile");
    }
    ASSERT_EQ(Write(std::nullopt), "");
    const std::vector<CViewerRun> runs = ListedRuns();
    ASSERT_EQ(runs.size(), 1u);
    // Tile edges at zoom 10, 1024 tiles a side: west(842) = 842/1024*360-180 = 116.015625; north
    // inverts Web Mercator. The east and south edges use 844 and 389, one past the last tile.
    const auto west = [](int x) { return x / 1024.0 * 360.0 - 180.0; };
    const auto north = [](int y) {
        return std::atan(std::sinh(M_PI * (1 - y / 512.0))) * 180.0 / M_PI;
    };
    EXPECT_NEAR(runs[0].dWest, west(842), 1e-9);
    EXPECT_NEAR(runs[0].dEast, west(844), 1e-9);
    EXPECT_NEAR(runs[0].dNorth, north(387), 1e-9);
    EXPECT_NEAR(runs[0].dSouth, north(389), 1e-9);
    EXPECT_EQ(runs[0].nFinestLevel, 6);
    EXPECT_EQ(runs[0].nCoarsestLevel, 7);
}

TEST_F(ViewerPage, AFailureIsToldAndLeavesTheEarlierPageWhole) {
    EXPECT_EQ(WriteViewerPage(m_dir / "nowhere", kCity).Reason(),
              "The save folder " + (m_dir / "nowhere").string() + " does not exist");
    // A missing save folder is reported and is not created.
    EXPECT_FALSE(fs::exists(m_dir / "nowhere"));

    ASSERT_EQ(Write(kCity), "");
    const std::string page = ReadFile(m_save / "index.html");
    // A folder where the page's script belongs: it cannot be replaced by a file.
    fs::remove(m_save / "viewer" / "viewer.js");
    fs::create_directory(m_save / "viewer" / "viewer.js");
    EXPECT_EQ(Write(kCoast), "Cannot write " + m_save.string() + "/viewer/viewer.js");
    EXPECT_EQ(ReadFile(m_save / "index.html"), page);
    EXPECT_EQ(ListedRuns(), std::vector<CViewerRun>{kCity});
    // Only the three earlier entries remain, so no temporary file is left behind.
    EXPECT_EQ(EntriesOf(m_save / "viewer"),
              (std::vector<std::string>{"leaflet", "runs.tsv", "viewer.js"}));
}

TEST(ViewerRuns, ListLinesThatDoNotReadArePassedOver) {
    // Only the first data line and the CRLF line survive; the header is skipped, and -2 and 17 are
    // the accepted level bounds, so -3 and 18 are rejected.
    const std::string text =
        "north\twest\tsouth\teast\tfinest_level\tcoarsest_level\n"
        "40.1\t116.2\t39.8\t116.6\t5\t7\n"
        "40.1\t116.2\t39.8\t116.6\t5\n"          // a field short
        "40.1\t116.2\t39.8\t116.6\t5\t7\t9\n"    // a field too many
        "40.1\t116.2\tsouth\t116.6\t5\t7\n"      // not a number
        "nan\t116.2\t39.8\t116.6\t5\t7\n"        // not finite
        "40.1\t116.2\t39.8\t116.6\t7\t5\n"       // levels the wrong way round
        "40.1\t116.2\t39.8\t116.6\t-3\t7\n"      // below the finest level
        "40.1\t116.2\t39.8\t116.6\t5\t18\n"      // above the coarsest level
        "40.1 \t116.2\t39.8\t116.6\t5\t7\n"      // trailing space
        "31.4\t121.3\t31.1\t121.7\t-2\t17\r\n";  // written on another system
    const std::vector<CViewerRun> expected = {kCity, {31.4, 121.3, 31.1, 121.7, -2, 17}};
    EXPECT_EQ(ParseViewerRuns(text), expected);
    EXPECT_EQ(ParseViewerRuns(ViewerRunsText(expected)), expected) << "written as read";
}

// An area's run keeps its outline in the list and draws it on the page as latitude, longitude;
// an outline that is not numbers is no outline, so nothing but numbers reaches the script.
TEST_F(ViewerPage, AnAreaIsOutlinedByItsShapeNotItsBox) {
    CAreaShape shape;
    // Points are longitude,latitude; the first polygon has an outer ring and a hole, the second a
    // single ring.
    shape.polygons.push_back({{{{116.2, 39.8}, {116.6, 39.8}, {116.2, 40.1}},
                               {{116.25, 39.85}, {116.3, 39.85}, {116.25, 39.9}}}});
    shape.polygons.push_back({{{{117, 39}, {117.5, 39}, {117.5, 39.5}}}});
    const CViewerRun area = ViewerRunOfArea(shape, 5, 7);
    // The box spans every ring: north 40.1 and west 116.2 come from the first polygon, south 39
    // and east 117.5 from the second.
    EXPECT_EQ(static_cast<const CGeoRect&>(area), (CGeoRect{40.1, 116.2, 39, 117.5}));
    // Stored as longitude,latitude pairs, separated by spaces within a ring, ';' between rings and
    // '|' between polygons.
    EXPECT_EQ(area.strOutline,
              "116.2,39.8 116.6,39.8 116.2,40.1;116.25,39.85 116.3,39.85 116.25,39.9|"
              "117,39 117.5,39 117.5,39.5");
    ASSERT_EQ(Write(kCity), "");
    ASSERT_EQ(Write(area), "");
    EXPECT_EQ(ListedRuns(), (std::vector<CViewerRun>{kCity, area}));
    const std::string page = ReadFile(m_save / "index.html");
    EXPECT_NE(page.find("\"outline\": [[[[39.8, 116.2], [39.8, 116.6], [40.1, 116.2]], [[39.85, "
                        "116.25], [39.85, 116.3], [39.9, 116.25]]], [[[39, 117], [39, 117.5], "
                        "[39.5, 117.5]]]]}"),
              std::string::npos)
        << page;
    // A second "outline" key is searched for after the first; kCity's run has none.
    EXPECT_EQ(page.find("\"outline\"", page.find("\"outline\"") + 1), std::string::npos)
        << "the rectangle has none";

    // An outline field holding script text fails to parse, so the whole line is rejected.
    const std::string tampered =
        "north\twest\tsouth\teast\tfinest_level\tcoarsest_level\n"
        "40.1\t116.2\t39.8\t116.6\t5\t7\t1,2 3,4];alert(1);//\n";
    EXPECT_TRUE(ParseViewerRuns(tampered).empty());
}

}  // namespace
