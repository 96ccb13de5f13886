// The tiles of an area against a different method: for every tile near the shape, the area of
// its square clipped by each polygon (outline minus holes), so that a tile counts exactly when
// the overlap has positive area. Hand-counted cases pin the edges that lie on tile borders.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "engine/area/AreaFile.h"
#include "engine/area/AreaTileSource.h"
#include "engine/geometry/Projection.h"
#include "engine/tiles/TileShard.h"

namespace {

struct CBox {
    double dWest, dEast, dSouth, dNorth;
};

// Sutherland-Hodgman against one side of the box at a time; the box is convex, so the clipped
// ring's area is the overlap even for a concave ring.
CGeoRing ClipSide(const CGeoRing& ring, int nSide, const CBox& box) {
    const auto inside = [&](const CLonLat& p) {
        switch (nSide) {
            case 0:
                return p.dLon >= box.dWest;
            case 1:
                return p.dLon <= box.dEast;
            case 2:
                return p.dLat >= box.dSouth;
            default:
                return p.dLat <= box.dNorth;
        }
    };
    const auto cut = [&](const CLonLat& a, const CLonLat& b) {
        const bool bVertical = nSide < 2;
        const double dLimit = nSide == 0   ? box.dWest
                              : nSide == 1 ? box.dEast
                              : nSide == 2 ? box.dSouth
                                           : box.dNorth;
        const double t = bVertical ? (dLimit - a.dLon) / (b.dLon - a.dLon)
                                   : (dLimit - a.dLat) / (b.dLat - a.dLat);
        return bVertical ? CLonLat{dLimit, a.dLat + t * (b.dLat - a.dLat)}
                         : CLonLat{a.dLon + t * (b.dLon - a.dLon), dLimit};
    };
    CGeoRing out;
    for (size_t i = 0; i < ring.size(); ++i) {
        const CLonLat& a = ring[(i + ring.size() - 1) % ring.size()];
        const CLonLat& b = ring[i];
        if (inside(b)) {
            if (!inside(a)) {
                out.push_back(cut(a, b));
            }
            out.push_back(b);
        } else if (inside(a)) {
            out.push_back(cut(a, b));
        }
    }
    return out;
}

double ClippedArea(CGeoRing ring, const CBox& box) {
    for (int nSide = 0; nSide < 4 && !ring.empty(); ++nSide) {
        ring = ClipSide(ring, nSide, box);
    }
    double dTwice = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const CLonLat& a = ring[i];
        const CLonLat& b = ring[(i + 1) % ring.size()];
        dTwice += a.dLon * b.dLat - b.dLon * a.dLat;
    }
    return std::abs(dTwice) / 2;
}

bool Overlaps(const CAreaShape& shape, const CBox& box) {
    const double dTileArea = (box.dEast - box.dWest) * (box.dNorth - box.dSouth);
    for (const CGeoPolygon& polygon : shape.polygons) {
        double dArea = ClippedArea(polygon.rings.front(), box);
        for (size_t i = 1; i < polygon.rings.size(); ++i) {
            dArea -= ClippedArea(polygon.rings[i], box);
        }
        if (dArea > 1e-9 * dTileArea) {
            return true;
        }
    }
    return false;
}

// Every tile of the levels whose square overlaps the shape, in the hand-out order.
std::vector<CTileIndex> BruteForce(const CAreaShape& shape, int32_t nMinLevel, int32_t nMaxLevel) {
    const CGeoRect r = shape.Box();
    std::vector<CTileIndex> tiles;
    for (int32_t nLevel = nMinLevel; nLevel <= nMaxLevel; ++nLevel) {
        const double n = std::ldexp(1.0, 17 - nLevel);
        const CTileWindow w = TileWindowAt(CCoord(r.dNorth, r.dWest, nLevel),
                                           CCoord(r.dSouth, r.dEast, nLevel), nLevel);
        for (int32_t x = w.topLeft.m_nX; x <= w.bottomRight.m_nX; ++x) {
            for (int32_t y = w.topLeft.m_nY; y <= w.bottomRight.m_nY; ++y) {
                const CBox box{LongitudeOfWorldX(x, n), LongitudeOfWorldX(x + 1.0, n),
                               LatitudeOfWorldY(y + 1.0, n), LatitudeOfWorldY(y, n)};
                if (Overlaps(shape, box)) {
                    tiles.push_back(CTileIndex{x, y, nLevel});
                }
            }
        }
    }
    return tiles;
}

std::vector<CTileIndex> Drain(ITileSource& source) {
    std::vector<CTileIndex> tiles;
    CTileIndex tile;
    while (source.Next(tile)) {
        tiles.push_back(tile);
    }
    return tiles;
}

CAreaShape Shape(const std::string& strGeoJson, double dBuffer = 0) {
    const CResult<CAreaShape> shape = AreaOfText(strGeoJson, "test", dBuffer);
    EXPECT_TRUE(shape) << shape.Reason();
    return shape ? *shape : CAreaShape{};
}

int64_t Sum(const std::map<int32_t, int64_t>& levels) {
    int64_t n = 0;
    for (const auto& [nLevel, nTiles] : levels) {
        n += nTiles;
    }
    return n;
}

struct CAreaCase {
    const char* name;
    std::string strFile;
    double dBuffer;
    int32_t nMinLevel, nMaxLevel;
};

const CAreaCase kAreaCases[] = {
    {"rectangle",
     R"({"type":"Polygon","coordinates":[[[116.2,40.1],[116.6,40.1],[116.6,39.8],[116.2,39.8],[116.2,40.1]]]})",
     0, 3, 7},
    {"triangle with long diagonals",
     R"({"type":"Polygon","coordinates":[[[-30.3,-20.7],[41.9,5.2],[-12.1,61.3]]]})", 0, 8, 11},
    {"L-shape",
     R"({"type":"Feature","geometry":{"type":"Polygon","coordinates":[[[10.13,50.07],[10.91,50.07],
       [10.91,50.33],[10.41,50.33],[10.41,50.88],[10.13,50.88],[10.13,50.07]]]}})",
     0, 5, 8},
    {"square with a hole",
     R"({"type":"Polygon","coordinates":[[[2.01,48.01],[3.97,48.01],[3.97,49.93],[2.01,49.93]],
       [[2.52,48.47],[3.43,48.47],[3.43,49.41],[2.52,49.41]]]})",
     0, 6, 9},
    {"multipolygon, two apart and two overlapping",
     R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":{"type":"MultiPolygon",
       "coordinates":[[[[-70.3,-30.2],[-68.1,-30.2],[-69.4,-27.9]]],[[[-60.7,-35.1],[-58.2,-35.1],
       [-58.2,-33.3],[-60.7,-33.3]]]]}},{"type":"Feature","geometry":{"type":"Polygon",
       "coordinates":[[[-59.1,-34.2],[-57.3,-34.2],[-57.3,-32.9],[-59.1,-32.9]]]}}]})",
     0, 6, 9},
    // Edges are straight in longitude and latitude however long: no way round by 180 degrees.
    {"wider than half the world",
     R"({"type":"Polygon","coordinates":[[[-100,10],[100,10],[100,25],[-100,25],[-100,10]]]})", 0,
     12, 14},
    {"the whole world",
     R"({"type":"Polygon","coordinates":[[[-180,-85],[180,-85],[180,85],[-180,85],[-180,-85]]]})",
     0, 15, 17},
    {"corridor along a bent route",
     R"(<gpx><rte><rtept lat="45.03" lon="7.61"/><rtept lat="45.21" lon="7.93"/>
       <rtept lat="45.07" lon="8.34"/></rte></gpx>)",
     2500, 6, 9},
};

TEST(AreaTiles, EachTileWhoseSquareOverlapsTheAreaInTheHandOutOrder) {
    for (const CAreaCase& c : kAreaCases) {
        const auto pShape = std::make_shared<const CAreaShape>(Shape(c.strFile, c.dBuffer));
        const std::vector<CTileIndex> expected = BruteForce(*pShape, c.nMinLevel, c.nMaxLevel);
        CAreaTileSource source(pShape, c.nMinLevel, c.nMaxLevel);
        const std::vector<CTileIndex> tiles = Drain(source);
        EXPECT_EQ(tiles, expected) << c.name;
        EXPECT_GT(expected.size(), 10u) << c.name;
        const std::map<int32_t, int64_t> levels =
            AreaLevelCounts(*pShape, c.nMinLevel, c.nMaxLevel);
        EXPECT_EQ(Sum(levels), static_cast<int64_t>(expected.size())) << c.name;
        EXPECT_EQ(levels.size(), static_cast<size_t>(c.nMaxLevel - c.nMinLevel + 1)) << c.name;
    }
}

// A border of many corners at the coarse levels, where one column holds all its edges: walked and
// counted alike, in about a second (asking each edge about each stretch between corners took
// the square of the corners, far past the test's time limit).
TEST(AreaTiles, ABorderOfManyCornersIsWalkedAsItIsCounted) {
    constexpr int kCorners = 100000;
    std::string strFile = R"({"type":"Polygon","coordinates":[[)";
    for (int i = 0; i < kCorners; ++i) {
        const double dAngle = 2 * 3.141592653589793 * i / kCorners;
        const double dRadius = i % 2 == 0 ? 5.0 : 4.9;  // a saw-tooth outline
        strFile += (i == 0 ? "[" : ",[") + std::to_string(10 + dRadius * std::cos(dAngle)) + "," +
                   std::to_string(45 + dRadius * std::sin(dAngle)) + "]";
    }
    strFile += "]]}";
    const auto pShape = std::make_shared<const CAreaShape>(Shape(strFile));
    CAreaTileSource source(pShape, 14, 17);
    const std::vector<CTileIndex> tiles = Drain(source);
    EXPECT_EQ(Sum(AreaLevelCounts(*pShape, 14, 17)), static_cast<int64_t>(tiles.size()));
    // Zooms 0 to 3 over 5 to 15 east, 40 to 50 north: one tile each at zooms 0 to 2, and at
    // zoom 3 the two on either side of the row border at about 41 degrees.
    EXPECT_EQ(tiles.size(), 1u + 1u + 1u + 2u);
}

// A count asked to stop gives no count rather than a part of one.
TEST(AreaTiles, ACountAskedToStopGivesNone) {
    const CAreaShape shape = Shape(kAreaCases[0].strFile);
    EXPECT_FALSE(AreaLevelCounts(shape, 3, 7, [] { return true; }));
    EXPECT_FALSE(AreaSliceLevelCounts(shape, 3, 7, CTileSlice{0, 10}, [] { return true; }));
    EXPECT_TRUE(AreaLevelCounts(shape, 3, 7, [] { return false; }));
}

TEST(AreaTiles, ARectangleHasTheTilesOfItsCorners) {
    const CAreaShape shape = Shape(kAreaCases[0].strFile);
    const CCoord topLeft(40.1, 116.2, 3);
    const CCoord bottomRight(39.8, 116.6, 7);
    EXPECT_EQ(Sum(AreaLevelCounts(shape, 3, 7)), CountTiles(topLeft, bottomRight));
}

// Level 16 is 2 by 2 tiles split at longitude 0 and the equator, both exact in the projection:
// touching a tile along its border is no overlap.
TEST(AreaTiles, TouchingATileAlongItsBorderLeavesItOut) {
    static const struct {
        const char* name;
        const char* szRing;
        std::set<std::pair<int32_t, int32_t>> tiles;
    } kCases[] = {
        {"north-east square on both borders", "[0,0],[10,0],[10,10],[0,10]", {{1, 0}}},
        {"square round the centre",
         "[-10,-10],[10,-10],[10,10],[-10,10]",
         {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {"triangle with a corner on the centre", "[0,0],[20,10],[10,20]", {{1, 0}}},
        {"strip across the meridian, north", "[-5,20],[5,20],[5,30],[-5,30]", {{0, 0}, {1, 0}}},
        {"diamond whose corners touch the borders",
         "[-10,0],[0,-10],[10,0],[0,10]",
         {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {"south-west square on both borders", "[-10,-10],[0,-10],[0,0],[-10,0]", {{0, 1}}},
    };
    for (const auto& c : kCases) {
        const auto pShape = std::make_shared<const CAreaShape>(
            Shape(std::string(R"({"type":"Polygon","coordinates":[[)") + c.szRing + "]]}"));
        CAreaTileSource source(pShape, 16, 16);
        std::set<std::pair<int32_t, int32_t>> tiles;
        for (const CTileIndex& tile : Drain(source)) {
            tiles.insert({tile.m_nX, tile.m_nY});
        }
        EXPECT_EQ(tiles, c.tiles) << c.name;
    }
}

TEST(AreaTiles, ShardsOfAnAreaAreSlicesOfItsOrder) {
    const CAreaCase& c = kAreaCases[3];
    const auto pShape = std::make_shared<const CAreaShape>(Shape(c.strFile));
    CAreaTileSource whole(pShape, c.nMinLevel, c.nMaxLevel);
    const std::vector<CTileIndex> all = Drain(whole);
    const auto nTotal = static_cast<int64_t>(all.size());
    for (const int64_t nShards : {int64_t{1}, int64_t{3}, int64_t{7}}) {
        std::vector<CTileIndex> joined;
        for (int64_t i = 0; i < nShards; ++i) {
            const CTileSlice slice = ShardSlice(nTotal, {i, nShards});
            CSkippingSliceSource shard(
                std::make_unique<CAreaTileSource>(pShape, c.nMinLevel, c.nMaxLevel), slice);
            const std::vector<CTileIndex> tiles = Drain(shard);
            std::map<int32_t, int64_t> counted;
            for (const CTileIndex& tile : tiles) {
                ++counted[tile.m_nLevel];
            }
            EXPECT_EQ(AreaSliceLevelCounts(*pShape, c.nMinLevel, c.nMaxLevel, slice), counted)
                << i << "/" << nShards;
            joined.insert(joined.end(), tiles.begin(), tiles.end());
        }
        EXPECT_EQ(joined, all) << nShards << " shards";
    }
}

}  // namespace
