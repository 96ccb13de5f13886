/*
 * Converts viewer runs to and from the tab-separated list text, and builds runs from a download's
 * corners, an area's shape or the tiles found on disk. ViewerRunsText writes a header and then one
 * line per run. ParseViewerRuns reads the text back line by line, skipping the header and any line
 * that fails parsing or the range checks, so a damaged list loses only its bad lines. An outline
 * is kept as text and reparsed through ParseOutline wherever its coordinates are needed.
 */
#include "export/ViewerRuns.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

#include "export/TileBounds.h"

namespace {

// On reading, the header fails ParseLine because "north" is not a number, so it is skipped like
// any other bad line.
constexpr char kHeader[] = "north\twest\tsouth\teast\tfinest_level\tcoarsest_level";

template <typename T>
bool ReadField(const std::string& field, T* pValue) {
    // from_chars must consume the whole field, so "12x" and "" are rejected, and so are leading
    // spaces, a leading '+' and out-of-range values.
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), *pValue);
    return ec == std::errc() && end == field.data() + field.size();
}

std::optional<CViewerRun> ParseLine(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) {
        fields.push_back(field);
    }
    CViewerRun run;
    // A seventh field is kept only when it parses as an outline; otherwise the line still has
    // seven fields and fails the size check below.
    if (fields.size() == 7 && !ParseOutline(fields[6]).empty()) {
        run.strOutline = fields[6];
        fields.pop_back();
    }
    if (fields.size() != 6 || !ReadField(fields[0], &run.dNorth) ||
        !ReadField(fields[1], &run.dWest) || !ReadField(fields[2], &run.dSouth) ||
        !ReadField(fields[3], &run.dEast) || !ReadField(fields[4], &run.nFinestLevel) ||
        !ReadField(fields[5], &run.nCoarsestLevel)) {
        return std::nullopt;
    }
    const bool bFinite = std::isfinite(run.dNorth) && std::isfinite(run.dWest) &&
                         std::isfinite(run.dSouth) && std::isfinite(run.dEast);
    // The levels must satisfy kFinestLevel ≤ finest ≤ coarsest ≤ kCoarsestLevel, so a line with
    // finest 3 and coarsest 1 is dropped.
    const bool bLevels = run.nFinestLevel >= kFinestLevel &&
                         run.nFinestLevel <= run.nCoarsestLevel &&
                         run.nCoarsestLevel <= kCoarsestLevel;
    if (!bFinite || !bLevels) {
        return std::nullopt;
    }
    return run;
}

// getline drops a trailing empty part: "a,b," gives two parts and "" gives none.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) {
        parts.push_back(part);
    }
    return parts;
}

std::optional<CLonLat> ParseCorner(const std::string& text) {
    const std::vector<std::string> numbers = Split(text, ',');
    CLonLat point;
    // The corner text is "longitude,latitude", in the order that ViewerRunOfArea writes it.
    if (numbers.size() != 2 || !ReadField(numbers[0], &point.dLon) ||
        !ReadField(numbers[1], &point.dLat) || !std::isfinite(point.dLon) ||
        !std::isfinite(point.dLat)) {
        return std::nullopt;
    }
    return point;
}

}  // namespace

// A single bad corner empties the whole result, and so does an empty string. A doubled space
// yields an empty corner, which has no two numbers and therefore fails.
std::vector<std::vector<std::vector<CLonLat>>> ParseOutline(const std::string& strOutline) {
    std::vector<std::vector<std::vector<CLonLat>>> polygons;
    for (const std::string& polygonText : Split(strOutline, '|')) {
        polygons.emplace_back();
        for (const std::string& ringText : Split(polygonText, ';')) {
            polygons.back().emplace_back();
            for (const std::string& cornerText : Split(ringText, ' ')) {
                const std::optional<CLonLat> corner = ParseCorner(cornerText);
                if (!corner) {
                    return {};
                }
                polygons.back().back().push_back(*corner);
            }
        }
    }
    return polygons;
}

CViewerRun ViewerRunOfArea(const CAreaShape& shape, int32_t nFinestLevel, int32_t nCoarsestLevel) {
    // The base rectangle is taken from the shape's box; the outline text follows the separators
    // documented on the struct.
    CViewerRun run{shape.Box(), nFinestLevel, nCoarsestLevel};
    for (const CGeoPolygon& polygon : shape.polygons) {
        run.strOutline += run.strOutline.empty() ? "" : "|";
        for (size_t nRing = 0; nRing < polygon.rings.size(); ++nRing) {
            run.strOutline += nRing ? ";" : "";
            for (size_t i = 0; i < polygon.rings[nRing].size(); ++i) {
                const CLonLat& p = polygon.rings[nRing][i];
                run.strOutline += (i ? " " : "") + DegreesText(p.dLon) + "," + DegreesText(p.dLat);
            }
        }
    }
    return run;
}

CViewerRun ViewerRunOf(const CCoord& topLeft, const CCoord& bottomRight) {
    // min and max put the levels in order, whichever corner carries the finer one.
    return {topLeft.m_dLat,
            topLeft.m_dLon,
            bottomRight.m_dLat,
            bottomRight.m_dLon,
            std::min(topLeft.m_nLevel, bottomRight.m_nLevel),
            std::max(topLeft.m_nLevel, bottomRight.m_nLevel)};
}

std::optional<CViewerRun> ViewerRunOfExtents(const CSavedExtents& extents) {
    if (extents.empty()) {
        return std::nullopt;
    }
    // The first key is taken as the finest level and the last as the coarsest, which holds when
    // the extents are ordered by ascending level.
    return CViewerRun{BoundsOfExtents(extents), extents.begin()->first, extents.rbegin()->first};
}

std::string ViewerRunsText(const std::vector<CViewerRun>& runs) {
    std::string text = std::string(kHeader) + "\n";
    for (const CViewerRun& run : runs) {
        text += DegreesText(run.dNorth) + "\t" + DegreesText(run.dWest) + "\t" +
                DegreesText(run.dSouth) + "\t" + DegreesText(run.dEast) + "\t" +
                std::to_string(run.nFinestLevel) + "\t" + std::to_string(run.nCoarsestLevel) +
                (run.strOutline.empty() ? "" : "\t" + run.strOutline) + "\n";
    }
    return text;
}

std::vector<CViewerRun> ParseViewerRuns(const std::string& text) {
    std::vector<CViewerRun> runs;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Dropping a trailing '\r' lets a list with CRLF line endings still parse.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (const std::optional<CViewerRun> run = ParseLine(line)) {
            runs.push_back(*run);
        }
    }
    return runs;
}

void AddViewerRun(std::vector<CViewerRun>& runs, const CViewerRun& run) {
    // Equality compares every field, outline included. A repeated download adds nothing, but the
    // same rectangle at other levels is added as a second run.
    if (std::find(runs.begin(), runs.end(), run) == runs.end()) {
        runs.push_back(run);
    }
}
