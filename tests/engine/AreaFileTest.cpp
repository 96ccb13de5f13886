// Area files as users write them, each format's shapes and every refusal with its message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/area/AreaFile.h"
#include "tests/common/TestFiles.h"

namespace {

struct CReadCase {
    const char* name;
    const char* szText;
    double dBuffer;
    std::vector<std::vector<size_t>> rings;  // per polygon, the corners of each ring
};

TEST(AreaFile, ReadsThePolygonsOfEachFormat) {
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
        {"GeoJSON line string",
         R"({"type":"LineString","coordinates":[[7,45],[7.2,45.1]]})",
         500,
         {{16}, {16}, {4}}},
    };
    for (const CReadCase& c : kCases) {
        const CResult<CAreaShape> shape = AreaOfText(c.szText, "area", c.dBuffer);
        ASSERT_TRUE(shape) << c.name << ": " << shape.Reason();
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
    const CResult<CAreaShape> shape =
        AreaOfText(R"({"type":"LineString","coordinates":[[7,45],[7.2,45.1]]})", "area", 2000);
    ASSERT_TRUE(shape) << shape.Reason();
    const double dBufferDegrees = 2000 / (6378137.0 * 3.141592653589793 / 180);
    const CGeoRect box = shape->Box();
    EXPECT_GE(box.dNorth - 45.1, dBufferDegrees);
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
    for (const auto& c : kCases) {
        const CResult<CAreaShape> shape = AreaOfText(c.szText, "area", c.dBuffer);
        ASSERT_FALSE(shape) << c.name;
        EXPECT_EQ(shape.Reason().substr(0, std::string(c.szMessage).size()), c.szMessage)
            << c.name << ": " << shape.Reason();
    }
}

TEST(AreaFile, AMissingFileCannotBeRead) {
    const CResult<CAreaShape> shape = ReadAreaFile("/nonexistent/area.geojson", 0);
    ASSERT_FALSE(shape);
    EXPECT_EQ(shape.Reason(), "/nonexistent/area.geojson: cannot be read");
}

}  // namespace
