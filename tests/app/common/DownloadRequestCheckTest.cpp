#include "app/common/DownloadRequestCheck.h"

#include "engine/area/AreaTileSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "tests/common/TestFiles.h"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

const char kLongitude[] =
    "Invalid longitude range! Longitudes go from -180 to 180, left west of right.";
const char kLatitude[] = "Invalid latitude range! Latitudes go from -85 to 85, top above bottom.";
const char kZoom[] =
    "Invalid zoom range! Levels go from -2 to 17 (zooms 19 to 0), the first not above the last.";
const char kNoFolder[] = "Please select a folder to save the map!";
const char kBadFolder[] = "Invalid save folder!";
const char kTooMany[] = "Too many tiles!";
const char kNoServer[] = "Please select a map server!";
const char kNoLanguage[] = "Please select a map language!";
const char kAccepted[] = "";

// A small city area over levels 5 to 7 (38 tiles), accepted as it stands.
CDownloadRequest ValidRequest() {
    CDownloadRequest r;
    r.m_area.dNorth = 40.1;
    r.m_area.dWest = 116.2;
    r.m_area.dSouth = 39.8;
    r.m_area.dEast = 116.6;
    r.m_nMinLevel = 5;
    r.m_nMaxLevel = 7;
    r.m_saveFolder = "/srv/maps";
    r.m_nTaskNo = 8;
    r.m_nServer = 0;
    r.m_nLanguage = 0;
    return r;
}

void WholeWorld(CDownloadRequest& r) {
    r.m_area.dNorth = 85;
    r.m_area.dWest = -180;
    r.m_area.dSouth = -85;
    r.m_area.dEast = 180;
}

struct Case {
    const char* name;
    std::function<void(CDownloadRequest&)> change;
    const char* message;
};

TEST(DownloadRequestCheck, EachCheckGivesItsMessageAndBoundsAreInclusive) {
    const Case cases[] = {
        {"valid as it stands", [](auto&) {}, kAccepted},
        // Longitude
        {"lon -180 to 180 pass", [](auto& r) { r.m_area.dWest = -180, r.m_area.dEast = 180; },
         kAccepted},
        {"equal lons pass", [](auto& r) { r.m_area.dWest = r.m_area.dEast = 116.4; }, kAccepted},
        {"right 180.0000001", [](auto& r) { r.m_area.dEast = 180.0000001; }, kLongitude},
        {"left -180.0000001", [](auto& r) { r.m_area.dWest = -180.0000001; }, kLongitude},
        {"left 10, right 9.9", [](auto& r) { r.m_area.dWest = 10, r.m_area.dEast = 9.9; },
         kLongitude},
        {"both lons above 180", [](auto& r) { r.m_area.dWest = r.m_area.dEast = 181; }, kLongitude},
        {"both lons below -180", [](auto& r) { r.m_area.dWest = r.m_area.dEast = -181; },
         kLongitude},
        {"lon not a number", [](auto& r) { r.m_area.dWest = kNan; }, kLongitude},
        {"lon infinite", [](auto& r) { r.m_area.dEast = INFINITY; }, kLongitude},
        // Latitude
        {"lat 85 to -85 pass", [](auto& r) { r.m_area.dNorth = 85, r.m_area.dSouth = -85; },
         kAccepted},
        {"equal lats pass", [](auto& r) { r.m_area.dNorth = r.m_area.dSouth = 40; }, kAccepted},
        {"top 10, bottom 20", [](auto& r) { r.m_area.dNorth = 10, r.m_area.dSouth = 20; },
         kLatitude},
        {"top 85.5", [](auto& r) { r.m_area.dNorth = 85.5; }, kLatitude},
        {"bottom -85.5", [](auto& r) { r.m_area.dSouth = -85.5; }, kLatitude},
        {"both lats above 85", [](auto& r) { r.m_area.dNorth = r.m_area.dSouth = 86; }, kLatitude},
        {"lat not a number", [](auto& r) { r.m_area.dSouth = kNan; }, kLatitude},
        // Levels
        {"levels -2 to 17 pass", [](auto& r) { r.m_nMinLevel = -2, r.m_nMaxLevel = 17; },
         kAccepted},
        {"single level 5", [](auto& r) { r.m_nMinLevel = r.m_nMaxLevel = 5; }, kAccepted},
        {"lower -3", [](auto& r) { r.m_nMinLevel = -3; }, kZoom},
        {"upper 18", [](auto& r) { r.m_nMaxLevel = 18; }, kZoom},
        {"lower 6, upper 5", [](auto& r) { r.m_nMinLevel = 6, r.m_nMaxLevel = 5; }, kZoom},
        {"upper far below -2", [](auto& r) { r.m_nMaxLevel = INT32_MIN; }, kZoom},
        // Save folder
        {"empty folder", [](auto& r) { r.m_saveFolder.clear(); }, kNoFolder},
        {"folder with a line feed", [](auto& r) { r.m_saveFolder = "/srv\nTaskNo=1"; }, kBadFolder},
        {"folder with a carriage return", [](auto& r) { r.m_saveFolder = "C:\\m\r"; }, kBadFolder},
        // The system would see only "/tmp/x/victim" and write every tile there.
        {"folder with a NUL",
         [](auto& r) { r.m_saveFolder = std::string("/tmp/x/victim\0/../escape", 24); },
         kBadFolder},
        {"folder with spaces and non-Latin text",
         [](auto& r) { r.m_saveFolder = "C:\\My Maps\\\u5730\u56fe"; }, kAccepted},
        // Tile count (the 32-bit total)
        {"whole world, levels 2 to 17 (about 1.4e9 tiles)",
         [](auto& r) { WholeWorld(r), r.m_nMinLevel = 2, r.m_nMaxLevel = 17; }, kAccepted},
        {"whole world, levels 1 to 17 (about 5.7e9 tiles)",
         [](auto& r) { WholeWorld(r), r.m_nMinLevel = 1, r.m_nMaxLevel = 17; }, kTooMany},
        {"whole world at level -2",
         [](auto& r) { WholeWorld(r), r.m_nMinLevel = r.m_nMaxLevel = -2; }, kTooMany},
        // List selections
        {"server 3", [](auto& r) { r.m_nServer = 3; }, kAccepted},
        {"no server selected", [](auto& r) { r.m_nServer = -1; }, kNoServer},
        {"server 4", [](auto& r) { r.m_nServer = 4; }, kNoServer},
        {"language 1", [](auto& r) { r.m_nLanguage = 1; }, kAccepted},
        {"no language selected", [](auto& r) { r.m_nLanguage = -1; }, kNoLanguage},
        {"language 2", [](auto& r) { r.m_nLanguage = 2; }, kNoLanguage},
    };
    for (const Case& c : cases) {
        CDownloadRequest request = ValidRequest();
        c.change(request);
        const CResult<CDownloadRequest> result = CheckDownloadRequest(request);
        EXPECT_EQ(result.Reason(), c.message) << c.name;
        EXPECT_EQ(result.Ok(), result.Reason().empty()) << c.name;
    }
}

TEST(DownloadRequestCheck, FirstFailingCheckWins) {
    const auto badLon = [](CDownloadRequest& r) { r.m_area.dWest = 10, r.m_area.dEast = 9; };
    const auto badLat = [](CDownloadRequest& r) { r.m_area.dNorth = 10, r.m_area.dSouth = 20; };
    const auto badZoom = [](CDownloadRequest& r) { r.m_nMinLevel = -3; };
    const auto noFolder = [](CDownloadRequest& r) { r.m_saveFolder.clear(); };
    const auto badFolder = [](CDownloadRequest& r) { r.m_saveFolder = "a\nb"; };
    const auto tooMany = [](CDownloadRequest& r) {
        WholeWorld(r), r.m_nMinLevel = r.m_nMaxLevel = -2;
    };
    const auto noServer = [](CDownloadRequest& r) { r.m_nServer = -1; };
    const auto noLanguage = [](CDownloadRequest& r) { r.m_nLanguage = -1; };

    const Case cases[] = {
        {"everything wrong at once",
         [&](auto& r) {
             badLat(r), badZoom(r), noFolder(r), noServer(r), noLanguage(r), badLon(r);
         },
         kLongitude},
        {"latitude before levels", [&](auto& r) { badZoom(r), noFolder(r), badLat(r); }, kLatitude},
        {"levels before folder", [&](auto& r) { noFolder(r), noServer(r), badZoom(r); }, kZoom},
        {"empty folder before server", [&](auto& r) { noServer(r), noFolder(r); }, kNoFolder},
        {"line break before tile count", [&](auto& r) { tooMany(r), badFolder(r); }, kBadFolder},
        {"tile count before server", [&](auto& r) { noServer(r), tooMany(r); }, kTooMany},
        {"server before language", [&](auto& r) { noLanguage(r), noServer(r); }, kNoServer},
    };
    for (const Case& c : cases) {
        CDownloadRequest request = ValidRequest();
        c.change(request);
        EXPECT_EQ(CheckDownloadRequest(request).Reason(), c.message) << c.name;
    }
}

TEST(DownloadRequestCheck, TaskCountIsClampedToFourToSixteen) {
    const struct {
        uint32_t typed;
        uint32_t workers;
    } cases[] = {{0, 4},   {1, 4},   {3, 4},     {4, 4},           {9, 9},
                 {16, 16}, {17, 16}, {1000, 16}, {4294967295u, 16}};
    for (const auto& c : cases) {
        CDownloadRequest request = ValidRequest();
        request.m_nTaskNo = c.typed;
        const CResult<CDownloadRequest> result = CheckDownloadRequest(request);
        ASSERT_TRUE(result.Ok()) << c.typed;
        EXPECT_EQ(result->m_nTaskNo, c.workers) << c.typed;
    }
}

TEST(DownloadRequestCheck, ConnectionCapIsKeptUpToSixteenAndZeroLeavesItToTheProtocol) {
    const struct {
        uint32_t typed;
        uint32_t connections;
    } cases[] = {{0, 0}, {1, 1}, {16, 16}, {17, 16}, {4294967295u, 16}};
    for (const auto& c : cases) {
        CDownloadRequest request = ValidRequest();
        request.m_nConnections = c.typed;
        const CResult<CDownloadRequest> result = CheckDownloadRequest(request);
        ASSERT_TRUE(result.Ok()) << c.typed;
        EXPECT_EQ(result->m_nConnections, c.connections) << c.typed;
    }
}

TEST(DownloadRequestCheck, AcceptedRequestIsTheRequestWithItsTaskCountClamped) {
    CDownloadRequest request = ValidRequest();
    request.m_saveFolder = "C:\\maps";  // no separator added or removed
    request.m_nServer = 2;
    request.m_nLanguage = 1;
    request.m_nTaskNo = 40;
    request.m_bSkipSaved = true;

    const CResult<CDownloadRequest> result = CheckDownloadRequest(request);
    ASSERT_TRUE(result.Ok()) << result.Reason();
    CDownloadRequest expected = request;
    expected.m_nTaskNo = 16;
    EXPECT_EQ(*result, expected);
    const CCoord topLeft = result->TopLeft();
    const CCoord bottomRight = result->BottomRight();
    EXPECT_EQ(topLeft.m_dLat, 40.1);
    EXPECT_EQ(topLeft.m_dLon, 116.2);
    EXPECT_EQ(topLeft.m_nLevel, 5) << "the lower level goes with the top-left corner";
    EXPECT_EQ(bottomRight.m_dLat, 39.8);
    EXPECT_EQ(bottomRight.m_dLon, 116.6);
    EXPECT_EQ(bottomRight.m_nLevel, 7);
    EXPECT_EQ(CountTiles(topLeft, bottomRight), 38);
}

}  // namespace

namespace {

// An area file takes the corners' place: the request gets the shape and its box, and a file the
// check cannot use is refused with the file's own message ahead of every other check.
TEST(DownloadRequestCheck, AnAreaFileGivesTheShapeItsBoxAndItsCount) {
    test_files::CTempFolder folder("orvelle-area-check");
    const auto area = folder.Path() / "triangle.geojson";
    test_files::WriteFile(
        area, R"({"type":"Polygon","coordinates":[[[116.2,39.8],[116.6,39.8],[116.2,40.1]]]})");
    CDownloadRequest request = ValidRequest();
    request.m_area = CGeoRect{};
    request.m_areaFile = area;
    const CResult<CDownloadRequest> accepted = CheckDownloadRequest(request);
    ASSERT_TRUE(accepted) << accepted.Reason();
    ASSERT_TRUE(accepted->m_pAreaShape);
    EXPECT_EQ(accepted->m_area, (CGeoRect{40.1, 116.2, 39.8, 116.6}));
    const int64_t nTriangle = RequestTileCount(*accepted);
    EXPECT_GT(nTriangle, 0);
    EXPECT_LT(nTriangle, CountTiles(accepted->TopLeft(), accepted->BottomRight()));

    // The check's count is kept for the plan and a dry run, and only for what it counted.
    const std::map<int32_t, int64_t>* pLevels = accepted->CountedAreaLevels();
    ASSERT_NE(pLevels, nullptr);
    EXPECT_EQ(*pLevels, AreaLevelCounts(*accepted->m_pAreaShape, 5, 7));
    CDownloadRequest otherLevels = *accepted;
    otherLevels.m_nMaxLevel = 6;
    EXPECT_EQ(otherLevels.CountedAreaLevels(), nullptr);
    EXPECT_LT(RequestTileCount(otherLevels), nTriangle) << "counted again";
    CDownloadRequest otherShape = *accepted;
    otherShape.m_pAreaShape = std::make_shared<const CAreaShape>(*accepted->m_pAreaShape);
    EXPECT_EQ(otherShape.CountedAreaLevels(), nullptr);

    request.m_nServer = -1;
    request.m_areaFile = folder.Path() / "missing.kml";
    const CResult<CDownloadRequest> refused = CheckDownloadRequest(request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.Reason(), (folder.Path() / "missing.kml").string() + ": cannot be read");
}

}  // namespace
