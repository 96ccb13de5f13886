// Which tiles of a level an area covers, one column at a time: per column only the intervals of
// rows whose tile square overlaps the area with positive area, so that memory follows the
// shape's edges, never its tile count. Columns are asked west to east; the sweep keeps the edges
// that cross the current column. Owns copies of the shape's edges.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/area/AreaShape.h"

// Rows nFirst to nLast, both included, north to south.
struct CRowInterval {
    int32_t nFirst = 0;
    int32_t nLast = 0;

    friend bool operator==(const CRowInterval&, const CRowInterval&) = default;
};

class CAreaLevelSweep {
public:
    CAreaLevelSweep(const CAreaShape& shape, int32_t nLevel);

    // The columns the shape's box touches; LastColumn() < FirstColumn() for an empty shape.
    int32_t FirstColumn() const { return m_nFirstColumn; }
    int32_t LastColumn() const { return m_nLastColumn; }

    // The row intervals of column nColumn, ascending and disjoint. Columns must come in
    // ascending order.
    void RowIntervals(int32_t nColumn, std::vector<CRowInterval>& intervals);

private:
    struct CEdge {
        double dX0, dY0, dX1, dY1;  // longitude, latitude
        double dMinX, dMaxX;
        uint32_t nPolygon;
    };

    void Advance(double dWest, double dEast);
    void FindSpans(double dWest, double dEast);
    void AddRows(double dNorth, double dSouth, std::vector<CRowInterval>& intervals) const;

    int32_t m_nLevel;
    double m_dTiles;  // tiles on a side of the level's grid
    int32_t m_nFirstColumn = 0;
    int32_t m_nLastColumn = -1;
    std::vector<CEdge> m_edges;  // by their west end
    size_t m_nNextEdge = 0;
    std::vector<const CEdge*> m_active;
    std::vector<std::pair<double, double>> m_spans;   // south, north: inside between them
    std::vector<std::pair<uint32_t, double>> m_rays;  // polygon, latitude of a ray crossing
};
