/*
 * Buffers a polyline into an area by appending to shape a 16-corner disc at each point and a
 * rectangle along each segment, each reaching dMeters from the line.
 */
#include "engine/area/AreaCorridor.h"

#include <cmath>

#include "engine/geometry/Projection.h"

namespace {

// Metres along a degree of latitude on the sphere of the tile grid.
constexpr double kMetersPerDegree = kSphereRadiusMeters * kPi / 180.0;
constexpr int kDiscCorners = 16;

double MetersPerDegreeOfLongitude(double dLat) {
    return kMetersPerDegree * std::cos(dLat * kPi / 180.0);
}

CLonLat Moved(const CLonLat& p, double dEastMeters, double dNorthMeters) {
    return CLonLat{p.dLon + dEastMeters / MetersPerDegreeOfLongitude(p.dLat),
                   p.dLat + dNorthMeters / kMetersPerDegree};
}

// Its edges touch the circle, so the polygon holds the whole disc.
CGeoPolygon Disc(const CLonLat& centre, double dMeters) {
    // The corners sit on a larger circle so the edge midpoints lie at dMeters. Example: 100 m
    // gives corners about 101.96 m out, since cos(pi/16) is about 0.981.
    const double dRadius = dMeters / std::cos(kPi / kDiscCorners);
    CGeoRing ring;
    for (int i = 0; i < kDiscCorners; ++i) {
        const double dAngle = 2 * kPi * i / kDiscCorners;
        ring.push_back(Moved(centre, dRadius * std::cos(dAngle), dRadius * std::sin(dAngle)));
    }
    return CGeoPolygon{{ring}};
}

}  // namespace

void AddCorridor(const std::vector<CLonLat>& line, double dMeters, CAreaShape& shape) {
    // An empty line adds nothing, and a single point adds only its disc.
    for (size_t i = 0; i < line.size(); ++i) {
        shape.polygons.push_back(Disc(line[i], dMeters));
        if (i == 0) {
            continue;
        }
        const CLonLat& a = line[i - 1];
        const CLonLat& b = line[i];
        // East-west metres use the segment's mid latitude, while Moved scales each corner by its
        // own latitude.
        const double dEast = (b.dLon - a.dLon) * MetersPerDegreeOfLongitude((a.dLat + b.dLat) / 2);
        const double dNorth = (b.dLat - a.dLat) * kMetersPerDegree;
        const double dLength = std::hypot(dEast, dNorth);
        // A repeated point has no direction, so only its disc is kept.
        if (dLength == 0) {
            continue;
        }
        // The segment's normal, dMeters long.
        const double dNormalEast = -dNorth / dLength * dMeters;
        const double dNormalNorth = dEast / dLength * dMeters;
        shape.polygons.push_back(CGeoPolygon{
            {{Moved(a, dNormalEast, dNormalNorth), Moved(b, dNormalEast, dNormalNorth),
              Moved(b, -dNormalEast, -dNormalNorth), Moved(a, -dNormalEast, -dNormalNorth)}}});
    }
}
