// orvelle-fetch over an area file against the local tile server: an L made of two rectangles
// fetches exactly the tiles the two rectangles' runs fetch together, with the dry run, shards,
// skipping, the failed list and the MBTiles bounds; a refused file asks for nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "FetchProcess.h"
#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

namespace {

namespace fs = std::filesystem;
using test_files::ReadFile;
using test_files::WriteFile;

const std::vector<std::string> kLevels = {"--min-level", "4", "--max-level", "7"};
const std::vector<std::string> kRectangleA = {"--west", "116.2", "--north", "40.1",
                                              "--east", "116.6", "--south", "39.8"};
const std::vector<std::string> kRectangleB = {"--west", "116.2",  "--north", "40.6",
                                              "--east", "116.35", "--south", "40.1"};
// A and B joined along their common edge.
const char* const kLShape =
    R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},
  "geometry":{"type":"Polygon","coordinates":[[[116.2,39.8],[116.6,39.8],[116.6,40.1],
  [116.35,40.1],[116.35,40.6],[116.2,40.6],[116.2,39.8]]]}}]})";

std::set<std::string> TileNames(const fs::path& save) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(save / "tiles", ec)) {
        if (entry.is_regular_file()) {
            names.insert(fs::relative(entry.path(), save).string());
        }
    }
    return names;
}

class FetchAreaTest : public CServedFetchTest {
protected:
    void SetUp() override {
        CServedFetchTest::SetUp();
        WriteFile(m_area, kLShape);
    }

    // Over the levels of every run here.
    CFetchRunResult Fetch(const fs::path& save, const std::vector<std::string>& args) {
        return CServedFetchTest::Fetch(save, Join(kLevels, args));
    }

    // The tiles of the L as the rectangle runs fetch them.
    std::set<std::string> RectangleTiles() {
        const fs::path reference = m_dir / "reference";
        EXPECT_EQ(Fetch(reference, kRectangleA).nExitCode, 0);
        EXPECT_EQ(Fetch(reference, kRectangleB).nExitCode, 0);
        m_server.ClearRequests();
        return TileNames(reference);
    }

    const fs::path m_area = m_dir / "district.geojson";
};

TEST_F(FetchAreaTest, AnAreaFetchesExactlyItsTilesOnceEachAndCountsThemAlike) {
    const std::set<std::string> expected = RectangleTiles();
    ASSERT_GT(expected.size(), 20u);

    const CFetchRunResult dry = Fetch(m_save, {"--area", m_area.string(), "--dry-run"});
    ASSERT_EQ(dry.nExitCode, 0) << dry.strErr;
    EXPECT_NE(dry.strOut.find("total: " + std::to_string(expected.size()) + " tiles"),
              std::string::npos)
        << dry.strOut;
    EXPECT_TRUE(m_server.Requests().empty());

    const CFetchRunResult run =
        Fetch(m_save, {"--area", m_area.string(), "--json", "--mbtiles", "district.mbtiles"});
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    EXPECT_EQ(TileNames(m_save), expected);
    EXPECT_EQ(m_server.Requests().size(), expected.size());
    EXPECT_NE(run.strOut.find("\"total\":" + std::to_string(expected.size())), std::string::npos)
        << run.strOut;
    // The pack's bounds are the shape's box (116.2, 39.8, 116.6, 40.6) moved out onto the tile
    // grid of zoom 13, the finest: west, south, east, north.
    EXPECT_EQ(
        QueryOne(m_dir / "district.mbtiles", "SELECT value FROM metadata WHERE name = 'bounds'"),
        "116.19140625,39.77476948529547,116.630859375,40.613952441166596");

    m_server.ClearRequests();
    const CFetchRunResult again =
        Fetch(m_save, {"--area", m_area.string(), "--skip-saved", "--json"});
    EXPECT_EQ(again.nExitCode, 0) << again.strErr;
    EXPECT_NE(again.strOut.find("\"skipped\":" + std::to_string(expected.size())),
              std::string::npos)
        << again.strOut;
    EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(FetchAreaTest, ShardsOfAnAreaTogetherFetchItOnce) {
    const std::set<std::string> expected = RectangleTiles();
    size_t nDryTotal = 0;
    for (const char* szShard : {"0/3", "1/3", "2/3"}) {
        const CFetchRunResult dry =
            Fetch(m_save, {"--area", m_area.string(), "--shard", szShard, "--dry-run", "--json"});
        const size_t nAt = dry.strOut.find("\"total\":");
        ASSERT_NE(nAt, std::string::npos) << dry.strOut;
        nDryTotal += std::stoul(dry.strOut.substr(nAt + 8));
        const CFetchRunResult run = Fetch(m_save, {"--area", m_area.string(), "--shard", szShard});
        EXPECT_EQ(run.nExitCode, 0) << run.strErr;
    }
    EXPECT_EQ(nDryTotal, expected.size());
    EXPECT_EQ(TileNames(m_save), expected);
    EXPECT_EQ(m_server.Requests().size(), expected.size());
}

TEST_F(FetchAreaTest, AFailedTileOfAnAreaIsListedAndFetchedFromTheList) {
    // Level 7 is zoom 10; the tile holding the L's south-east corner.
    m_server.SetFault(843, 388, 10, ETileFault::Status404);
    const CFetchRunResult failed =
        Fetch(m_save, {"--area", m_area.string(), "--retries", "0", "--json"});
    ASSERT_EQ(failed.nExitCode, 1) << failed.strErr;
    EXPECT_NE(ReadFile(m_save / "failed-tiles.tsv").find("7\t843\t388\t"), std::string::npos);
    m_server.ClearFaults();
    m_server.ClearRequests();
    const fs::path list = m_save / "failed-tiles.tsv";
    const CFetchRunResult retried =
        RunFetch(m_dir, {"--tiles-from", list.string(), "--output", m_save.string(), "--connect-to",
                         "127.0.0.1:" + std::to_string(m_server.Port())});
    EXPECT_EQ(retried.nExitCode, 0) << retried.strErr;
    EXPECT_EQ(m_server.Requests().size(), 1u);
}

TEST_F(FetchAreaTest, ARefusedAreaExitsWith2BeforeAnyRequest) {
    WriteFile(m_dir / "broken.geojson", "{\"type\": \"Polygon\",\n  \"coordinates\": [[ x");
    WriteFile(m_dir / "route.gpx",
              "<gpx><rte><rtept lat=\"40\" lon=\"116.3\"/><rtept lat=\"40.2\" "
              "lon=\"116.4\"/></rte></gpx>");
    WriteFile(m_dir / "dateline.gpx",
              "<gpx><trk><trkseg><trkpt lat=\"10\" lon=\"179.5\"/><trkpt lat=\"10.1\" "
              "lon=\"-179.5\"/></trkseg></trk></gpx>");
    WriteFile(m_dir / "huge-number.geojson",
              R"({"type":"Polygon","coordinates":[[[116.2,39.8],[1e309,39.8],[116.6,40.1]]]})");
    WriteFile(m_dir / "hole.geojson",
              R"({"type":"Polygon","coordinates":[[[116.3,39.9],[116.4,39.9],[116.4,40]],
                  [[116.2,39.8],[116.6,39.8],[116.6,40.1],[116.2,40.1]]]})");
    WriteFile(m_dir / "flat.geojson",
              R"({"type":"Polygon","coordinates":[[[116.2,39.8],[116.6,39.8],[116.4,39.8]]]})");
    WriteFile(m_dir / "hex.kml",
              "<kml><Polygon><outerBoundaryIs><LinearRing><coordinates>116.2,39.8 0x74,39.8 "
              "116.6,40.1</coordinates></LinearRing></outerBoundaryIs></Polygon></kml>");
    fs::create_directory(m_dir / "folder");
    fs::create_directory_symlink(m_dir / "folder", m_dir / "folder-link");
    WriteFile(m_dir / "device.ini", "[DownLoadCfg]\nAreaFile=/dev/zero\nMinLevel=4\nMaxLevel=7\n");
    static const struct {
        const char* name;
        std::vector<std::string> args;
        const char* szMessage;
    } kCases[] = {
        {"a file that does not parse",
         {"--area", "broken.geojson"},
         "broken.geojson:2:21: not valid JSON\n"},
        {"a route without a buffer",
         {"--area", "route.gpx"},
         "route.gpx: a track or route needs --buffer METERS"},
        {"a buffer of 0",
         {"--area", "route.gpx", "--buffer", "0"},
         "--buffer: give the corridor's width on each side in metres"},
        {"a buffer over 100 km",
         {"--area", "route.gpx", "--buffer", "100001"},
         "--buffer: give the corridor's width on each side in metres"},
        {"a buffer without an area",
         {"--buffer", "50", "--west", "1"},
         "--buffer goes with --area"},
        {"a track stepping across 180 degrees",
         {"--area", "dateline.gpx", "--buffer", "500"},
         "dateline.gpx: the area crosses the 180th meridian"},
        {"a number past the range of a double",
         {"--area", "huge-number.geojson"},
         "huge-number.geojson:1:53: the number 1e309 is out of range\n"},
        {"a hole larger than its polygon",
         {"--area", "hole.geojson"},
         "hole.geojson: polygon 1, hole 1: the hole is not inside the polygon's outline\n"},
        {"a polygon without area",
         {"--area", "flat.geojson"},
         "flat.geojson: polygon 1 has no area: its corners lie on one line\n"},
        {"a hexadecimal KML number",
         {"--area", "hex.kml"},
         "hex.kml:1:88: not a KML or GPX area: coordinates that are not"},
        {"a buffer for polygons only",
         {"--area", "district.geojson", "--buffer", "500"},
         "district.geojson: --buffer applies to lines and tracks; this file has only polygons"},
        {"a folder", {"--area", "folder"}, "folder: is a folder, not an area file\n"},
        {"a link to a folder",
         {"--area", "folder-link"},
         "folder-link: is a folder, not an area file\n"},
        {"a device",
         {"--area", "/dev/zero"},
         "/dev/zero: is a device, pipe or socket, not an area file\n"},
        {"a device from a settings file",
         {"--settings", "device.ini"},
         "/dev/zero: is a device, pipe or socket, not an area file\n"},
        {"an area and corners",
         {"--area", "route.gpx", "--north", "3"},
         "--area takes the area from the file: leave out --north"},
        {"a missing file", {"--area", "nowhere.kml"}, "nowhere.kml: cannot be read"},
    };
    for (const auto& c : kCases) {
        const CFetchRunResult result = Fetch(m_save, c.args);
        EXPECT_EQ(result.nExitCode, 2) << c.name;
        EXPECT_NE(result.strErr.find(c.szMessage), std::string::npos)
            << c.name << ": " << result.strErr;
    }
    EXPECT_TRUE(m_server.Requests().empty());
    EXPECT_FALSE(fs::exists(m_save));

    // A polygon from -100 to 100 degrees is the band between them, edges straight in longitude.
    WriteFile(m_dir / "wide.geojson",
              R"({"type":"Polygon","coordinates":[[[-100,10],[100,10],[100,25],[-100,25]]]})");
    const CFetchRunResult wide = CServedFetchTest::Fetch(
        m_save, {"--area", "wide.geojson", "--min-level", "15", "--max-level", "15", "--dry-run"});
    EXPECT_EQ(wide.nExitCode, 0) << wide.strErr;

    // The route with a buffer is a corridor, fetched.
    const CFetchRunResult corridor =
        Fetch(m_save, {"--area", "route.gpx", "--buffer", "800", "--json"});
    EXPECT_EQ(corridor.nExitCode, 0) << corridor.strErr;
    EXPECT_FALSE(m_server.Requests().empty());
}

}  // namespace
