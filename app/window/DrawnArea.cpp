/*
 * Checks whether a ring drawn on the map may be an area, and saves it as a GeoJSON Polygon.
 * CrossesItself tests each pair of non-adjacent edges with SegmentsMeet, which is built on the
 * signs of Cross. WriteDrawnArea formats the ring with DrawnAreaGeoJson and hands the text to a
 * CReplacingFile, which is committed only after a full write.
 */
#include "app/window/DrawnArea.h"

#include <algorithm>
#include <cstdio>

#include "app/common/Settings.h"
#include "platform/ReplacingFile.h"
#include "platform/Utf8.h"

namespace {

// Twice the signed area of the triangle o, a, b. It is positive when b lies counterclockwise of
// the line from o to a, and zero when the three points are collinear.
double Cross(const CLonLat& o, const CLonLat& a, const CLonLat& b) {
    return (a.dLon - o.dLon) * (b.dLat - o.dLat) - (a.dLat - o.dLat) * (b.dLon - o.dLon);
}

bool Within(double d, double a, double b) {
    return d >= std::min(a, b) && d <= std::max(a, b);
}

// Touching counts as meeting: a corner on another edge makes the outline as ambiguous.
bool SegmentsMeet(const CLonLat& a, const CLonLat& b, const CLonLat& c, const CLonLat& d) {
    const double d1 = Cross(c, d, a);
    const double d2 = Cross(c, d, b);
    const double d3 = Cross(a, b, c);
    const double d4 = Cross(a, b, d);
    // The ends of each edge lie strictly on opposite sides of the other edge's line, which is a
    // proper crossing.
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) {
        return true;
    }
    // Otherwise the edges meet only where one end is collinear with the other edge and lies inside
    // that edge's bounding box.
    const auto onSegment = [](const CLonLat& p, const CLonLat& q, const CLonLat& r, double dCross) {
        return dCross == 0 && Within(r.dLon, p.dLon, q.dLon) && Within(r.dLat, p.dLat, q.dLat);
    };
    return onSegment(c, d, a, d1) || onSegment(c, d, b, d2) || onSegment(a, b, c, d3) ||
           onSegment(a, b, d, d4);
}

std::string Coordinate(const CLonLat& corner) {
    char text[64];
    std::snprintf(text, sizeof text, "[%.9f,%.9f]", corner.dLon, corner.dLat);
    return text;
}

}  // namespace

std::filesystem::path DrawnAreaPath() {
    return std::filesystem::absolute(PathOfWide(g_szSettingsPath).parent_path() /
                                     "drawn-area.geojson")
        .lexically_normal();
}

bool CrossesItself(const CGeoRing& ring) {
    const size_t n = ring.size();
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            // Edge i and edge i+1 share a corner, and so do the last edge and the first, so those
            // pairs are skipped. For n corners this leaves n(n−3)/2 pairs to compare: two for a
            // square and none for a triangle.
            const bool bAdjacent = j == i + 1 || (i == 0 && j == n - 1);
            if (!bAdjacent &&
                SegmentsMeet(ring[i], ring[(i + 1) % n], ring[j], ring[(j + 1) % n])) {
                return true;
            }
        }
    }
    return false;
}

std::string DrawnAreaGeoJson(const CGeoRing& ring) {
    std::string text = R"({"type":"Polygon","coordinates":[[)";
    for (const CLonLat& corner : ring) {
        text += Coordinate(corner) + ",";
    }
    // Repeats the first corner to close the ring, so corners A, B, C give [[A,B,C,A]].
    return text + Coordinate(ring.front()) + "]]}\n";
}

bool WriteDrawnArea(const std::filesystem::path& path, const CGeoRing& ring) {
    CReplacingFile file(path);
    const std::string text = DrawnAreaGeoJson(ring);
    // The && chain means a file that failed to open is never written, and a failed write is never
    // committed.
    return file.IsOpen() && file.Write(text.data(), text.size()) && file.Commit();
}
