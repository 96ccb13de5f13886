// The map dialog's projection between window pixels and degrees, zooming about the pointer, and
// the area a drag draws.
#include <gtest/gtest.h>

#include <cmath>

#include "app/common/MapView.h"

namespace {

// Degrees of one pixel at level 7 near the equator: the tolerance of a round trip.
constexpr double kPixelDegrees = 360.0 / (256.0 * 1024.0);

TEST(MapView, ScreenAndDegreesRoundTripAtEveryLevel) {
    CMapView view(800, 600);
    const CGeoPoint places[] = {{39.9, 116.4}, {-33.86, 151.2}, {0.0, 0.0}, {60.17, -24.9}};
    for (int32_t nLevel = kFinestLevel; nLevel <= kCoarsestLevel; ++nLevel) {
        for (const CGeoPoint& place : places) {
            view.CenterOn(place, nLevel);
            const CScreenPoint centre = view.GeoToScreen(place);
            EXPECT_NEAR(centre.dX, 400.0, 1e-6) << nLevel;
            EXPECT_NEAR(centre.dY, 300.0, 1e-6) << nLevel;
            const CGeoPoint back = view.ScreenToGeo({350.0, 330.0});
            const CScreenPoint again = view.GeoToScreen(back);
            EXPECT_NEAR(again.dX, 350.0, 1e-6) << nLevel;
            EXPECT_NEAR(again.dY, 330.0, 1e-6) << nLevel;
        }
    }
}

TEST(MapView, ProjectionMatchesTheTileGrid) {
    // The tile that holds a position in the view is the one the download computes for it.
    const struct {
        double dLat, dLon;
        int32_t nLevel;
    } kCases[] = {{39.9, 116.4, 7}, {39.9, 116.4, -2}, {-85.0, 179.9, 0}, {1.0, 1.0, 16}};
    for (const auto& c : kCases) {
        const double dSize = 256.0 * std::ldexp(1.0, 17 - c.nLevel);
        const CScreenPoint w = GeoToWorld({c.dLat, c.dLon}, dSize);
        const CTileIndex tile = CoordToTileIndex(CCoord(c.dLat, c.dLon, c.nLevel));
        EXPECT_EQ(static_cast<int32_t>(w.dX / 256), tile.m_nX) << c.dLat << "," << c.dLon;
        EXPECT_EQ(static_cast<int32_t>(w.dY / 256), tile.m_nY) << c.dLat << "," << c.dLon;
    }
}

TEST(MapView, ZoomKeepsThePointUnderThePointerAndStopsAtTheLevelBounds) {
    CMapView view(800, 600);
    view.CenterOn({39.9, 116.4}, 7);
    const CScreenPoint pointer{650.0, 120.0};
    const CGeoPoint under = view.ScreenToGeo(pointer);
    ASSERT_TRUE(view.ZoomAbout(pointer, 2));
    EXPECT_EQ(view.Level(), 5);
    const CScreenPoint after = view.GeoToScreen(under);
    EXPECT_NEAR(after.dX, pointer.dX, 1e-6);
    EXPECT_NEAR(after.dY, pointer.dY, 1e-6);
    ASSERT_TRUE(view.ZoomAbout(pointer, -3));
    EXPECT_EQ(view.Level(), 8);

    view.CenterOn({0.0, 0.0}, kFinestLevel);
    EXPECT_FALSE(view.ZoomAbout({0.0, 0.0}, 1));
    EXPECT_EQ(view.Level(), kFinestLevel);
    view.ShowWorld();
    EXPECT_FALSE(view.ZoomAbout({0.0, 0.0}, -1));
    EXPECT_EQ(view.Level(), kCoarsestLevel);
}

TEST(MapView, PanFollowsThePointerAndStaysOnTheWorld) {
    CMapView view(800, 600);
    view.CenterOn({39.9, 116.4}, 7);
    const CGeoPoint before = view.ScreenToGeo({400.0, 300.0});
    view.Pan(100.0, -50.0);
    const CScreenPoint moved = view.GeoToScreen(before);
    EXPECT_NEAR(moved.dX, 500.0, 1e-6);
    EXPECT_NEAR(moved.dY, 250.0, 1e-6);

    view.Pan(1e9, 1e9);  // far past the north-west corner: the corner stays at the centre
    const CGeoPoint centre = view.ScreenToGeo({400.0, 300.0});
    EXPECT_NEAR(centre.dLon, -180.0, kPixelDegrees);
    EXPECT_NEAR(centre.dLat, kMaxMercatorLatitude, 1e-6);
}

TEST(MapView, VisibleTilesStayInsideTheGrid) {
    CMapView view(800, 600);
    EXPECT_EQ(view.VisibleTiles().nMinX, 0);
    EXPECT_EQ(view.VisibleTiles().nMaxX, 0);  // level 17: one tile
    view.CenterOn({39.9, 116.4}, 7);
    const CTileSpan span = view.VisibleTiles();
    const CTileIndex centre = CoordToTileIndex(CCoord(39.9, 116.4, 7));
    EXPECT_LE(span.nMinX, centre.m_nX);
    EXPECT_GE(span.nMaxX, centre.m_nX);
    EXPECT_EQ(span.nMaxX - span.nMinX + 1, 4);  // 800 pixels span 4 columns, or 5 when split
    const CScreenPoint origin = view.TileOrigin(centre.m_nX, centre.m_nY);
    EXPECT_LE(origin.dX, 400.0);
    EXPECT_GT(origin.dX + 256.0, 400.0);
}

TEST(MapView, ShowAreaPicksTheFinestLevelThatHoldsIt) {
    CMapView view(800, 600);
    view.ShowArea({40.1, 116.2, 39.8, 116.6});
    // 0.4 degrees of longitude: 1165 pixels at level 5, 582 at level 6.
    EXPECT_EQ(view.Level(), 6);
    const CScreenPoint nw = view.GeoToScreen({40.1, 116.2});
    const CScreenPoint se = view.GeoToScreen({39.8, 116.6});
    EXPECT_NEAR((nw.dX + se.dX) / 2.0, 400.0, 1e-6);
    EXPECT_NEAR((nw.dY + se.dY) / 2.0, 300.0, 1e-6);
}

TEST(MapArea, CornersAreOrderedAndClampedWhateverTheDrag) {
    const struct {
        CGeoPoint a, b;
        CGeoRect expected;
    } kCases[] = {
        {{40.1, 116.2}, {39.8, 116.6}, {40.1, 116.2, 39.8, 116.6}},  // north-west to south-east
        {{39.8, 116.6}, {40.1, 116.2}, {40.1, 116.2, 39.8, 116.6}},  // south-east to north-west
        {{39.8, 116.2}, {40.1, 116.6}, {40.1, 116.2, 39.8, 116.6}},  // south-west to north-east
        {{89.0, -200.0},
         {-89.0, 190.0},
         {kMaxMercatorLatitude, -180.0, -kMaxMercatorLatitude, 180.0}},
        {{5.0, 5.0}, {5.0, 5.0}, {5.0, 5.0, 5.0, 5.0}},  // a click: an area of one point
    };
    for (const auto& c : kCases) {
        const CGeoRect area = AreaFromCorners(c.a, c.b);
        EXPECT_DOUBLE_EQ(area.dNorth, c.expected.dNorth);
        EXPECT_DOUBLE_EQ(area.dWest, c.expected.dWest);
        EXPECT_DOUBLE_EQ(area.dSouth, c.expected.dSouth);
        EXPECT_DOUBLE_EQ(area.dEast, c.expected.dEast);
        EXPECT_TRUE(IsValidArea(area));
    }
    EXPECT_FALSE(IsValidArea({39.8, 116.2, 40.1, 116.6}));  // north below south
    EXPECT_FALSE(IsValidArea({40.1, 116.6, 39.8, 116.2}));  // west east of east
    EXPECT_FALSE(IsValidArea({86.0, 0.0, 0.0, 1.0}));
}

}  // namespace
