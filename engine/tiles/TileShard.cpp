/*
 * Computes a shard's slice of a run and gives its tiles. ShardSlice splits the count.
 * SliceLevelCounts intersects the slice with each level's range in the level-ascending order.
 * CRectangleSliceSource jumps to the slice's first tile by arithmetic. CSkippingSliceSource
 * reaches that tile by reading and dropping tiles of any other source.
 */
#include "engine/tiles/TileShard.h"

#include <algorithm>

CTileSlice ShardSlice(int64_t nTotal, const CShard& shard) {
    const int64_t nBase = nTotal / shard.nCount;
    const int64_t nLonger = nTotal % shard.nCount;
    CTileSlice slice;
    // For 10 tiles in 3 shards (base 3, 1 longer), the slices are 0 for 4, 4 for 3 and 7 for 3.
    slice.nFirst = nBase * shard.nIndex + std::min(shard.nIndex, nLonger);
    slice.nTiles = nBase + (shard.nIndex < nLonger ? 1 : 0);
    return slice;
}

std::map<int32_t, int64_t> SliceLevelCounts(const CCoord& topLeft, const CCoord& bottomRight,
                                            const CTileSlice& slice) {
    std::map<int32_t, int64_t> levels;
    const int64_t nEnd = slice.nFirst + slice.nTiles;
    int64_t nLevelFirst = 0;
    for (int32_t nLevel = topLeft.m_nLevel; nLevel <= bottomRight.m_nLevel; ++nLevel) {
        const int64_t nLevelEnd =
            nLevelFirst + TileWindowAt(topLeft, bottomRight, nLevel).TileCount();
        // This is the overlap of [nFirst, nEnd) with the level's range; levels the slice misses
        // give zero or less and are left out.
        const int64_t nOverlap = std::min(nEnd, nLevelEnd) - std::max(slice.nFirst, nLevelFirst);
        if (nOverlap > 0) {
            levels[nLevel] = nOverlap;
        }
        nLevelFirst = nLevelEnd;
    }
    return levels;
}

CRectangleSliceSource::CRectangleSliceSource(const CCoord& topLeft, const CCoord& bottomRight,
                                             const CTileSlice& slice)
    : m_topLeft(topLeft), m_bottomRight(bottomRight), m_nLeft(slice.nTiles) {
    int64_t nSkip = slice.nFirst;
    int32_t nLevel = topLeft.m_nLevel;
    EnterLevel(nLevel);
    // Whole levels are skipped by their counts, but never past bottomRight's level.
    while (nSkip >= m_window.TileCount() && nLevel < bottomRight.m_nLevel) {
        nSkip -= m_window.TileCount();
        EnterLevel(++nLevel);
    }
    const int64_t nHeight = m_window.bottomRight.m_nY - m_window.topLeft.m_nY + 1;
    // Columns hold consecutive tiles: in a window 4 rows high, nSkip 9 is the third column, second
    // row.
    m_cursor.m_nX = m_window.topLeft.m_nX + static_cast<int32_t>(nSkip / nHeight);
    m_cursor.m_nY = m_window.topLeft.m_nY + static_cast<int32_t>(nSkip % nHeight);
}

void CRectangleSliceSource::EnterLevel(int32_t nLevel) {
    m_window = TileWindowAt(m_topLeft, m_bottomRight, nLevel);
    m_cursor = m_window.topLeft;
}

bool CRectangleSliceSource::Next(CTileIndex& tile) {
    if (m_nLeft <= 0) {
        return false;
    }
    --m_nLeft;
    tile = m_cursor;
    // Rows advance first; past the last column the cursor moves to the next level only below
    // bottomRight's level.
    if (++m_cursor.m_nY > m_window.bottomRight.m_nY) {
        m_cursor.m_nY = m_window.topLeft.m_nY;
        if (++m_cursor.m_nX > m_window.bottomRight.m_nX &&
            m_cursor.m_nLevel < m_bottomRight.m_nLevel) {
            EnterLevel(m_cursor.m_nLevel + 1);
        }
    }
    return true;
}

CSkippingSliceSource::CSkippingSliceSource(std::unique_ptr<ITileSource> pTiles,
                                           const CTileSlice& slice)
    : m_pTiles(std::move(pTiles)), m_nToSkip(slice.nFirst), m_nLeft(slice.nTiles) {}

bool CSkippingSliceSource::Next(CTileIndex& tile) {
    // The skip runs on the first call; a source shorter than the skip leaves the slice empty.
    for (; m_nToSkip > 0; --m_nToSkip) {
        if (!m_pTiles->Next(tile)) {
            m_nLeft = 0;
            return false;
        }
    }
    if (m_nLeft <= 0 || !m_pTiles->Next(tile)) {
        m_nLeft = 0;
        return false;
    }
    --m_nLeft;
    return true;
}
