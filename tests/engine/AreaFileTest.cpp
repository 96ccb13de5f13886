// Area files as users write them, each format's shapes and every refusal with its message.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/area/AreaFile.h"
#include "tests/common/TestFiles.h"

namespace {

// One accepted text, its buffer in metres and the expected shape, given only as corner counts: one
// inner list per polygon and one number per ring.
struct CReadCase {
    const char* name;
    const char* szText;
    double dBuffer;
    std::vector<std::vector<size_t>> rings;  // per polygon, the corners of each ring
};

// A repeated closing corner is not counted: the first case's outline lists five positions and ends
// where it starts, so it yields 4 corners, and its hole of four positions yields 3. Rings that do
// not repeat their first corner, such as the whole world's, keep every corner.
TEST(AreaFile, ReadsThePolygonsOfEachFormat) {
    // Shapes without area are skipped when the file also holds a polygon, a hole may touch its
    // outline at a corner or along an edge, and an outline may span more than 180 degrees of
    // longitude.
    static const CReadCase kCases[] = {
        {"GeoJSON polygon with a hole, closing points dropped",
         R"({"type":"Polygon","coordinates":[[[0,0],[4,0],[4,4],[0,4],[0,0]],
             [[1,1],[2,1],[2,2],[1,1]]]})",
         0,
         {{4, 3}}},
        {"GeoJSON multipolygon",
         R"({"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[1,1]]],[[[5,5],[6,5],[6,6],[5,6]]]]})",
         0,
         {{3}, {4}}},
        {"GeoJSON collection with a point, which holds no area",
         R"({"type":"FeatureCollection","features":[
             {"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[1,2]}},
             {"type":"Feature","properties":{},"geometry":{"type":"Polygon",
              "coordinates":[[[0,0],[1,0],[1,1],[0,0]]]}}]})",
         0,
         {{3}}},
        {"KML polygon with a hole in a multigeometry with another",
         R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2"><Document><Placemark><MultiGeometry>
<Polygon><outerBoundaryIs><LinearRing><coordinates>
  0,0,0 4,0,0 4,4,0 0,4,0 0,0,0
</coordinates></LinearRing></outerBoundaryIs>
<innerBoundaryIs><LinearRing><coordinates>1,1 2,1 2,2 1,1</coordinates></LinearRing></innerBoundaryIs>
</Polygon>
<Polygon><outerBoundaryIs><LinearRing><coordinates>10,10 11,10 11,11 10,10</coordinates>
</LinearRing></outerBoundaryIs></Polygon>
</MultiGeometry></Placemark></Document></kml>)",
         0,
         {{4, 3}, {3}}},
        {"KML with a namespace prefix",
         R"(<kml:kml xmlns:kml="http://www.opengis.net/kml/2.2"><kml:Polygon><kml:outerBoundaryIs>
<kml:LinearRing><kml:coordinates>0,0 1,0 1,1 0,0</kml:coordinates></kml:LinearRing>
</kml:outerBoundaryIs></kml:Polygon></kml:kml>)",
         0,
         {{3}}},
        // Two discs of 16 corners and the band between them.
        {"GPX track of two points",
         R"(<gpx version="1.1"><trk><trkseg>
<trkpt lat="45.0" lon="7.0"><ele>300</ele></trkpt><trkpt lat="45.1" lon="7.2"/>
</trkseg></trk></gpx>)",
         500,
         {{16}, {16}, {4}}},
        {"wider than half the world, straight from -100 to 100",
         R"({"type":"Polygon","coordinates":[[[-100,10],[100,10],[100,20],[-100,20],[-100,10]]]})",
         0,
         {{4}}},
        {"the whole world",
         R"({"type":"Polygon","coordinates":[[[-180,-85],[180,-85],[180,85],[-180,85]]]})",
         0,
         {{4}}},
        {"a hole touching its outline at a corner and along an edge",
         R"({"type":"Polygon","coordinates":[[[0,0],[4,0],[4,4],[0,4]],[[0,0],[2,0],[2,2]]]})",
         0,
         {{4, 3}}},
        {"KML numbers with a sign and an exponent",
         "<kml><Polygon><outerBoundaryIs><LinearRing><coordinates>+0,0 1e0,0 1,1.0E0 0,.5"
         "</coordinates></LinearRing></outerBoundaryIs></Polygon></kml>",
         0,
         {{4}}},
        {"GeoJSON line string",
         R"({"type":"LineString","coordinates":[[7,45],[7.2,45.1]]})",
         500,
         {{16}, {16}, {4}}},
    };
    // Every case must be accepted; the first refusal stops the test and prints the case's name
    // with the reason given.
    for (const CReadCase& c : kCases) {
        // The second argument is the name put in front of every message; a buffer of 0 means none,
        // and with a positive buffer lines and tracks become corridors.
        const CResult<CAreaShape> shape = AreaOfText(c.szText, "area", c.dBuffer);
        ASSERT_TRUE(shape) << c.name << ": " << shape.Reason();
        // Only the corner count of each ring is compared, so the coordinates, including those of a
        // corridor's discs and band, are not checked here.
        std::vector<std::vector<size_t>> rings;
        for (const CGeoPolygon& polygon : shape->polygons) {
            rings.emplace_back();
            for (const CGeoRing& ring : polygon.rings) {
                rings.back().push_back(ring.size());
            }
        }
        EXPECT_EQ(rings, c.rings) << c.name;
    }
}

// The corridor holds every point within the buffer of the line, and not much more.
TEST(AreaFile, ACorridorReachesTheBufferBeyondTheLine) {
    // A corridor 2000 m to each side of the line from 7,45 to 7.2,45.1 must reach at least the
    // buffer beyond the line's northern and southern ends.
    const CResult<CAreaShape> shape =
        AreaOfText(R"({"type":"LineString","coordinates":[[7,45],[7.2,45.1]]})", "area", 2000);
    ASSERT_TRUE(shape) << shape.Reason();
    // The buffer in degrees of latitude on a sphere of radius 6378137 m: 2000 / 111319.5, about
    // 0.01797 degrees.
    const double dBufferDegrees = 2000 / (6378137.0 * 3.141592653589793 / 180);
    const CGeoRect box = shape->Box();
    EXPECT_GE(box.dNorth - 45.1, dBufferDegrees);
    // The north side may overshoot the exact buffer by at most 3 percent, so a corridor built much
    // wider than asked fails; the south side is only checked for reaching far enough.
    EXPECT_LE(box.dNorth - 45.1, dBufferDegrees * 1.03);
    EXPECT_GE(45 - box.dSouth, dBufferDegrees);
}

TEST(AreaFile, RefusesWhatIsNotAnAreaWithWhereAndWhy) {
    static const struct {
        const char* name;
        const char* szText;
        double dBuffer;
        const char* szMessage;
    } kCases[] = {
        {"broken JSON", "{\"type\": \"Polygon\",\n  \"coordinates\": [[\n    [0, 0], x]]}", 0,
         "area:3:13: not valid JSON"},
        {"broken XML", "<kml>\n<Polygon>\n</kml>", 0, "area:3:3: not valid XML: mismatched tag"},
        {"empty file", "", 0, "area:1:1: not valid JSON"},
        {"a point only", R"({"type":"Point","coordinates":[1,2]})", 0,
         "area: no polygon in it (a GeoJSON Polygon or MultiPolygon, a KML Polygon, or a track "
         "or route with --buffer)"},
        {"KML without a polygon", "<kml><Document/></kml>", 0, "area: no polygon in it"},
        {"a position that is no pair of numbers",
         R"({"type":"Polygon","coordinates":[[[0,0],[1,"a"],[1,1]]]})", 0,
         "area: not a GeoJSON area: a position is not [longitude, latitude]"},
        {"KML coordinates that are not tuples",
         "<kml><Polygon><outerBoundaryIs><LinearRing>\n<coordinates>0 0 1 1</coordinates>"
         "</LinearRing></outerBoundaryIs></Polygon></kml>",
         0, "area:2:21: not a KML or GPX area: coordinates that are not"},
        {"a ring of two corners", R"({"type":"Polygon","coordinates":[[[0,0],[1,1],[0,0]]]})", 0,
         "area: a polygon's ring has fewer than 3 corners"},
        {"a number past the range of a double",
         R"({"type":"Polygon","coordinates":[[[0,0],[1e309,0],[1,1]]]})", 0,
         "area:1:46: the number 1e309 is out of range"},
        {"a negative number past the range of a double",
         "{\"type\":\"Polygon\",\n\"coordinates\":[[[0,0],[1,-1e309],[1,1]]]}", 0,
         "area:2:31: the number -1e309 is out of range"},
        {"KML hexadecimal",
         "<kml><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 0x1A,0 1,1</coordinates>"
         "</LinearRing></outerBoundaryIs></Polygon></kml>",
         0, "area:1:71: not a KML or GPX area: coordinates that are not"},
        {"KML infinity",
         "<kml><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 inf,0 1,1</coordinates>"
         "</LinearRing></outerBoundaryIs></Polygon></kml>",
         0, "area:1:70: not a KML or GPX area: coordinates that are not"},
        {"KML past the range of a double",
         "<kml><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1e309,0 1,1</coordinates>"
         "</LinearRing></outerBoundaryIs></Polygon></kml>",
         0, "area: coordinates out of range: longitude inf"},
        {"GPX hexadecimal", R"(<gpx><trk><trkseg><trkpt lat="0x1A" lon="2"/></trkseg></trk></gpx>)",
         500, "area:1:19: not a KML or GPX area: a point without a numeric lat and lon"},
        {"corners on one slanted line",
         R"({"type":"Polygon","coordinates":[[[0.1,0.1],[0.2,0.2],[0.3,0.3],[0.1,0.1]]]})", 0,
         "area: polygon 1 has no area: its corners lie on one line"},
        {"corners on one point, in the second polygon",
         R"({"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[1,1]]],[[[5,5],[5,5],[5,5],[5,5]]]]})",
         0, "area: polygon 2 has no area: its corners lie on one line"},
        {"a KML polygon without an outline", "<kml><Polygon></Polygon></kml>", 0,
         "area: polygon 1 has no outline"},
        {"a hole larger than its outline",
         R"({"type":"Polygon","coordinates":[[[1,1],[2,1],[2,2],[1,2]],[[0,0],[4,0],[4,4],[0,4]]]})",
         0, "area: polygon 1, hole 1: the hole is not inside the polygon's outline"},
        {"the second hole of the second polygon reaching out",
         R"({"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[1,1]]],
             [[[0,0],[4,0],[4,4],[0,4]],[[1,1],[2,1],[2,2]],[[3,3],[5,3],[3,3.5]]]]})",
         0, "area: polygon 2, hole 2: the hole is not inside the polygon's outline"},
        {"a buffer with polygons only", R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1]]]})",
         500, "area: --buffer applies to lines and tracks; this file has only polygons"},
        {"a track stepping across 180 degrees",
         R"({"type":"LineString","coordinates":[[179.5,10],[-179.5,10.1]]})", 500,
         "area: the area crosses the 180th meridian: split it into one area on each side"},
        {"longitude out of range",
         R"({"type":"Polygon","coordinates":[[[179,10],[181,10],[180,11]]]})", 0,
         "area: coordinates out of range: longitude 181, latitude 10 (longitudes go from -180 "
         "to 180, latitudes from -85 to 85)"},
        {"latitude out of range", R"({"type":"Polygon","coordinates":[[[0,80],[1,80],[1,86]]]})", 0,
         "area: coordinates out of range: longitude 1, latitude 86"},
        {"a track without a buffer",
         R"(<gpx><trk><trkseg><trkpt lat="1" lon="2"/></trkseg></trk></gpx>)", 0,
         "area: a track or route needs --buffer METERS"},
        {"a corridor over 180 degrees",
         R"({"type":"LineString","coordinates":[[179.99,0],[179.99,1]]})", 5000,
         "area: the corridor crosses the 180th meridian"},
        {"a corridor past latitude 85",
         R"({"type":"LineString","coordinates":[[0,84.99],[1,84.99]]})", 5000,
         "area: the corridor reaches past latitude 85"},
        {"a buffer over 100 km", R"({"type":"LineString","coordinates":[[0,0],[1,1]]})", 100001,
         "--buffer: give the corridor's width on each side in metres, more than 0 and at most "
         "100000 (100 km)"},
    };
    // Every case must be refused; polygons and holes are counted from 1, so the second hole of the
    // second polygon is reported as polygon 2, hole 2.
    for (const auto& c : kCases) {
        const CResult<CAreaShape> shape = AreaOfText(c.szText, "area", c.dBuffer);
        ASSERT_FALSE(shape) << c.name;
        // Only a prefix is compared, so a case may give just the opening words of its message, as
        // those ending in "coordinates that are not" do.
        EXPECT_EQ(shape.Reason().substr(0, std::string(c.szMessage).size()), c.szMessage)
            << c.name << ": " << shape.Reason();
    }
}

// A path that cannot be opened gives exactly the path followed by ": cannot be read", with no line
// or column.
TEST(AreaFile, AMissingFileCannotBeRead) {
    const CResult<CAreaShape> shape = ReadAreaFile("/nonexistent/area.geojson", 0);
    ASSERT_FALSE(shape);
    EXPECT_EQ(shape.Reason(), "/nonexistent/area.geojson: cannot be read");
}

// Only a regular file is read, and none past the limit: a folder, a device or a pipe would end
// the program or never end, and a huge file would take all memory. A link is followed.
TEST(AreaFile, OnlyARegularFileWithinTheLimitIsRead) {
    namespace fs = std::filesystem;
    // A scratch folder holds one of each kind of path: a small regular area file, a folder, links
    // to both, a named pipe and a file one byte over the limit.
    const test_files::CTempFolder temp;
    const fs::path dir = temp.Path();
    test_files::WriteFile(dir / "area.geojson",
                          R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1]]]})");
    fs::create_directory(dir / "folder");
    // A link to a folder is refused as a folder, so the kind is judged on what the link points to.
    fs::create_directory_symlink(dir / "folder", dir / "link-to-folder");
    fs::create_symlink(dir / "area.geojson", dir / "link-to-area");
    // Creating the pipe must succeed, or the pipe case would only test a missing file.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // An empty file is created, then grown to one byte past kMaxAreaFileBytes, so the size check
    // refuses it.
    std::ofstream(dir / "huge.geojson").close();
    fs::resize_file(dir / "huge.geojson", kMaxAreaFileBytes + 1);  // sparse: no disk taken
    static const struct {
        const char* szName;
        const char* szMessage;
    } kCases[] = {
        {"folder", ": is a folder, not an area file"},
        {"link-to-folder", ": is a folder, not an area file"},
        {"pipe", ": is a device, pipe or socket, not an area file"},
        {"huge.geojson", ": has more than 256 MB, more than an area file may have"},
    };
    for (const auto& c : kCases) {
        const CResult<CAreaShape> shape = ReadAreaFile(dir / c.szName, 0);
        ASSERT_FALSE(shape) << c.szName;
        // The message begins with the path as passed, folder included, with nothing in front of
        // it.
        EXPECT_EQ(shape.Reason(), (dir / c.szName).string() + c.szMessage);
    }
    // A device outside the scratch folder, reached by its fixed system path, gets the same refusal
    // as the pipe.
    const CResult<CAreaShape> device = ReadAreaFile("/dev/zero", 0);
    EXPECT_EQ(device.Reason(), "/dev/zero: is a device, pipe or socket, not an area file");
    // A link to the regular file is read through and yields an area.
    EXPECT_TRUE(ReadAreaFile(dir / "link-to-area", 0));
}

// Each long step of reading stops when asked, as Interrupted, and says where.
TEST(AreaFile, ReadingStopsWhenAsked) {
    // A GeoJSON ring of 100000 corners, alternating longitude 0 and 1 while latitude climbs by
    // 0.00001 each time, makes a long text to stop in.
    std::string strGeoJson = R"({"type":"Polygon","coordinates":[[)";
    for (int i = 0; i < 100000; ++i) {
        strGeoJson += (i == 0 ? "[" : ",[") + std::to_string(i % 2) + "," +
                      std::to_string(i / 100000.0) + "]";
    }
    strGeoJson += "]]}";
    std::string strKml =
        "<kml><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1</coordinates>"
        "</LinearRing></outerBoundaryIs></Polygon></kml>";
    // The long GeoJSON and the short KML must both stop, so a stop is honoured in each format even
    // for a short text.
    for (const std::string* pText : {&strGeoJson, &strKml}) {
        // The fourth argument is asked whether to stop; this one always answers true, so reading
        // gives up at its first check.
        const CResult<CAreaShape> shape = AreaOfText(*pText, "area", 0, [] { return true; });
        ASSERT_FALSE(shape);
        EXPECT_EQ(shape.Kind(), EFailure::Interrupted);
        // An interrupted read carries the Interrupted kind and a message with the name but no line
        // or column.
        EXPECT_EQ(shape.Reason(), "area: reading stopped");
    }
    const test_files::CTempFolder temp;
    test_files::WriteFile(temp.Path() / "area.kml", strKml);
    // Reading from a file takes the same stop callback; only the kind of failure is checked there.
    const CResult<CAreaShape> file = ReadAreaFile(temp.Path() / "area.kml", 0, [] { return true; });
    EXPECT_EQ(file.Kind(), EFailure::Interrupted);
}

}  // namespace
