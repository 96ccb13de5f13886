/*
 * Lists an area's tiles, and counts them, by running one CAreaLevelSweep per level, which gives
 * each column's row intervals between FirstColumn and LastColumn. The source keeps one sweep and
 * one column's intervals at a time, walking levels, then columns, then the rows of each interval
 * in turn, so Next has to be called repeatedly until it returns false. The counting functions run
 * the same sweeps in the same order, so a position counted there matches the tile's place in the
 * source's sequence.
 */
#include "engine/area/AreaTileSource.h"

#include <algorithm>
#include <utility>

// With nMinLevel above nMaxLevel no sweep is made, and the first Next returns false.
CAreaTileSource::CAreaTileSource(std::shared_ptr<const CAreaShape> pShape, int32_t nMinLevel,
                                 int32_t nMaxLevel)
    : m_pShape(std::move(pShape)), m_nMaxLevel(nMaxLevel), m_nLevel(nMinLevel) {
    if (m_nLevel <= m_nMaxLevel) {
        m_sweep.emplace(*m_pShape, m_nLevel);
        // One before the first column, because NextColumn advances before it reads.
        m_nColumn = m_sweep->FirstColumn() - 1;
    }
}

// Moves to the next column with any row inside, entering the next levels as needed.
bool CAreaTileSource::NextColumn() {
    // Columns with no rows inside are skipped; a finished level makes the sweep of the next one,
    // until nMaxLevel is done.
    while (m_sweep) {
        if (m_nColumn < m_sweep->LastColumn()) {
            m_sweep->RowIntervals(++m_nColumn, m_intervals);
            if (!m_intervals.empty()) {
                m_nInterval = 0;
                m_nRow = m_intervals.front().nFirst;
                return true;
            }
            continue;
        }
        if (m_nLevel == m_nMaxLevel) {
            // Dropping the sweep makes every later call return false at once.
            m_sweep.reset();
            return false;
        }
        m_sweep.emplace(*m_pShape, ++m_nLevel);
        m_nColumn = m_sweep->FirstColumn() - 1;
    }
    return false;
}

// m_nRow is the next row to give. With intervals [2..4] and [7..7], the rows come as 2, 3 and 4;
// at 5 the next interval starts at 7; at 8 no interval is left, so the next column is read. The
// first call finds no intervals and goes straight to NextColumn.
bool CAreaTileSource::Next(CTileIndex& tile) {
    if (m_nInterval < m_intervals.size() && m_nRow > m_intervals[m_nInterval].nLast) {
        if (++m_nInterval < m_intervals.size()) {
            m_nRow = m_intervals[m_nInterval].nFirst;
        }
    }
    if (m_nInterval >= m_intervals.size() && !NextColumn()) {
        return false;
    }
    tile = CTileIndex{m_nColumn, m_nRow++, m_nLevel};
    return true;
}

std::map<int32_t, int64_t> AreaLevelCounts(const CAreaShape& shape, int32_t nMinLevel,
                                           int32_t nMaxLevel) {
    // Without a stop check the other overload never gives nullopt, so the dereference always has a
    // value.
    return *AreaLevelCounts(shape, nMinLevel, nMaxLevel, {});
}

std::optional<std::map<int32_t, int64_t>> AreaLevelCounts(
    const CAreaShape& shape, int32_t nMinLevel, int32_t nMaxLevel,
    const std::function<bool()>& isStopRequested) {
    std::map<int32_t, int64_t> levels;
    std::vector<CRowInterval> intervals;
    for (int32_t nLevel = nMinLevel; nLevel <= nMaxLevel; ++nLevel) {
        CAreaLevelSweep sweep(shape, nLevel);
        int64_t nTiles = 0;
        for (int32_t nColumn = sweep.FirstColumn(); nColumn <= sweep.LastColumn(); ++nColumn) {
            // A column of a border of a million corners takes a good part of a second.
            if (isStopRequested && isStopRequested()) {
                return std::nullopt;
            }
            sweep.RowIntervals(nColumn, intervals);
            for (const CRowInterval& rows : intervals) {
                // Widened before subtracting, so a level's total cannot overflow 32 bits.
                nTiles += int64_t{rows.nLast} - rows.nFirst + 1;
            }
        }
        levels[nLevel] = nTiles;
    }
    return levels;
}

// Positions number the tiles in the source's order across all levels, and the slice covers
// [nFirst, nFirst + nTiles). For an interval of 5 rows at position 8, with slice.nFirst 10 and an
// end of 13, it adds min(13, 13) − max(8, 10) = 3. Levels before the slice must still be swept to
// advance the position. The sweep ends once the position reaches the end, and levels with no tile
// in the slice are left out of the map.
std::optional<std::map<int32_t, int64_t>> AreaSliceLevelCounts(
    const CAreaShape& shape, int32_t nMinLevel, int32_t nMaxLevel, const CTileSlice& slice,
    const std::function<bool()>& isStopRequested) {
    std::map<int32_t, int64_t> levels;
    const int64_t nEnd = slice.nFirst + slice.nTiles;
    int64_t nPosition = 0;  // of the interval's first tile in the whole run
    std::vector<CRowInterval> intervals;
    for (int32_t nLevel = nMinLevel; nLevel <= nMaxLevel && nPosition < nEnd; ++nLevel) {
        int64_t nInSlice = 0;
        CAreaLevelSweep sweep(shape, nLevel);
        for (int32_t nColumn = sweep.FirstColumn();
             nColumn <= sweep.LastColumn() && nPosition < nEnd; ++nColumn) {
            if (isStopRequested && isStopRequested()) {
                return std::nullopt;
            }
            sweep.RowIntervals(nColumn, intervals);
            for (const CRowInterval& rows : intervals) {
                const int64_t nRows = int64_t{rows.nLast} - rows.nFirst + 1;
                const int64_t nFrom = std::max(nPosition, slice.nFirst);
                const int64_t nTo = std::min(nPosition + nRows, nEnd);
                nInSlice += std::max<int64_t>(0, nTo - nFrom);
                nPosition += nRows;
            }
        }
        if (nInSlice > 0) {
            levels[nLevel] = nInSlice;
        }
    }
    return levels;
}
