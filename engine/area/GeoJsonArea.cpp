// GeoJSON's geometries as an area drawing, read with nlohmann::json.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/area/AreaFile.h"

namespace {

using json = nlohmann::json;

// A structure that is not GeoJSON: the message without a place, as the parser gives none.
struct CShapeError {
    // The refusal's text, which ParseGeoJsonArea prefixes with "not a GeoJSON area: ".
    std::string strWhat;
};

// Further numbers in a position, such as an altitude, are ignored.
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

// An empty rings array is refused here; the corner count of each ring is checked later, when
// polygons are checked.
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

// Throws a CShapeError naming the member, so a missing member comes out as a GeoJSON refusal.
const json& Member(const json& object, const char* szName) {
    const auto it = object.find(szName);
    if (it == object.end()) {
        throw CShapeError{std::string("a \"") + szName + "\" is missing"};
    }
    return *it;
}

// Walks collections and features recursively. A missing or non-string "type" reads as "", which
// falls through every branch and adds nothing. A Feature whose geometry is null is passed over.
// Lines are kept as points for a corridor to be built later.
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
    // Example: for "ab\ncd" and nByte 5, nAt is 4; one line break comes before it, so the line is
    // 2, and the break at index 2 gives column 4 − 2 = 2, the 'd'. An nByte of 0 gives 1:1, and
    // nAt is clamped to the text's end.
    const size_t nAt = std::min(nByte > 0 ? nByte - 1 : 0, strText.size());
    const size_t nLine = 1 + std::count(strText.begin(), strText.begin() + nAt, '\n');
    const size_t nLastBreak = nAt == 0 ? std::string::npos : strText.rfind('\n', nAt - 1);
    const size_t nColumn = nLastBreak == std::string::npos ? nAt + 1 : nAt - nLastBreak;
    return std::to_string(nLine) + ":" + std::to_string(nColumn);
}

// Builds the document as json::parse does, and besides keeps where the text went wrong, a number
// past the range of a double too (json::parse throws that one without its place), and stops
// parsing when asked.
class CDocumentReader {
public:
    // The false turns off the DOM parser's exceptions, so a syntax error arrives as parse_error
    // returning false instead of being thrown.
    CDocumentReader(json& document, const CStopCheck& isStopRequested)
        : m_dom(document, false), m_isStopRequested(isStopRequested) {}

    // Read by ParseGeoJsonArea after sax_parse returns, in place of its return value.
    bool m_bStopped = false;
    size_t m_nErrorByte = 0;
    std::string m_strError;  // empty when the text parsed

    // Each event goes through Go first, so a stop request makes the next event return false, and
    // that ends the parse.
    bool null() { return Go() && m_dom.null(); }
    bool boolean(bool bValue) { return Go() && m_dom.boolean(bValue); }
    bool number_integer(json::number_integer_t nValue) {
        return Go() && m_dom.number_integer(nValue);
    }
    bool number_unsigned(json::number_unsigned_t nValue) {
        return Go() && m_dom.number_unsigned(nValue);
    }
    bool number_float(json::number_float_t dValue, const std::string& strText) {
        return Go() && m_dom.number_float(dValue, strText);
    }
    bool string(std::string& strValue) { return Go() && m_dom.string(strValue); }
    bool binary(json::binary_t& value) { return Go() && m_dom.binary(value); }
    bool start_object(size_t nElements) { return Go() && m_dom.start_object(nElements); }
    bool key(std::string& strKey) { return Go() && m_dom.key(strKey); }
    bool end_object() { return Go() && m_dom.end_object(); }
    bool start_array(size_t nElements) { return Go() && m_dom.start_array(nElements); }
    bool end_array() { return Go() && m_dom.end_array(); }

    // nByte is the count of bytes read up to the error. Only the first error is met, since
    // returning false ends the parse.
    bool parse_error(size_t nByte, const std::string& strToken,
                     const nlohmann::detail::exception& error) {
        m_nErrorByte = nByte;
        // 406: a number that does not fit a double, such as 1e309.
        m_strError = error.id == 406 ? "the number " + strToken + " is out of range"
                                     : std::string("not valid JSON");
        return false;
    }

private:
    // Values between two looks at the stop check: a look costs far more than a value.
    static constexpr uint32_t kValuesPerLook = 1 << 16;

    // The stop check is asked once in 65536 events. Once stopped, every later event fails. The
    // counter may wrap, but 2^32 is a multiple of 2^16, so the pace stays the same across the
    // wrap.
    bool Go() {
        if (++m_nValues % kValuesPerLook == 0 && m_isStopRequested && m_isStopRequested()) {
            m_bStopped = true;
        }
        return !m_bStopped;
    }

    nlohmann::detail::json_sax_dom_parser<json> m_dom;
    // A reference: the caller's check must outlive the reader, which holds as it is local to
    // ParseGeoJsonArea.
    const CStopCheck& m_isStopRequested;
    uint32_t m_nValues = 0;
};

}  // namespace

CResult<CAreaDrawing> ParseGeoJsonArea(const std::string& strText,
                                       const CStopCheck& isStopRequested) {
    json document;
    CDocumentReader reader(document, isStopRequested);
    json::sax_parse(strText, &reader);
    // The stop is checked before the error text, so a stopped read ends as Interrupted and not as
    // a syntax failure.
    if (reader.m_bStopped) {
        return CResult<CAreaDrawing>::Failure("reading stopped", EFailure::Interrupted);
    }
    if (!reader.m_strError.empty()) {
        return CResult<CAreaDrawing>::Failure(PlaceOf(strText, reader.m_nErrorByte) + ": " +
                                              reader.m_strError);
    }
    CAreaDrawing drawing;
    try {
        // Refusals of the structure come without a line and column, since the document has already
        // been parsed.
        AddGeoJson(document, drawing);
    } catch (const CShapeError& error) {
        return CResult<CAreaDrawing>::Failure("not a GeoJSON area: " + error.strWhat);
    }
    return drawing;
}
