// The outline of missing tiles as rectangles, and the PMTiles tile id read back into its tile,
// which a check of a pack's directories walks by.
#include <gtest/gtest.h>

#include <vector>

#include "export/PmtilesFormat.h"
#include "export/TileGaps.h"

namespace {

// Gives the tiles to the merger in the order listed and collects every rectangle its callback
// receives, up to and including Finish, in the order they come.
std::vector<CTileRect> Merged(const std::vector<CTileIndex>& tiles) {
    std::vector<CTileRect> rects;
    CTileRectMerger merger([&rects](const CTileRect& rect) { rects.push_back(rect); });
    for (const CTileIndex& tile : tiles) {
        merger.Add(tile);
    }
    merger.Finish();
    return rects;
}

TEST(TileRectMerger, JoinsRunsOfRowsAcrossNeighbouringColumnsOnly) {
    struct CCase {
        const char* szWhat;
        std::vector<CTileIndex> tiles;  // x, y, level in the run's order
        std::vector<CTileRect> rects;   // level, min x, min y, max x, max y
    };
    // In the L case, column 4 holds rows 7 and 8, which makes one rectangle. Columns 5 and 6 each
    // hold only row 8. Since that run differs from column 4's, they start a new rectangle, and
    // because they match each other it widens to span x 5 to 6.
    const std::vector<CCase> cases = {
        {"one tile", {{4, 7, 5}}, {{5, 4, 7, 4, 7}}},
        {"a 2 x 3 block",
         {{4, 7, 5}, {4, 8, 5}, {4, 9, 5}, {5, 7, 5}, {5, 8, 5}, {5, 9, 5}},
         {{5, 4, 7, 5, 9}}},
        {"a gap in the column splits it",
         {{4, 7, 5}, {4, 9, 5}},
         {{5, 4, 7, 4, 7}, {5, 4, 9, 4, 9}}},
        {"other rows in the next column start anew",
         {{4, 7, 5}, {4, 8, 5}, {5, 8, 5}},
         {{5, 4, 7, 4, 8}, {5, 5, 8, 5, 8}}},
        {"a skipped column closes the rectangle",
         {{4, 7, 5}, {6, 7, 5}},
         {{5, 4, 7, 4, 7}, {5, 6, 7, 6, 7}}},
        {"levels never join", {{4, 7, 5}, {4, 7, 6}}, {{5, 4, 7, 4, 7}, {6, 4, 7, 4, 7}}},
        {"an L: the long column, then the foot",
         {{4, 7, 5}, {4, 8, 5}, {5, 8, 5}, {6, 8, 5}},
         {{5, 4, 7, 4, 8}, {5, 5, 8, 6, 8}}},
    };
    for (const CCase& c : cases) {
        EXPECT_EQ(Merged(c.tiles), c.rects) << c.szWhat;
    }
}

TEST(PmtilesFormat, TileIdsReadBackIntoTheirTiles) {
    // Each zoom tries the four corners of its 1 << zoom square and one inner point. At zoom 0 the
    // side is 1, so all five points are (0, 0). At zoom 1 the inner point is (0, 1), since 2 / 3
    // truncates to 0.
    for (int32_t nZoom : {0, 1, 2, 5, 12, 20}) {
        const int64_t nSide = int64_t{1} << nZoom;
        for (const auto& [nX, nY] :
             std::vector<std::pair<int64_t, int64_t>>{{0, 0},
                                                      {nSide - 1, 0},
                                                      {0, nSide - 1},
                                                      {nSide - 1, nSide - 1},
                                                      {nSide / 3, nSide / 2}}) {
            // The tile id is turned back into a tile, and an empty result stops this zoom before
            // its fields are compared.
            const std::optional<CPmtilesTile> tile = PmtilesTileOfId(PmtilesTileId(nZoom, nX, nY));
            ASSERT_TRUE(tile);
            EXPECT_EQ(tile->nZoom, nZoom);
            EXPECT_EQ(tile->nX, nX) << nZoom;
            EXPECT_EQ(tile->nY, nY) << nZoom;
        }
    }
}

}  // namespace
