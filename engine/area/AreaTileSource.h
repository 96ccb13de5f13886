// The tiles of an area in the mission's order (levels ascending, columns west to east, rows north
// to south), the tiles outside the area passed over. Holds one column's row intervals at a time,
// and shares the shape with whoever made it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "engine/area/AreaColumns.h"
#include "engine/tiles/TileShard.h"
#include "engine/tiles/TileSource.h"

class CAreaTileSource final : public ITileSource {
public:
    CAreaTileSource(std::shared_ptr<const CAreaShape> pShape, int32_t nMinLevel, int32_t nMaxLevel);
    bool Next(CTileIndex& tile) override;

private:
    bool NextColumn();

    const std::shared_ptr<const CAreaShape> m_pShape;
    const int32_t m_nMaxLevel;
    int32_t m_nLevel;
    std::optional<CAreaLevelSweep> m_sweep;
    int32_t m_nColumn = 0;
    std::vector<CRowInterval> m_intervals;
    size_t m_nInterval = 0;
    int32_t m_nRow = 0;
};

// Tiles per level of the area, from nMinLevel to nMaxLevel.
std::map<int32_t, int64_t> AreaLevelCounts(const CAreaShape& shape, int32_t nMinLevel,
                                           int32_t nMaxLevel);

// The same, asking isStopRequested before each column: nullopt when it said so.
std::optional<std::map<int32_t, int64_t>> AreaLevelCounts(
    const CAreaShape& shape, int32_t nMinLevel, int32_t nMaxLevel,
    const std::function<bool()>& isStopRequested);

// Tiles per level of the slice of the area's tiles, counted by whole row intervals; nullopt when
// isStopRequested (asked before each column, when given) said so.
std::optional<std::map<int32_t, int64_t>> AreaSliceLevelCounts(
    const CAreaShape& shape, int32_t nMinLevel, int32_t nMaxLevel, const CTileSlice& slice,
    const std::function<bool()>& isStopRequested = {});
