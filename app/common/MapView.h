// The map dialog's view of the world: which level is on screen and where, and the conversions
// between window pixels, the level's world pixels and degrees (spherical web mercator, 256-pixel
// tiles). Also the area a drag draws, ordered and clamped. Pure computation on values.
#pragma once

#include <cstdint>

#include "engine/geometry/GeoRect.h"
#include "engine/geometry/TileGeometry.h"

constexpr double kMaxMercatorLatitude = 85.05112878;
constexpr int32_t kMapTileSize = 256;

struct CGeoPoint {
    double dLat = 0.0;
    double dLon = 0.0;
};

struct CScreenPoint {
    double dX = 0.0;
    double dY = 0.0;
};

// The area two dragged corners span, whatever the drag's direction: north-west first, latitudes
// clamped to the projection's +-85.05112878, longitudes to +-180.
CGeoRect AreaFromCorners(const CGeoPoint& a, const CGeoPoint& b);

// Whether the four values describe an area the DownLoad checks would take as corners (in order,
// within the checks' bounds).
bool IsValidArea(const CGeoRect& area);

// The visible tiles of a level: columns and rows, inclusive, inside the grid; empty when
// nMaxX < nMinX.
struct CTileSpan {
    int64_t nMinX = 0;
    int64_t nMinY = 0;
    int64_t nMaxX = -1;
    int64_t nMaxY = -1;
};

class CMapView {
public:
    // The whole world at level 17 in a window of this size.
    CMapView(int nWidth, int nHeight);

    void SetSize(int nWidth, int nHeight);
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    int32_t Level() const { return m_nLevel; }

    // The world's width (and height) in pixels at the level on screen.
    double WorldSize() const;

    CGeoPoint ScreenToGeo(const CScreenPoint& p) const;
    CScreenPoint GeoToScreen(const CGeoPoint& g) const;

    // Centres the level's world on g.
    void CenterOn(const CGeoPoint& g, int32_t nLevel);
    // The finest level at which the area fits in the window, centred on it.
    void ShowArea(const CGeoRect& area);
    void ShowWorld();

    // Moves the map by this many window pixels (the content follows the pointer); the world's
    // centre stays within the world.
    void Pan(double dDx, double dDy);
    // Steps levels (positive: finer, more detail), keeping the position under p where it is.
    // False, changing nothing, when the level would leave -2..17.
    bool ZoomAbout(const CScreenPoint& p, int nSteps);

    CTileSpan VisibleTiles() const;
    // Window position of the top-left corner of tile (x, y) of the level on screen.
    CScreenPoint TileOrigin(int64_t x, int64_t y) const;

private:
    void ClampCenter();

    int m_nWidth;
    int m_nHeight;
    int32_t m_nLevel = kCoarsestLevel;
    double m_dCenterX = 0.0;  // world pixels of the level on screen
    double m_dCenterY = 0.0;
};

// World pixel position of a point at the level whose world is dWorldSize wide.
CScreenPoint GeoToWorld(const CGeoPoint& g, double dWorldSize);
CGeoPoint WorldToGeo(const CScreenPoint& w, double dWorldSize);
