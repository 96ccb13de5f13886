// Cutting a run into N shards: the I-th of N contiguous slices of the run's tiles in the order
// they are handed out, sizes differing by at most one tile, the slices disjoint and together the
// whole run. Plain arithmetic and tile sources that give one slice; no state beyond a cursor.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "engine/geometry/TileGeometry.h"
#include "engine/tiles/TileSource.h"

// Which shard of how many; the whole run when nCount is 1.
struct CShard {
    int64_t nIndex = 0;
    int64_t nCount = 1;
};

// A run of tiles from a first one, in the hand-out order.
struct CTileSlice {
    int64_t nFirst = 0;
    int64_t nTiles = 0;
};

// The shard's slice of nTotal tiles; the first nTotal % N shards hold one tile more.
CTileSlice ShardSlice(int64_t nTotal, const CShard& shard);

// Tiles per level of the slice of a rectangle, computed without walking it.
std::map<int32_t, int64_t> SliceLevelCounts(const CCoord& topLeft, const CCoord& bottomRight,
                                            const CTileSlice& slice);

// The tiles of a rectangle in the mission's order (levels ascending, columns west to east, rows
// north to south), from the slice's first tile, found by arithmetic, for the slice's length.
class CRectangleSliceSource final : public ITileSource {
public:
    CRectangleSliceSource(const CCoord& topLeft, const CCoord& bottomRight,
                          const CTileSlice& slice);
    bool Next(CTileIndex& tile) override;

private:
    void EnterLevel(int32_t nLevel);

    const CCoord m_topLeft;
    const CCoord m_bottomRight;
    CTileWindow m_window;
    CTileIndex m_cursor;
    int64_t m_nLeft;
};

// The slice of another source: its first tiles passed over, then the slice's length of them.
class CSkippingSliceSource final : public ITileSource {
public:
    CSkippingSliceSource(std::unique_ptr<ITileSource> pTiles, const CTileSlice& slice);
    bool Next(CTileIndex& tile) override;

private:
    const std::unique_ptr<ITileSource> m_pTiles;
    int64_t m_nToSkip;
    int64_t m_nLeft;
};
