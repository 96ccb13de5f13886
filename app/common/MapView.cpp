/*
 * Keeps one level and a centre in that level's world pixels, and converts between window pixels,
 * world pixels and degrees. A window point is its world point less the centre plus half the
 * window. Every change of size, centre or level ends in ClampCenter, so the centre stays within 0
 * to WorldSize. The free functions order the corners of a drag and check an area against the same
 * bounds as the download check.
 */
#include "app/common/MapView.h"

#include <algorithm>
#include <cmath>

#include "engine/geometry/Projection.h"
#include "engine/hosts/TileLocation.h"

namespace {

double Clamp(double d, double dLimit) {
    return std::clamp(d, -dLimit, dLimit);
}

}  // namespace

// For example, corners (10, 20) and (5, 30) give north 10, west 20, south 5 and east 30, in
// whichever order they were dragged.
CGeoRect AreaFromCorners(const CGeoPoint& a, const CGeoPoint& b) {
    const double dLatA = Clamp(a.dLat, kMaxMercatorLatitude);
    const double dLatB = Clamp(b.dLat, kMaxMercatorLatitude);
    const double dLonA = Clamp(a.dLon, 180.0);
    const double dLonB = Clamp(b.dLon, 180.0);
    return {std::max(dLatA, dLatB), std::min(dLonA, dLonB), std::min(dLatA, dLatB),
            std::max(dLonA, dLonB)};
}

bool IsValidArea(const CGeoRect& area) {
    auto within = [](double d, double dLimit) { return d >= -dLimit && d <= dLimit; };
    return area.dWest <= area.dEast && area.dSouth <= area.dNorth && within(area.dWest, 180.0) &&
           within(area.dEast, 180.0) && within(area.dNorth, kMaxMercatorLatitude) &&
           within(area.dSouth, kMaxMercatorLatitude);
}

CScreenPoint GeoToWorld(const CGeoPoint& g, double dWorldSize) {
    // Clamping the latitude keeps the Mercator y finite at the poles.
    const double dLat = Clamp(g.dLat, kMaxMercatorLatitude);
    return {WorldXOfLongitude(g.dLon, dWorldSize),
            dWorldSize / 2 - MercatorYOfLatitude(dLat, dWorldSize)};
}

CGeoPoint WorldToGeo(const CScreenPoint& w, double dWorldSize) {
    return {LatitudeOfWorldY(w.dY, dWorldSize), LongitudeOfWorldX(w.dX, dWorldSize)};
}

CMapView::CMapView(int nWidth, int nHeight) : m_nWidth(nWidth), m_nHeight(nHeight) {
    ShowWorld();
}

void CMapView::SetSize(int nWidth, int nHeight) {
    // The size never drops below 1 pixel, whatever the window reports.
    m_nWidth = std::max(nWidth, 1);
    m_nHeight = std::max(nHeight, 1);
    ClampCenter();
}

double CMapView::WorldSize() const {
    return kMapTileSize * static_cast<double>(TilesPerSide(m_nLevel));
}

CGeoPoint CMapView::ScreenToGeo(const CScreenPoint& p) const {
    // For example, a window 800 wide with centre x 1000 maps window x 0 to world x 600.
    return WorldToGeo({m_dCenterX + p.dX - m_nWidth / 2.0, m_dCenterY + p.dY - m_nHeight / 2.0},
                      WorldSize());
}

CScreenPoint CMapView::GeoToScreen(const CGeoPoint& g) const {
    const CScreenPoint w = GeoToWorld(g, WorldSize());
    return {w.dX - m_dCenterX + m_nWidth / 2.0, w.dY - m_dCenterY + m_nHeight / 2.0};
}

void CMapView::CenterOn(const CGeoPoint& g, int32_t nLevel) {
    m_nLevel = std::clamp(nLevel, kFinestLevel, kCoarsestLevel);
    const CScreenPoint w = GeoToWorld(g, WorldSize());
    m_dCenterX = w.dX;
    m_dCenterY = w.dY;
    ClampCenter();
}

void CMapView::ShowArea(const CGeoRect& area) {
    // Levels are tried from the finest up, so the first that fits the area's width and height in
    // world pixels is the finest that fits.
    for (int32_t nLevel = kFinestLevel; nLevel <= kCoarsestLevel; ++nLevel) {
        const double dSize = kMapTileSize * static_cast<double>(TilesPerSide(nLevel));
        const CScreenPoint nw = GeoToWorld({area.dNorth, area.dWest}, dSize);
        const CScreenPoint se = GeoToWorld({area.dSouth, area.dEast}, dSize);
        if (se.dX - nw.dX <= m_nWidth && se.dY - nw.dY <= m_nHeight) {
            const CScreenPoint centre{(nw.dX + se.dX) / 2.0, (nw.dY + se.dY) / 2.0};
            CenterOn(WorldToGeo(centre, dSize), nLevel);
            return;
        }
    }
    // The area fits at no level, so the whole world is shown.
    ShowWorld();
}

void CMapView::ShowWorld() {
    CenterOn({0.0, 0.0}, kCoarsestLevel);
}

void CMapView::Pan(double dDx, double dDy) {
    // Subtracting moves the centre against the drag, so the content follows the pointer.
    m_dCenterX -= dDx;
    m_dCenterY -= dDy;
    ClampCenter();
}

bool CMapView::ZoomAbout(const CScreenPoint& p, int nSteps) {
    // A positive step makes the level number smaller, which is finer.
    const int32_t nLevel = m_nLevel - nSteps;
    if (nSteps == 0 || nLevel < kFinestLevel || nLevel > kCoarsestLevel) {
        return false;
    }
    // The world grows by 2^nSteps, and the point under p is rescaled and then put back under p.
    // For example, with centre 1000 and offset 100, point 1100 becomes 2200, so the new centre is
    // 2100.
    const double dScale = std::ldexp(1.0, nSteps);
    const double dOffsetX = p.dX - m_nWidth / 2.0;
    const double dOffsetY = p.dY - m_nHeight / 2.0;
    m_dCenterX = (m_dCenterX + dOffsetX) * dScale - dOffsetX;
    m_dCenterY = (m_dCenterY + dOffsetY) * dScale - dOffsetY;
    m_nLevel = nLevel;
    ClampCenter();
    return true;
}

CTileSpan CMapView::VisibleTiles() const {
    const int64_t nSide = TilesPerSide(m_nLevel);
    // floor rounds negative positions down, so a window edge beyond the world's left or top gives
    // tile -1 rather than 0 before the clamp.
    auto tile = [](double d) { return static_cast<int64_t>(std::floor(d / kMapTileSize)); };
    CTileSpan span;
    // The span is clamped to the grid 0 to nSide-1.
    span.nMinX = std::max<int64_t>(0, tile(m_dCenterX - m_nWidth / 2.0));
    span.nMinY = std::max<int64_t>(0, tile(m_dCenterY - m_nHeight / 2.0));
    span.nMaxX = std::min<int64_t>(nSide - 1, tile(m_dCenterX + m_nWidth / 2.0));
    span.nMaxY = std::min<int64_t>(nSide - 1, tile(m_dCenterY + m_nHeight / 2.0));
    return span;
}

CScreenPoint CMapView::TileOrigin(int64_t x, int64_t y) const {
    return {static_cast<double>(x) * kMapTileSize - m_dCenterX + m_nWidth / 2.0,
            static_cast<double>(y) * kMapTileSize - m_dCenterY + m_nHeight / 2.0};
}

// The world's centre stays on the world, so that a pan or a zoom never loses the map.
void CMapView::ClampCenter() {
    // Bounded by the world's edges, so the centre may sit on a world corner with half the window
    // empty.
    const double dSize = WorldSize();
    m_dCenterX = std::clamp(m_dCenterX, 0.0, dSize);
    m_dCenterY = std::clamp(m_dCenterY, 0.0, dSize);
}
