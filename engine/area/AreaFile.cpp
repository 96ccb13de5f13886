#include "engine/area/AreaFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <sstream>
#include <utility>

#include "engine/area/AreaCorridor.h"
#include "platform/FileSystem.h"

namespace {

// The corners' limits of a download: the tile grid ends a little past 85 degrees.
constexpr double kMaxLongitude = 180.0;
constexpr double kMaxLatitude = 85.0;

bool InRange(const CLonLat& p) {
    return p.dLon >= -kMaxLongitude && p.dLon <= kMaxLongitude && p.dLat >= -kMaxLatitude &&
           p.dLat <= kMaxLatitude;
}

std::string Number(double dValue) {
    std::ostringstream text;
    text << dValue;
    return text.str();
}

std::string OutOfRange(const CLonLat& p) {
    return "coordinates out of range: longitude " + Number(p.dLon) + ", latitude " +
           Number(p.dLat) + " (longitudes go from -180 to 180, latitudes from -85 to 85)";
}

constexpr const char* kCrosses180 =
    "the area crosses the 180th meridian: split it into one area on each side";

// Corners between two looks at the stop check while holes are checked.
constexpr size_t kCornersPerLook = 4096;

// A line's segment is straight in longitude and latitude like a polygon's edge, but one longer
// than half the world is a track's step across 180 degrees: no one walks round the world between
// two points of a track, and its corridor would be a band round the world. A polygon's edge may
// be that long: a polygon reaches from its westmost to its eastmost corner, as a world map draws
// it.
bool Crosses180(const std::vector<CLonLat>& line) {
    for (size_t i = 1; i < line.size(); ++i) {
        if (std::abs(line[i].dLon - line[i - 1].dLon) > 180.0) {
            return true;
        }
    }
    return false;
}

std::string OutOfRangeIn(const std::vector<CLonLat>& points) {
    for (const CLonLat& p : points) {
        if (!InRange(p)) {
            return OutOfRange(p);
        }
    }
    return "";
}

std::string PolygonName(size_t nPolygon) {
    return "polygon " + std::to_string(nPolygon + 1);
}

// Corners that all lie on one line (or on one point) enclose nothing: not a single tile.
bool IsFlat(const CGeoRing& ring) {
    const CLonLat& a = ring.front();
    const auto other = std::find_if(ring.begin(), ring.end(), [&a](const CLonLat& p) {
        return p.dLon != a.dLon || p.dLat != a.dLat;
    });
    if (other == ring.end()) {
        return true;
    }
    const double dX = other->dLon - a.dLon;
    const double dY = other->dLat - a.dLat;
    // Decimal corners on one slanted line are off it by rounding only.
    return std::all_of(ring.begin(), ring.end(), [&](const CLonLat& p) {
        const double dPX = p.dLon - a.dLon;
        const double dPY = p.dLat - a.dLat;
        return std::abs(dX * dPY - dY * dPX) <= 1e-12 * std::hypot(dX, dY) * std::hypot(dPX, dPY);
    });
}

struct CSegment {
    CLonLat a, b;
    double dMinX, dMaxX;
};

// On an edge, or inside by the parity of the edges north of it (a ray north from the point).
bool OnOrNorthCrossing(const CSegment& s, const CLonLat& p, bool& bOnEdge) {
    const double dCross =
        (s.b.dLon - s.a.dLon) * (p.dLat - s.a.dLat) - (s.b.dLat - s.a.dLat) * (p.dLon - s.a.dLon);
    if (dCross == 0 && p.dLat >= std::min(s.a.dLat, s.b.dLat) &&
        p.dLat <= std::max(s.a.dLat, s.b.dLat)) {
        bOnEdge = true;
    }
    if ((s.a.dLon <= p.dLon) == (s.b.dLon <= p.dLon)) {
        return false;
    }
    return s.a.dLat + (p.dLon - s.a.dLon) * (s.b.dLat - s.a.dLat) / (s.b.dLon - s.a.dLon) > p.dLat;
}

// The first hole (1 for the first) with a corner outside the outline, a corner on it counting as
// inside; 0 when there is none. The corners are taken west to east against the outline's edges
// that span their longitude, so that a border of many corners is not walked once per corner.
// Nullopt when stopped.
std::optional<size_t> HoleOutside(const CGeoPolygon& polygon, const CStopCheck& isStopRequested) {
    if (polygon.rings.size() < 2) {
        return 0;
    }
    const CGeoRing& outline = polygon.rings.front();
    std::vector<CSegment> edges;
    edges.reserve(outline.size());
    for (size_t i = 0; i < outline.size(); ++i) {
        const CLonLat& a = outline[i];
        const CLonLat& b = outline[(i + 1) % outline.size()];
        edges.push_back(CSegment{a, b, std::min(a.dLon, b.dLon), std::max(a.dLon, b.dLon)});
    }
    std::sort(edges.begin(), edges.end(),
              [](const CSegment& x, const CSegment& y) { return x.dMinX < y.dMinX; });
    std::vector<std::pair<CLonLat, size_t>> corners;
    for (size_t nHole = 1; nHole < polygon.rings.size(); ++nHole) {
        for (const CLonLat& p : polygon.rings[nHole]) {
            corners.emplace_back(p, nHole);
        }
    }
    std::sort(corners.begin(), corners.end(),
              [](const auto& x, const auto& y) { return x.first.dLon < y.first.dLon; });
    std::vector<const CSegment*> active;
    size_t nNext = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        if (i % kCornersPerLook == 0 && isStopRequested && isStopRequested()) {
            return std::nullopt;
        }
        const auto& [p, nHole] = corners[i];
        for (; nNext < edges.size() && edges[nNext].dMinX <= p.dLon; ++nNext) {
            active.push_back(&edges[nNext]);
        }
        std::erase_if(active, [&p](const CSegment* s) { return s->dMaxX < p.dLon; });
        bool bOnEdge = false;
        bool bInside = false;
        for (const CSegment* s : active) {
            bInside ^= OnOrNorthCrossing(*s, p, bOnEdge);
        }
        if (!bInside && !bOnEdge) {
            return nHole;
        }
    }
    return 0;
}

// Drops the first corner repeated at a ring's end (GeoJSON and KML write it; the shape's rings
// close themselves), then refuses a polygon that could only give a surprise: no outline, a corner
// off the grid, no area (no tile at all), a hole reaching out of its outline (the tiles would be
// neither the outline's nor the difference).
CStatus CheckPolygons(CAreaShape& shape, const CStopCheck& isStopRequested) {
    for (size_t nPolygon = 0; nPolygon < shape.polygons.size(); ++nPolygon) {
        CGeoPolygon& polygon = shape.polygons[nPolygon];
        if (polygon.rings.empty()) {
            return CStatus::Failure(PolygonName(nPolygon) + " has no outline");
        }
        for (CGeoRing& ring : polygon.rings) {
            if (ring.size() > 1 && ring.front().dLon == ring.back().dLon &&
                ring.front().dLat == ring.back().dLat) {
                ring.pop_back();
            }
            if (ring.size() < 3) {
                return CStatus::Failure("a polygon's ring has fewer than 3 corners");
            }
            if (std::string problem = OutOfRangeIn(ring); !problem.empty()) {
                return CStatus::Failure(problem);
            }
        }
        if (IsFlat(polygon.rings.front())) {
            return CStatus::Failure(PolygonName(nPolygon) +
                                    " has no area: its corners lie on one line");
        }
        const std::optional<size_t> nHole = HoleOutside(polygon, isStopRequested);
        if (!nHole) {
            return CStatus::Failure("reading stopped", EFailure::Interrupted);
        }
        if (*nHole > 0) {
            return CStatus::Failure(PolygonName(nPolygon) + ", hole " + std::to_string(*nHole) +
                                    ": the hole is not inside the polygon's outline");
        }
    }
    return COk{};
}

CResult<CAreaShape> ShapeOf(CAreaDrawing drawing, double dBufferMeters,
                            const CStopCheck& isStopRequested) {
    if (const CStatus checked = CheckPolygons(drawing.shape, isStopRequested); !checked) {
        return CResult<CAreaShape>::Failure(checked.Reason(), checked.Kind());
    }
    std::erase_if(drawing.lines, [](const auto& line) { return line.empty(); });
    if (!drawing.lines.empty() && dBufferMeters == kNoCorridor) {
        return CResult<CAreaShape>::Failure(
            "it holds a track or route, not an area: the window takes polygons only (a corridor "
            "along a track is made by orvelle-fetch --area FILE --buffer METERS)");
    }
    if (!drawing.lines.empty() && dBufferMeters <= 0) {
        return CResult<CAreaShape>::Failure(
            "a track or route needs --buffer METERS, the corridor's width on each side");
    }
    // A buffer that changes nothing is a mistake about the file, not a choice.
    if (drawing.lines.empty() && !drawing.shape.polygons.empty() && dBufferMeters > 0) {
        return CResult<CAreaShape>::Failure(
            "--buffer applies to lines and tracks; this file has only polygons: leave out "
            "--buffer");
    }
    for (const std::vector<CLonLat>& line : drawing.lines) {
        if (const std::string problem = OutOfRangeIn(line); !problem.empty()) {
            return CResult<CAreaShape>::Failure(problem);
        }
        if (Crosses180(line)) {
            return CResult<CAreaShape>::Failure(kCrosses180);
        }
        AddCorridor(line, dBufferMeters, drawing.shape);
    }
    if (drawing.shape.polygons.empty()) {
        return CResult<CAreaShape>::Failure(
            "no polygon in it (a GeoJSON Polygon or MultiPolygon, a KML Polygon, or a track or "
            "route with --buffer)");
    }
    const CGeoRect box = drawing.shape.Box();
    if (box.dWest < -kMaxLongitude || box.dEast > kMaxLongitude) {
        return CResult<CAreaShape>::Failure("the corridor crosses the 180th meridian");
    }
    if (box.dSouth < -kMaxLatitude || box.dNorth > kMaxLatitude) {
        return CResult<CAreaShape>::Failure(
            "the corridor reaches past latitude 85, where the map ends");
    }
    return std::move(drawing.shape);
}

}  // namespace

CResult<CAreaShape> AreaOfText(const std::string& strText, const std::string& strName,
                               double dBufferMeters, const CStopCheck& isStopRequested) {
    if (dBufferMeters != kNoCorridor &&
        !(dBufferMeters >= 0 && dBufferMeters <= kMaxBufferMeters)) {
        return CResult<CAreaShape>::Failure(
            "--buffer: give the corridor's width on each side in metres, more than 0 and at most "
            "100000 (100 km)");
    }
    const size_t nFirst = strText.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    const bool bXml = nFirst != std::string::npos && strText[nFirst] == '<';
    const CResult<CAreaDrawing> drawing =
        bXml ? ParseXmlArea(strText, isStopRequested) : ParseGeoJsonArea(strText, isStopRequested);
    if (!drawing && drawing.Kind() == EFailure::Interrupted) {
        return CResult<CAreaShape>::Failure(strName + ": " + drawing.Reason(), drawing.Kind());
    }
    if (!drawing) {
        // "NAME:LINE:COLUMN: what" for a place in the file, "NAME: what" without one.
        const bool bPlace = std::isdigit(static_cast<unsigned char>(drawing.Reason().front()));
        return CResult<CAreaShape>::Failure(strName + (bPlace ? ":" : ": ") + drawing.Reason());
    }
    CResult<CAreaShape> shape = ShapeOf(*drawing, dBufferMeters, isStopRequested);
    if (!shape) {
        return CResult<CAreaShape>::Failure(strName + ": " + shape.Reason(), shape.Kind());
    }
    return shape;
}

CResult<CAreaShape> ReadAreaFile(const std::filesystem::path& path, double dBufferMeters,
                                 const CStopCheck& isStopRequested) {
    std::string strText;
    const CStatus read =
        ReadRegularFile(path, "an area file", kMaxAreaFileBytes, isStopRequested, strText);
    if (!read) {
        return CResult<CAreaShape>::Failure(path.string() + ": " + read.Reason(), read.Kind());
    }
    return AreaOfText(strText, path.string(), dBufferMeters, isStopRequested);
}
