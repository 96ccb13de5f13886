#include "engine/area/AreaColumns.h"

#include <algorithm>
#include <cmath>

#include "engine/geometry/Projection.h"
#include "engine/geometry/TileNumbering.h"

namespace {

// Continuous tile coordinates, computed in the pixels of CoordToTileIndex so that a corner
// inside a tile lands in the same tile.
double TileXOf(double dLon, double dTiles) {
    return WorldXOfLongitude(dLon, dTiles * 256) / 256;
}

double TileYOf(double dLat, double dTiles) {
    return (dTiles * 128 - MercatorYOfLatitude(dLat, dTiles * 256)) / 256;
}

// South of every corner: the end of a ray's span without a crossing south of it.
constexpr double kSouthPole = -90.0;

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

// The latitudes where a horizontal line meets the area inside the column, as spans that may
// overlap. A polygon meets the line there when one of its edges crosses the line inside the
// column (one side of that crossing is inside): every edge adds the latitudes of its part inside
// the open strip. Else the polygon meets it where the column's middle is inside: a ray north from
// the middle meets only edges that cross the column, so the active ones decide, and between the
// 1st and 2nd of a polygon's crossings from the north, the 3rd and 4th and so on, an odd number
// of them lies north. A column costs a sort of its edges' spans: asking each edge about each
// stretch between two corners would cost the square of a column's edges, hours at the coarse
// levels for a border of a million corners, where one column holds them all.
void CAreaLevelSweep::FindSpans(double dWest, double dEast) {
    m_spans.clear();
    m_rays.clear();
    const double dMiddle = (dWest + dEast) / 2;
    for (const CEdge* e : m_active) {
        const auto latitudeAt = [e](double dX) {
            if (dX == e->dX0) {
                return e->dY0;
            }
            if (dX == e->dX1) {
                return e->dY1;
            }
            return e->dY0 + (dX - e->dX0) * (e->dY1 - e->dY0) / (e->dX1 - e->dX0);
        };
        if (e->dY0 != e->dY1) {
            if (e->dX0 == e->dX1) {
                if (e->dX0 > dWest && e->dX0 < dEast) {
                    m_spans.emplace_back(std::min(e->dY0, e->dY1), std::max(e->dY0, e->dY1));
                }
            } else if (e->dMinX < dEast && e->dMaxX > dWest) {
                const double dA = latitudeAt(std::max(e->dMinX, dWest));
                const double dB = latitudeAt(std::min(e->dMaxX, dEast));
                m_spans.emplace_back(std::min(dA, dB), std::max(dA, dB));
            }
        }
        if ((e->dX0 <= dMiddle) != (e->dX1 <= dMiddle)) {
            m_rays.emplace_back(e->nPolygon, latitudeAt(dMiddle));
        }
    }
    std::sort(m_rays.begin(), m_rays.end());
    for (size_t nEnd = m_rays.size(); nEnd > 0;) {
        size_t nBegin = nEnd - 1;  // one polygon's crossings: [nBegin, nEnd)
        while (nBegin > 0 && m_rays[nBegin - 1].first == m_rays[nEnd - 1].first) {
            --nBegin;
        }
        for (size_t nTop = nEnd; nTop > nBegin; nTop -= std::min<size_t>(2, nTop - nBegin)) {
            // An odd count of crossings: the ray from below the last one meets them all.
            const double dSouth = nTop - 1 > nBegin ? m_rays[nTop - 2].second : kSouthPole;
            m_spans.emplace_back(dSouth, m_rays[nTop - 1].second);
        }
        nEnd = nBegin;
    }
    std::sort(m_spans.begin(), m_spans.end());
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
    FindSpans(dWest, dEast);
    // Overlapping spans joined, south to north; their rows then go north to south.
    size_t nJoined = 0;
    for (const auto& span : m_spans) {
        if (span.second <= span.first) {
            continue;  // a single latitude meets no row with any area
        }
        if (nJoined > 0 && span.first <= m_spans[nJoined - 1].second) {
            m_spans[nJoined - 1].second = std::max(m_spans[nJoined - 1].second, span.second);
        } else {
            m_spans[nJoined++] = span;
        }
    }
    for (size_t i = nJoined; i-- > 0;) {
        AddRows(m_spans[i].second, m_spans[i].first, intervals);
    }
}
