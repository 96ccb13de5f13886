// Positions, tile addresses and the arithmetic between them: which tile holds a position, which
// tiles cover a rectangle at a level, and how many tiles a download has. Pure computation.
// Levels run opposite to the service's zoom: z = 17 - level; level 17 is the world in one tile.
#pragma once

#include <cstdint>

// A geographic position (degrees) together with a level.
class CCoord {
public:
    CCoord() = default;
    CCoord(double dLat, double dLon, int32_t nLevel)
        : m_dLat(dLat), m_dLon(dLon), m_nLevel(nLevel) {}
    CCoord(const CCoord&) = default;
    CCoord& operator=(const CCoord&) = default;
    virtual ~CCoord() = default;

    double m_dLat = 0.0;   // north positive
    double m_dLon = 0.0;   // east positive
    int32_t m_nLevel = 0;  // the system's level
};

// The address of one tile: column (eastwards from longitude -180), row (southwards), level.
struct CTileIndex {
    int32_t m_nX = 0;
    int32_t m_nY = 0;
    int32_t m_nLevel = 0;

    friend bool operator==(const CTileIndex&, const CTileIndex&) = default;
};

// The inclusive rectangle of tiles covering two corners at one level.
struct CTileWindow {
    CTileIndex topLeft;
    CTileIndex bottomRight;

    int64_t TileCount() const;
};

constexpr int32_t kFinestLevel = -2;
constexpr int32_t kCoarsestLevel = 17;

// The tile containing the position at the position's level. The operation order is fixed: it
// decides which tile a position lying exactly on a tile edge falls into. Defined for levels
// -6 to 17; nothing is clamped (longitude 180 gives the column one past the grid).
CTileIndex CoordToTileIndex(const CCoord& c);

// The tile window of the corners' latitudes and longitudes at nLevel (not at their own levels),
// kept inside the level's grid: a corner at longitude 180 gives the last column.
CTileWindow TileWindowAt(const CCoord& topLeft, const CCoord& bottomRight, int32_t nLevel);

// Tiles of a download: the windows of every level from topLeft's level up to bottomRight's,
// summed in 64 bits; 0 when the first level is greater than the last.
int64_t CountTiles(const CCoord& topLeft, const CCoord& bottomRight);
