/*
 * Tests the tile math of the engine. CoordToTileIndex finds the tile that holds a latitude and
 * longitude at a level. CountTiles and TileWindowAt count and bound the tiles of a rectangle over
 * a range of levels. The TileNumbering helpers convert between levels, zooms, grid sides and rows
 * counted from the south. The cases show that a level's grid is 2^(17 - level) tiles on a side:
 * one tile at level 17 and 524288 at level -2. Each table case carries its name into the failure
 * message.
 */
#include "engine/geometry/TileGeometry.h"

#include <gtest/gtest.h>

#include "engine/geometry/TileNumbering.h"

namespace {

struct PositionCase {
    const char* name;
    double lat;
    double lon;
    int32_t level;
    // Column, row and level of the tile expected to hold the point.
    CTileIndex expected;
};

TEST(TileGeometry, CoordToTileIndexFindsTheContainingTile) {
    // Level 10 has 2^7 = 128 columns, so longitude 180 maps to column 128, one column past the
    // last one (127). Level 16 has 2 columns and 2 rows, so a point exactly on longitude 0 or on
    // the equator lands on column 1 or row 1.
    const PositionCase cases[] = {
        {"origin, world tile", 0, 0, 17, {0, 0, 17}},
        {"origin, level 0", 0, 0, 0, {65536, 65536, 0}},
        {"city at level 7", 39.9, 116.4, 7, {843, 388, 7}},
        {"city at the finest level", 39.9, 116.4, -2, {431663, 198674, -2}},
        {"longitude 180 falls one column past the grid", 0, 180, 10, {128, 64, 10}},
        {"just west of 180 stays inside", 0, 179.9999, 10, {127, 64, 10}},
        {"south-east corner of the world tile", -85, 180, 17, {1, 0, 17}},
        {"north-west corner of the world tile", 85, -180, 17, {0, 0, 17}},
        {"northern limit at level 0", 85, 0, 0, {65536, 214, 0}},
        {"southern limit at level 0", -85, 0, 0, {65536, 130857, 0}},
        {"exactly on a tile edge (lon 0 at level 16) goes east", 10, 0, 16, {1, 0, 16}},
        {"exactly on a row edge (equator at level 16) goes south", 0, -10, 16, {0, 1, 16}},
        // Truncating the row's pixel once, then again after the subtraction, ends a row higher.
        {"row pixel truncated once", 0.0103, 0, -2, {262144, 262129, -2}},
        // A floor or a shift in place of the truncating division gives row -1.
        {"near the pole divides toward zero", 89, 0, 17, {0, 0, 17}},
    };
    for (const PositionCase& c : cases) {
        EXPECT_EQ(CoordToTileIndex(CCoord(c.lat, c.lon, c.level)), c.expected) << c.name;
    }
}

struct CountCase {
    const char* name;
    CCoord topLeft;
    CCoord bottomRight;
    // Tiles summed over every level from topLeft's level down to bottomRight's level, both
    // included. Levels 16 to 17 give 2 + 1 = 3.
    int64_t expected;
};

TEST(TileGeometry, CountTilesSumsTheWindowsOfEveryLevel) {
    // The column at 180 is counted as the grid's last column. Latitudes 1 and -1 fall on either
    // side of the equator, so at level 10 that column spans rows 63 and 64 and holds 2 tiles.
    const CountCase cases[] = {
        {"one tile at the world level", {1, 1, 17}, {-1, 2, 17}, 1},
        {"two rows at level 16", {1, 1, 16}, {-1, 2, 16}, 2},
        {"levels 16 to 17", {1, 1, 16}, {-1, 2, 17}, 3},
        {"city, levels 5 to 7", {40.1, 116.2, 5}, {39.8, 116.6, 7}, 38},
        {"city, finest level alone", {40.1, 116.2, -2}, {39.8, 116.6, -2}, 333464},
        {"first level above the last", {40.1, 116.2, 7}, {39.8, 116.6, 5}, 0},
        // 2^19 columns (longitude 180 is the grid's edge) x 522572 rows: beyond any 32-bit total.
        {"whole world at the finest level", {85, -180, -2}, {-85, 180, -2}, 524288LL * 522572},
        {"whole world, the one-tile level", {85, -180, 17}, {-85, 180, 17}, 1},
        {"the column at 180 alone", {1, 180, 10}, {-1, 180, 10}, 2},
    };
    for (const CountCase& c : cases) {
        EXPECT_EQ(CountTiles(c.topLeft, c.bottomRight), c.expected) << c.name;
    }
}

TEST(TileGeometry, WindowUsesTheGivenLevelNotTheCornersLevels) {
    // The corners' own levels 5 and 7 are ignored; only level 6 decides which tiles the window
    // covers.
    const CTileWindow w = TileWindowAt({40.1, 116.2, 5}, {39.8, 116.6, 7}, 6);
    EXPECT_EQ(w.topLeft, (CTileIndex{1685, 774, 6}));
    EXPECT_EQ(w.TileCount(), 9);
}

// The column past the edge that longitude 180 converts to is never part of a window.
TEST(TileGeometry, WindowsStayInsideTheGridAtLongitude180) {
    // At level 17 nLast is 0; at level -2 it is 2^19 - 1.
    for (int32_t nLevel = kFinestLevel; nLevel <= kCoarsestLevel; ++nLevel) {
        const CTileWindow w = TileWindowAt({85, -180, nLevel}, {-85, 180, nLevel}, nLevel);
        const int32_t nLast = static_cast<int32_t>((int64_t{1} << (17 - nLevel)) - 1);
        EXPECT_EQ(w.topLeft.m_nX, 0) << nLevel;
        EXPECT_EQ(w.bottomRight.m_nX, nLast) << nLevel;
        // Latitude -85 stays inside the grid on every level, so only the upper bound is checked
        // for rows.
        EXPECT_LE(w.bottomRight.m_nY, nLast) << nLevel;
    }
}

// Levels against zooms, grid sizes and the south-counted rows of the packs and {-y}.
TEST(TileNumbering, LevelsZoomsGridsAndFlippedRowsAgree) {
    const struct {
        int32_t level;
        int32_t zoom;
        int64_t side;
    } kCases[] = {{17, 0, 1}, {7, 10, 1024}, {0, 17, 131072}, {-2, 19, 524288}};
    for (const auto& c : kCases) {
        EXPECT_EQ(ZoomOfLevel(c.level), c.zoom) << c.level;
        EXPECT_EQ(LevelOfZoom(c.zoom), c.level) << c.level;
        EXPECT_EQ(TilesPerSide(c.level), c.side) << c.level;
        // Flipping a row twice gives the row back, and row 0 flips to the last row.
        EXPECT_EQ(FlippedRow(c.zoom, 0), c.side - 1) << "the north row is the south's last";
        EXPECT_EQ(FlippedRow(c.zoom, FlippedRow(c.zoom, c.side / 3)), c.side / 3) << c.level;
        EXPECT_TRUE(IsInsideGrid(c.zoom, c.side - 1, c.side - 1)) << c.level;
        EXPECT_FALSE(IsInsideGrid(c.zoom, c.side, 0)) << c.level;
        EXPECT_FALSE(IsInsideGrid(c.zoom, 0, -1)) << c.level;
    }
    // The city tile of the packs' tests: level 7, row 388 is zoom 10, south row 635.
    EXPECT_EQ(FlippedRow(ZoomOfLevel(7), 388), 635);
}

}  // namespace
