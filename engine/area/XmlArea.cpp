// KML's polygons and lines and GPX's tracks and routes as an area drawing, read with expat.
// Elements are matched by their local name, so that a "kml:" prefix makes no difference.
#include <expat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "engine/area/AreaFile.h"

namespace {

// The parser is created without namespace processing, so names arrive with their prefix as
// written: "kml:Polygon" gives "Polygon".
std::string LocalName(const XML_Char* szName) {
    const char* szColon = std::strrchr(szName, ':');
    return szColon ? szColon + 1 : szName;
}

// A decimal number as GeoJSON has them, a leading '+' allowed: strtod would take "0x1A" as 26,
// and "inf" and "nan", which no one means as a coordinate. A number past the range of a double
// reads as infinite, for the range check to name.
bool ParseDecimal(std::string_view text, double& dValue) {
    // The '+' is dropped only when something follows it: "+" alone stays as it is and fails the
    // digit check below.
    if (text.size() > 1 && text.front() == '+') {
        text.remove_prefix(1);
    }
    const size_t nDigits = !text.empty() && text.front() == '-' ? 1 : 0;
    // After an optional '-', the first character must be a digit or '.', which turns away "inf",
    // "nan" and an empty text.
    if (text.size() <= nDigits ||
        !(std::isdigit(static_cast<unsigned char>(text[nDigits])) || text[nDigits] == '.')) {
        return false;
    }
    const char* const pEnd = text.data() + text.size();
    const auto [pStop, error] =
        std::from_chars(text.data(), pEnd, dValue, std::chars_format::general);
    // Trailing characters refuse the text: from_chars reads "0x1A" as 0 and stops at 'x', so the
    // text is refused.
    if (pStop != pEnd) {
        return false;
    }
    if (error == std::errc::result_out_of_range) {
        // On an out-of-range result from_chars leaves dValue unchanged, so strtod gives the value
        // instead: infinite for 1e999, 0 for 1e-999.
        dValue = std::strtod(std::string(text).c_str(), nullptr);  // infinite, or 0 below range
    }
    return error == std::errc() || error == std::errc::result_out_of_range;
}

// KML's "lon,lat[,alt]" tuples, separated by white space.
bool ParseKmlCoordinates(const std::string& strText, std::vector<CLonLat>& points) {
    std::istringstream tuples(strText);
    std::string strTuple;
    while (tuples >> strTuple) {
        const std::string_view tuple = strTuple;
        const size_t nLonEnd = tuple.find(',');
        if (nLonEnd == std::string_view::npos) {
            return false;
        }
        const size_t nLatEnd = std::min(tuple.find(',', nLonEnd + 1), tuple.size());
        CLonLat point;
        if (!ParseDecimal(tuple.substr(0, nLonEnd), point.dLon) ||
            !ParseDecimal(tuple.substr(nLonEnd + 1, nLatEnd - nLonEnd - 1), point.dLat)) {
            return false;
        }
        points.push_back(point);
    }
    return true;
}

// Turns expat's element and text callbacks into a drawing, tracking whether it is inside a
// coordinates element and inside a boundary. m_drawing is the result and m_strError its first
// refusal, and both are read after the last XML_Parse.
class CXmlAreaReader {
public:
    explicit CXmlAreaReader(XML_Parser parser) : m_parser(parser) {}

    CAreaDrawing m_drawing;
    std::string m_strError;  // the first, with its place

    // A Polygon opens an empty polygon that later coordinates fill with rings. A track segment or
    // route opens a line, and points are added only while some line is open.
    void Start(const std::string& strName, const XML_Char** attributes) {
        if (strName == "Polygon") {
            m_drawing.shape.polygons.emplace_back();
        } else if (strName == "coordinates") {
            // Each coordinates element collects its own text from empty.
            m_strText.clear();
            m_bInCoordinates = true;
        } else if (strName == "outerBoundaryIs" || strName == "innerBoundaryIs") {
            m_bInBoundary = true;
        } else if (strName == "trkseg" || strName == "rte") {
            m_drawing.lines.emplace_back();
        } else if ((strName == "trkpt" || strName == "rtept") && !m_drawing.lines.empty()) {
            AddGpxPoint(attributes);
        }
    }

    void End(const std::string& strName) {
        if (strName == "coordinates") {
            m_bInCoordinates = false;
            EndCoordinates();
        } else if (strName == "outerBoundaryIs" || strName == "innerBoundaryIs") {
            m_bInBoundary = false;
        }
    }

    // Text may come in several pieces for one element, so it is appended and parsed only at the
    // closing tag.
    void Text(const XML_Char* pText, int nLength) {
        if (m_bInCoordinates) {
            m_strText.append(pText, nLength);
        }
    }

private:
    // Only the first failure is kept; parsing goes on, and ParseXmlArea reports it at the end. The
    // column gets 1 added, as expat counts columns from 0 and lines from 1.
    void Fail(const std::string& strWhat) {
        if (m_strError.empty()) {
            m_strError = std::to_string(XML_GetCurrentLineNumber(m_parser)) + ":" +
                         std::to_string(XML_GetCurrentColumnNumber(m_parser) + 1) +
                         ": not a KML or GPX area: " + strWhat;
        }
    }

    // Attributes are a null-ended list of name and value pairs. Unlike elements, they are matched
    // by their full name.
    void AddGpxPoint(const XML_Char** attributes) {
        const char* szLat = nullptr;
        const char* szLon = nullptr;
        for (int i = 0; attributes[i]; i += 2) {
            if (std::strcmp(attributes[i], "lat") == 0) {
                szLat = attributes[i + 1];
            } else if (std::strcmp(attributes[i], "lon") == 0) {
                szLon = attributes[i + 1];
            }
        }
        double dLat = 0;
        double dLon = 0;
        if (!szLat || !szLon || !ParseDecimal(szLat, dLat) || !ParseDecimal(szLon, dLon)) {
            Fail("a point without a numeric lat and lon");
            return;
        }
        m_drawing.lines.back().push_back(CLonLat{dLon, dLat});
    }

    // Coordinates inside a boundary are a ring of the polygon last opened; elsewhere (a
    // LineString's) a line.
    void EndCoordinates() {
        std::vector<CLonLat> points;
        if (!ParseKmlCoordinates(m_strText, points)) {
            Fail("coordinates that are not \"longitude,latitude\" tuples");
            return;
        }
        // Coordinates in a boundary opened before any Polygon are dropped.
        if (m_bInBoundary && !m_drawing.shape.polygons.empty()) {
            m_drawing.shape.polygons.back().rings.push_back(points);
        } else if (!m_bInBoundary) {
            m_drawing.lines.push_back(points);
        }
    }

    const XML_Parser m_parser;
    std::string m_strText;
    bool m_bInCoordinates = false;
    bool m_bInBoundary = false;
};

}  // namespace

// Feeds the text in 1 MB chunks so that the stop check is asked between them. A 2.5 MB text goes
// as 1, 1 and 0.5 MB, with only the last marked final; an empty text is one final call of 0 bytes.
CResult<CAreaDrawing> ParseXmlArea(const std::string& strText, const CStopCheck& isStopRequested) {
    // Bytes given to expat between two looks at the stop check.
    constexpr size_t kBytesPerLook = 1 << 20;
    // The parser is freed on every return path.
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate(nullptr), &XML_ParserFree);
    CXmlAreaReader reader(parser.get());
    // Captureless lambdas convert to the C callbacks, and they reach the reader through this user
    // data.
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(
        parser.get(),
        [](void* pData, const XML_Char* szName, const XML_Char** attributes) {
            static_cast<CXmlAreaReader*>(pData)->Start(LocalName(szName), attributes);
        },
        [](void* pData, const XML_Char* szName) {
            static_cast<CXmlAreaReader*>(pData)->End(LocalName(szName));
        });
    XML_SetCharacterDataHandler(parser.get(), [](void* pData, const XML_Char* pText, int nLength) {
        static_cast<CXmlAreaReader*>(pData)->Text(pText, nLength);
    });
    for (size_t nAt = 0;;) {
        if (isStopRequested && isStopRequested()) {
            return CResult<CAreaDrawing>::Failure("reading stopped", EFailure::Interrupted);
        }
        const size_t nBytes = std::min(kBytesPerLook, strText.size() - nAt);
        const bool bLast = nAt + nBytes == strText.size();
        if (XML_Parse(parser.get(), strText.data() + nAt, static_cast<int>(nBytes), bLast) ==
            XML_STATUS_ERROR) {
            // A syntax error returns here, ahead of any refusal the reader kept.
            return CResult<CAreaDrawing>::Failure(
                std::to_string(XML_GetCurrentLineNumber(parser.get())) + ":" +
                std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1) +
                ": not valid XML: " + XML_ErrorString(XML_GetErrorCode(parser.get())));
        }
        if (bLast) {
            break;
        }
        nAt += nBytes;
    }
    if (!reader.m_strError.empty()) {
        // The reader's refusal already carries its place and its "not a KML or GPX area" wording.
        return CResult<CAreaDrawing>::Failure(reader.m_strError);
    }
    return std::move(reader.m_drawing);
}
