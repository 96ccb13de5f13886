/*
 * Tests that a download can be split into shards. ShardSlice divides a mission's tile count into N
 * slices that follow one another and differ in size by at most one. CRectangleSliceSource computes
 * a slice's tiles from the rectangle, and CSkippingSliceSource reads them from the full list. Both
 * must give the same tiles, SliceLevelCounts must predict how many fall on each level, and the
 * slices joined in order must give back the mission's own hand-out order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/run/MapDownloadMission.h"
#include "engine/tiles/TileShard.h"

namespace {

using engine_test::CVectorSource;

// Reads tiles until Next returns false and keeps them in the order they came.
std::vector<CTileIndex> Drain(ITileSource& source) {
    std::vector<CTileIndex> tiles;
    CTileIndex tile;
    while (source.Next(tile)) {
        tiles.push_back(tile);
    }
    return tiles;
}

// The mission's own hand-out order, from a mission without workers.
std::vector<CTileIndex> MissionOrder(const CCoord& topLeft, const CCoord& bottomRight) {
    CMapDownloadMission mission(topLeft, bottomRight, L"maps", 0, 1, 0);
    std::vector<CTileIndex> tiles;
    // Each task is deleted at the end of its loop pass; the loop stops when GetNextTask returns
    // null.
    while (std::unique_ptr<ITask> pTask{mission.GetNextTask()}) {
        tiles.push_back(pTask->GetTileIndex());
    }
    return tiles;
}

TEST(TileShard, SlicesAreContiguousNearlyEqualAndTogetherTheMissionsOrder) {
    static const struct {
        const char* name;
        CCoord topLeft;
        CCoord bottomRight;
    } kAreas[] = {
        {"city, three levels", engine_test::kCityTopLeft, engine_test::kCityBottomRight},
        {"one tile", CCoord(0, 0, 17), CCoord(0, 0, 17)},
        {"a wide strip over four levels", CCoord(40.1, 100.0, 4), CCoord(39.9, 120.0, 7)},
    };
    for (const auto& area : kAreas) {
        const std::vector<CTileIndex> whole = MissionOrder(area.topLeft, area.bottomRight);
        const auto nTotal = static_cast<int64_t>(whole.size());
        ASSERT_EQ(nTotal, CountTiles(area.topLeft, area.bottomRight)) << area.name;
        // N = 1, uneven sizes, exactly one tile each, and more shards than tiles.
        for (const int64_t nShards : {int64_t{1}, int64_t{3}, int64_t{7}, nTotal, nTotal + 5}) {
            std::vector<CTileIndex> joined;
            // Start the extremes at opposite ends so the first slice sets both.
            int64_t nSmallest = nTotal;
            int64_t nLargest = 0;
            for (int64_t i = 0; i < nShards; ++i) {
                const CTileSlice slice = ShardSlice(nTotal, {i, nShards});
                // Each slice has to begin exactly where the slices before it left off.
                EXPECT_EQ(slice.nFirst, static_cast<int64_t>(joined.size()));
                CRectangleSliceSource rectangle(area.topLeft, area.bottomRight, slice);
                const std::vector<CTileIndex> tiles = Drain(rectangle);
                EXPECT_EQ(static_cast<int64_t>(tiles.size()), slice.nTiles);
                std::map<int32_t, int64_t> counted;
                for (const CTileIndex& tile : tiles) {
                    ++counted[tile.m_nLevel];
                }
                EXPECT_EQ(SliceLevelCounts(area.topLeft, area.bottomRight, slice), counted)
                    << area.name << " shard " << i << "/" << nShards;
                // Built from the mission's full list, this source must give the same tiles as the
                // rectangle source.
                CSkippingSliceSource fromList(std::make_unique<CVectorSource>(whole), slice);
                EXPECT_EQ(Drain(fromList), tiles) << area.name << " shard " << i << "/" << nShards;
                nSmallest = std::min(nSmallest, slice.nTiles);
                nLargest = std::max(nLargest, slice.nTiles);
                joined.insert(joined.end(), tiles.begin(), tiles.end());
            }
            EXPECT_EQ(joined, whole) << area.name << " in " << nShards;
            EXPECT_LE(nLargest - nSmallest, 1) << area.name << " in " << nShards;
        }
    }
}

}  // namespace
