#include "engine/area/AreaColumns.h"

#include <algorithm>
#include <cmath>

#include "engine/geometry/Projection.h"
#include "engine/geometry/TileNumbering.h"

namespace {

constexpr uint8_t kCrossed = 1;
constexpr uint8_t kOddRay = 2;

// Continuous tile coordinates, computed in the pixels of CoordToTileIndex so that a corner
// inside a tile lands in the same tile.
double TileXOf(double dLon, double dTiles) {
    return WorldXOfLongitude(dLon, dTiles * 256) / 256;
}

double TileYOf(double dLat, double dTiles) {
    return (dTiles * 128 - MercatorYOfLatitude(dLat, dTiles * 256)) / 256;
}

int32_t ClampIndex(double dIndex, double dTiles) {
    return static_cast<int32_t>(std::clamp(dIndex, 0.0, dTiles - 1));
}

}  // namespace

CAreaLevelSweep::CAreaLevelSweep(const CAreaShape& shape, int32_t nLevel)
    : m_nLevel(nLevel), m_dTiles(std::ldexp(1.0, ZoomOfLevel(nLevel))) {
    for (uint32_t nPolygon = 0; nPolygon < shape.polygons.size(); ++nPolygon) {
        for (const CGeoRing& ring : shape.polygons[nPolygon].rings) {
            for (size_t i = 0; i < ring.size(); ++i) {
                const CLonLat& a = ring[i];
                const CLonLat& b = ring[(i + 1) % ring.size()];
                m_edges.push_back(CEdge{a.dLon, a.dLat, b.dLon, b.dLat, std::min(a.dLon, b.dLon),
                                        std::max(a.dLon, b.dLon), nPolygon});
            }
        }
    }
    std::sort(m_edges.begin(), m_edges.end(),
              [](const CEdge& a, const CEdge& b) { return a.dMinX < b.dMinX; });
    m_polygonFlags.assign(shape.polygons.size(), 0);
    if (!m_edges.empty()) {
        const CGeoRect box = shape.Box();
        // A column whose open strip meets the box's open longitudes.
        m_nFirstColumn = ClampIndex(std::floor(TileXOf(box.dWest, m_dTiles)), m_dTiles);
        m_nLastColumn = ClampIndex(std::ceil(TileXOf(box.dEast, m_dTiles)) - 1, m_dTiles);
    }
}

void CAreaLevelSweep::Advance(double dWest, double dEast) {
    std::erase_if(m_active, [dWest](const CEdge* pEdge) { return pEdge->dMaxX < dWest; });
    while (m_nNextEdge < m_edges.size() && m_edges[m_nNextEdge].dMinX <= dEast) {
        if (m_edges[m_nNextEdge].dMaxX >= dWest) {
            m_active.push_back(&m_edges[m_nNextEdge]);
        }
        ++m_nNextEdge;
    }
}

// Between two neighbouring events no edge starts, ends or leaves the column, so whether a
// horizontal line meets the area inside the column stays the same over the whole band.
void CAreaLevelSweep::FindEvents(double dWest, double dEast) {
    m_events.clear();
    for (const CEdge* e : m_active) {
        for (const auto& [dX, dY] : {std::pair{e->dX0, e->dY0}, std::pair{e->dX1, e->dY1}}) {
            if (dX >= dWest && dX <= dEast) {
                m_events.push_back(dY);
            }
        }
        for (const double dSide : {dWest, dEast}) {
            if (e->dMinX < dSide && e->dMaxX > dSide) {
                m_events.push_back(e->dY0 +
                                   (dSide - e->dX0) * (e->dY1 - e->dY0) / (e->dX1 - e->dX0));
            }
        }
    }
    std::sort(m_events.begin(), m_events.end());
    m_events.erase(std::unique(m_events.begin(), m_events.end()), m_events.end());
}

// A polygon meets the line at latitude dY inside the column when one of its edges crosses the
// line there (one side of that crossing is inside), or else when the column's middle is inside
// it: a ray north from there meets only edges that cross the column, so the active ones decide.
bool CAreaLevelSweep::BandInside(double dWest, double dEast, double dY) {
    const double dMiddle = (dWest + dEast) / 2;
    m_touched.clear();
    for (const CEdge* e : m_active) {
        uint8_t& flags = m_polygonFlags[e->nPolygon];
        if (flags == 0) {
            m_touched.push_back(e->nPolygon);  // may come twice when its parity returns to 0
        }
        if ((e->dY0 <= dY) != (e->dY1 <= dY)) {
            const double dX = e->dX0 + (dY - e->dY0) * (e->dX1 - e->dX0) / (e->dY1 - e->dY0);
            if (dX > dWest && dX < dEast) {
                flags |= kCrossed;
            }
        }
        if ((e->dX0 <= dMiddle) != (e->dX1 <= dMiddle)) {
            const double dRayY =
                e->dY0 + (dMiddle - e->dX0) * (e->dY1 - e->dY0) / (e->dX1 - e->dX0);
            if (dRayY > dY) {
                flags ^= kOddRay;
            }
        }
    }
    bool bInside = false;
    for (const uint32_t nPolygon : m_touched) {
        bInside = bInside || m_polygonFlags[nPolygon] != 0;
        m_polygonFlags[nPolygon] = 0;
    }
    return bInside;
}

// The rows whose open latitude range meets the open band from dSouth to dNorth.
void CAreaLevelSweep::AddRows(double dNorth, double dSouth,
                              std::vector<CRowInterval>& intervals) const {
    const double dTop = TileYOf(dNorth, m_dTiles);
    const double dBottom = TileYOf(dSouth, m_dTiles);
    if (dBottom <= 0 || dTop >= m_dTiles) {
        return;
    }
    const CRowInterval rows{ClampIndex(std::floor(dTop), m_dTiles),
                            ClampIndex(std::ceil(dBottom) - 1, m_dTiles)};
    if (rows.nLast < rows.nFirst) {
        return;
    }
    if (!intervals.empty() && intervals.back().nLast + 1 >= rows.nFirst) {
        intervals.back().nLast = std::max(intervals.back().nLast, rows.nLast);
        return;
    }
    intervals.push_back(rows);
}

void CAreaLevelSweep::RowIntervals(int32_t nColumn, std::vector<CRowInterval>& intervals) {
    intervals.clear();
    const double dWest = LongitudeOfWorldX(nColumn, m_dTiles);
    const double dEast = LongitudeOfWorldX(nColumn + 1.0, m_dTiles);
    Advance(dWest, dEast);
    FindEvents(dWest, dEast);
    // North to south: bands from the highest latitude down, neighbours inside joined.
    double dBandNorth = 0;
    bool bOpen = false;
    for (size_t i = m_events.size(); i-- > 1;) {
        const double dNorth = m_events[i];
        const double dSouth = m_events[i - 1];
        const bool bInside = BandInside(dWest, dEast, (dNorth + dSouth) / 2);
        if (bInside && !bOpen) {
            dBandNorth = dNorth;
        }
        if (!bInside && bOpen) {
            AddRows(dBandNorth, dNorth, intervals);
        }
        bOpen = bInside;
    }
    if (bOpen) {
        AddRows(dBandNorth, m_events.front(), intervals);
    }
}

int64_t CAreaLevelSweep::CountTiles() {
    int64_t nTiles = 0;
    std::vector<CRowInterval> intervals;
    for (int32_t nColumn = m_nFirstColumn; nColumn <= m_nLastColumn; ++nColumn) {
        RowIntervals(nColumn, intervals);
        for (const CRowInterval& rows : intervals) {
            nTiles += int64_t{rows.nLast} - rows.nFirst + 1;
        }
    }
    return nTiles;
}
