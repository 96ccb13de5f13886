/*
 * Renders a CVerifyReport either as a text table or as a JSON object. Both walk the result's
 * levels in the map's order, with one row or object per level. Both then add a total, which Totals
 * sums over every level, and then the problems. The text shows the planned, missing and outside
 * columns only for a planned check, while the JSON always carries all seven counts, blank
 * included, and ends with the exit code.
 */
#include "app/fetch/VerifyReport.h"

#include <cstdio>

#include "app/fetch/DownloadSummary.h"
#include "engine/geometry/TileNumbering.h"

namespace {

// Sums each count over the levels; with no levels every total is zero.
CVerifyLevel Totals(const CVerifyResult& result) {
    CVerifyLevel total;
    for (const auto& [nLevel, level] : result.levels) {
        total.nPlanned += level.nPlanned;
        total.nPresent += level.nPresent;
        total.nMissing += level.nMissing;
        total.nUnsound += level.nUnsound;
        total.nPlaceholders += level.nPlaceholders;
        total.nBlank += level.nBlank;
        total.nOutside += level.nOutside;
    }
    return total;
}

std::string Row(const std::string& strLevel, const std::string& strZoom, const CVerifyLevel& l,
                bool bPlanned) {
    // The field widths are minimums, so the columns line up under the headers while the numbers
    // fit: a planned row is 81 characters at those widths, and snprintf cuts any longer line at
    // 159.
    char line[160];
    if (bPlanned) {
        std::snprintf(line, sizeof line, "%-6s %4s %10lld %10lld %10lld %10lld %12lld %10lld\n",
                      strLevel.c_str(), strZoom.c_str(), static_cast<long long>(l.nPlanned),
                      static_cast<long long>(l.nPresent), static_cast<long long>(l.nMissing),
                      static_cast<long long>(l.nUnsound), static_cast<long long>(l.nPlaceholders),
                      static_cast<long long>(l.nOutside));
    } else {
        std::snprintf(line, sizeof line, "%-6s %4s %10lld %10lld %12lld\n", strLevel.c_str(),
                      strZoom.c_str(), static_cast<long long>(l.nPresent),
                      static_cast<long long>(l.nUnsound), static_cast<long long>(l.nPlaceholders));
    }
    return line;
}

// Gives the counts as JSON members without braces, so that each level's object and the total can
// share them.
std::string LevelJson(const CVerifyLevel& l) {
    return "\"planned\":" + std::to_string(l.nPlanned) +
           ",\"present\":" + std::to_string(l.nPresent) +
           ",\"missing\":" + std::to_string(l.nMissing) +
           ",\"unsound\":" + std::to_string(l.nUnsound) +
           ",\"placeholders\":" + std::to_string(l.nPlaceholders) +
           ",\"blank\":" + std::to_string(l.nBlank) + ",\"outside\":" + std::to_string(l.nOutside);
}

}  // namespace

std::string VerifyText(const CVerifyReport& report) {
    const bool bPlanned = report.bPlanned;
    // For example "Verified tiles.mbtiles (MBTiles file) against the request:".
    std::string text = "Verified " + report.strSource + " (" + report.strKind + ")" +
                       (bPlanned ? " against the request" : "") + ":\n";
    text += bPlanned ? "Level  Zoom    Planned    Present    Missing  Not tiles  Placeholders"
                       "    Outside\n"
                     : "Level  Zoom      Tiles  Not tiles  Placeholders\n";
    for (const auto& [nLevel, level] : report.result.levels) {
        text += Row(std::to_string(nLevel), std::to_string(ZoomOfLevel(nLevel)), level, bPlanned);
    }
    const CVerifyLevel total = Totals(report.result);
    text += Row("Total", "", total, bPlanned);
    for (const std::string& strProblem : report.result.problems) {
        text += "Problem: " + strProblem + "\n";
    }
    // Blank tiles get a line of their own, since the table has no column for them.
    if (total.nBlank > 0) {
        text += std::to_string(total.nBlank) + " tiles are all one colour (blank).\n";
    }
    if (!report.result.problems.empty()) {
        text += "The file is damaged: a reader may not find all of its tiles.\n";
    }
    // AllSound is checked first. Otherwise a planned check counts missing, unsound and placeholder
    // tiles against the planned ones: 3 missing and 1 placeholder of 100 planned gives "4 of 100
    // planned tiles need fetching again". In any other case, only the unsound and placeholder
    // tiles are counted, against the present ones. When none of these applies, no closing line is
    // added.
    if (report.result.AllSound()) {
        text += bPlanned ? "Every planned tile is there and a whole image.\n"
                         : "Every tile is a whole image.\n";
    } else if (bPlanned && total.nMissing + total.nUnsound + total.nPlaceholders > 0) {
        text += std::to_string(total.nMissing + total.nUnsound + total.nPlaceholders) + " of " +
                std::to_string(total.nPlanned) +
                " planned tiles need fetching again (missing, not a whole image, or a "
                "placeholder).\n";
    } else if (total.nUnsound + total.nPlaceholders > 0) {
        text += std::to_string(total.nUnsound + total.nPlaceholders) + " of " +
                std::to_string(total.nPresent) +
                " tiles are not whole images or are placeholders.\n";
    }
    return text;
}

std::string VerifyJson(const CVerifyReport& report) {
    std::string json = "{\"source\":" + JsonString(report.strSource) +
                       ",\"kind\":" + JsonString(report.strKind) +
                       ",\"planned\":" + (report.bPlanned ? "true" : "false") + ",\"levels\":[";
    // bFirst puts a comma before every element but the first.
    bool bFirst = true;
    for (const auto& [nLevel, level] : report.result.levels) {
        json += std::string(bFirst ? "" : ",") + "{\"level\":" + std::to_string(nLevel) +
                ",\"zoom\":" + std::to_string(ZoomOfLevel(nLevel)) + "," + LevelJson(level) + "}";
        bFirst = false;
    }
    json += "],\"total\":{" + LevelJson(Totals(report.result)) + "},\"problems\":[";
    bFirst = true;
    for (const std::string& strProblem : report.result.problems) {
        json += std::string(bFirst ? "" : ",") + JsonString(strProblem);
        bFirst = false;
    }
    return json + "],\"exitCode\":" + std::to_string(report.nExitCode) + "}\n";
}
