#include "engine/area/AreaFile.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/area/AreaCorridor.h"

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

// An edge is a straight line in longitude and latitude; one longer than half the world is a
// drawing across 180 degrees taken the short way round, which the grid cannot hold.
bool Crosses180(const std::vector<CLonLat>& points, bool bClosed) {
    for (size_t i = 1; i < points.size() + (bClosed ? 1 : 0); ++i) {
        if (std::abs(points[i % points.size()].dLon - points[i - 1].dLon) > 180.0) {
            return true;
        }
    }
    return false;
}

// Checks a ring or a line: the first problem, empty when none.
std::string ProblemOf(const std::vector<CLonLat>& points, bool bClosed) {
    for (const CLonLat& p : points) {
        if (!InRange(p)) {
            return OutOfRange(p);
        }
    }
    return Crosses180(points, bClosed) ? kCrosses180 : "";
}

// GeoJSON repeats a ring's first point at its end, KML too; the shape's rings close themselves.
std::string CloseRings(CAreaShape& shape) {
    for (CGeoPolygon& polygon : shape.polygons) {
        for (CGeoRing& ring : polygon.rings) {
            if (ring.size() > 1 && ring.front().dLon == ring.back().dLon &&
                ring.front().dLat == ring.back().dLat) {
                ring.pop_back();
            }
            if (ring.size() < 3) {
                return "a polygon's ring has fewer than 3 corners";
            }
            if (std::string problem = ProblemOf(ring, true); !problem.empty()) {
                return problem;
            }
        }
    }
    return "";
}

CResult<CAreaShape> ShapeOf(CAreaDrawing drawing, double dBufferMeters) {
    if (const std::string problem = CloseRings(drawing.shape); !problem.empty()) {
        return CResult<CAreaShape>::Failure(problem);
    }
    std::erase_if(drawing.lines, [](const auto& line) { return line.empty(); });
    if (!drawing.lines.empty() && dBufferMeters <= 0) {
        return CResult<CAreaShape>::Failure(
            "a track or route needs --buffer METERS, the corridor's width on each side");
    }
    for (const std::vector<CLonLat>& line : drawing.lines) {
        if (const std::string problem = ProblemOf(line, false); !problem.empty()) {
            return CResult<CAreaShape>::Failure(problem);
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
                               double dBufferMeters) {
    if (!(dBufferMeters >= 0 && dBufferMeters <= kMaxBufferMeters)) {
        return CResult<CAreaShape>::Failure(
            "--buffer: give the corridor's width on each side in metres, more than 0 and at most "
            "100000 (100 km)");
    }
    const size_t nFirst = strText.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    const bool bXml = nFirst != std::string::npos && strText[nFirst] == '<';
    const CResult<CAreaDrawing> drawing = bXml ? ParseXmlArea(strText) : ParseGeoJsonArea(strText);
    if (!drawing) {
        // "NAME:LINE:COLUMN: what" for a place in the file, "NAME: what" without one.
        const bool bPlace = std::isdigit(static_cast<unsigned char>(drawing.Reason().front()));
        return CResult<CAreaShape>::Failure(strName + (bPlace ? ":" : ": ") + drawing.Reason());
    }
    CResult<CAreaShape> shape = ShapeOf(*drawing, dBufferMeters);
    if (!shape) {
        return CResult<CAreaShape>::Failure(strName + ": " + shape.Reason());
    }
    return shape;
}

CResult<CAreaShape> ReadAreaFile(const std::filesystem::path& path, double dBufferMeters) {
    std::ifstream file(path, std::ios::binary);
    std::string strText((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.is_open() || file.bad()) {
        return CResult<CAreaShape>::Failure(path.string() + ": cannot be read");
    }
    return AreaOfText(strText, path.string(), dBufferMeters);
}
