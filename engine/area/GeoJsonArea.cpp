// GeoJSON's geometries as an area drawing, read with nlohmann::json.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

#include "engine/area/AreaFile.h"

namespace {

using json = nlohmann::json;

// A structure that is not GeoJSON: the message without a place, as the parser gives none.
struct CShapeError {
    std::string strWhat;
};

CLonLat PointOf(const json& position) {
    if (!position.is_array() || position.size() < 2 || !position[0].is_number() ||
        !position[1].is_number()) {
        throw CShapeError{"a position is not [longitude, latitude]"};
    }
    return CLonLat{position[0].get<double>(), position[1].get<double>()};
}

std::vector<CLonLat> PointsOf(const json& positions) {
    if (!positions.is_array()) {
        throw CShapeError{"coordinates are not a list of positions"};
    }
    std::vector<CLonLat> points;
    for (const json& position : positions) {
        points.push_back(PointOf(position));
    }
    return points;
}

CGeoPolygon PolygonOf(const json& rings) {
    if (!rings.is_array() || rings.empty()) {
        throw CShapeError{"a polygon has no rings"};
    }
    CGeoPolygon polygon;
    for (const json& ring : rings) {
        polygon.rings.push_back(PointsOf(ring));
    }
    return polygon;
}

const json& Member(const json& object, const char* szName) {
    const auto it = object.find(szName);
    if (it == object.end()) {
        throw CShapeError{std::string("a \"") + szName + "\" is missing"};
    }
    return *it;
}

void AddGeoJson(const json& object, CAreaDrawing& drawing) {
    if (!object.is_object()) {
        throw CShapeError{"a geometry is not an object"};
    }
    const auto typeIt = object.find("type");
    const std::string strType =
        typeIt != object.end() && typeIt->is_string() ? typeIt->get<std::string>() : "";
    if (strType == "FeatureCollection") {
        for (const json& feature : Member(object, "features")) {
            AddGeoJson(feature, drawing);
        }
    } else if (strType == "Feature") {
        const json& geometry = Member(object, "geometry");
        if (!geometry.is_null()) {
            AddGeoJson(geometry, drawing);
        }
    } else if (strType == "GeometryCollection") {
        for (const json& geometry : Member(object, "geometries")) {
            AddGeoJson(geometry, drawing);
        }
    } else if (strType == "Polygon") {
        drawing.shape.polygons.push_back(PolygonOf(Member(object, "coordinates")));
    } else if (strType == "MultiPolygon") {
        for (const json& polygon : Member(object, "coordinates")) {
            drawing.shape.polygons.push_back(PolygonOf(polygon));
        }
    } else if (strType == "LineString") {
        drawing.lines.push_back(PointsOf(Member(object, "coordinates")));
    } else if (strType == "MultiLineString") {
        for (const json& line : Member(object, "coordinates")) {
            drawing.lines.push_back(PointsOf(line));
        }
    }
    // Points and unknown types hold no area.
}

// nlohmann counts the bytes read up to the error; lines and columns count from 1.
std::string PlaceOf(const std::string& strText, size_t nByte) {
    const size_t nAt = std::min(nByte > 0 ? nByte - 1 : 0, strText.size());
    const size_t nLine = 1 + std::count(strText.begin(), strText.begin() + nAt, '\n');
    const size_t nLastBreak = nAt == 0 ? std::string::npos : strText.rfind('\n', nAt - 1);
    const size_t nColumn = nLastBreak == std::string::npos ? nAt + 1 : nAt - nLastBreak;
    return std::to_string(nLine) + ":" + std::to_string(nColumn);
}

}  // namespace

CResult<CAreaDrawing> ParseGeoJsonArea(const std::string& strText) {
    json document;
    try {
        document = json::parse(strText);
    } catch (const json::parse_error& error) {
        return CResult<CAreaDrawing>::Failure(PlaceOf(strText, error.byte) + ": not valid JSON");
    }
    CAreaDrawing drawing;
    try {
        AddGeoJson(document, drawing);
    } catch (const CShapeError& error) {
        return CResult<CAreaDrawing>::Failure("not a GeoJSON area: " + error.strWhat);
    }
    return drawing;
}
