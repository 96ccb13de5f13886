/*
 * Builds the run's end and the dry run's counts as text for people and JSON for scripts, by string
 * concatenation from a summary or a level map. Number fixes the decimals through printf, Rate
 * divides the tiles done by the seconds, and JsonString and ControlsEscaped escape paths and
 * messages before they are written out.
 */
#include "app/fetch/DownloadSummary.h"

#include <cstdio>

#include "engine/hosts/TileLocation.h"

namespace {

std::string Number(double value, int nDecimals) {
    char text[64];
    // Rounds to the given decimals: Number(12.345, 1) gives "12.3", Number(811.6, 0) gives "812".
    std::snprintf(text, sizeof text, "%.*f", nDecimals, value);
    return text;
}

int64_t Total(const CLevelCounts& levels) {
    int64_t nTotal = 0;
    for (const auto& [nLevel, nTiles] : levels) {
        nTotal += nTiles;
    }
    return nTotal;
}

double Rate(const CDownloadSummary& s) {
    // A zero duration gives a rate of 0 instead of a division by zero.
    return s.dSeconds > 0 ? static_cast<double>(s.counts.Done()) / s.dSeconds : 0.0;
}

}  // namespace

// Only the quote, the backslash and bytes below 0x20 change; bytes from 0x80 up pass through, so
// UTF-8 text stays as it is.
std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                json += "\\\"";
                break;
            case '\\':
                json += "\\\\";
                break;
            case '\n':
                json += "\\n";
                break;
            case '\r':
                json += "\\r";
                break;
            case '\t':
                json += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    json += escaped;
                } else {
                    json += c;
                }
        }
    }
    return json + "\"";
}

std::string ControlsEscaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Unlike JsonString, this also writes out DEL, and its hex escapes use two digits.
        if (c == '\t') {
            escaped += "\\t";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            char hex[8];
            // Example: ESC, 0x1b, becomes the four characters "\x1b".
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            escaped += hex;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string SummaryText(const CDownloadSummary& s) {
    const CMissionCounts& c = s.counts;
    std::string text = s.bInterrupted ? "Interrupted: " : "Done: ";
    // Placeholders and blank tiles appear only when nonzero, the refresh counts only on a refresh.
    // Example: "Done: 10 of 10 tiles in 2.0 s (5 tiles/s): 10 saved, 0 failed, 0 skipped."
    text += std::to_string(c.Done()) + " of " + std::to_string(c.nTotal) + " tiles in " +
            Number(s.dSeconds, 1) + " s (" + Number(Rate(s), 0) +
            " tiles/s): " + std::to_string(c.nSaved) + " saved, " + std::to_string(c.nFailed) +
            " failed, " + std::to_string(c.nSkipped) + " skipped" +
            (c.nPlaceholders > 0 ? ", " + std::to_string(c.nPlaceholders) + " placeholders"
                                 : std::string()) +
            (c.nBlank > 0 ? ", " + std::to_string(c.nBlank) + " blank" : std::string()) +
            (s.bRefresh ? ", " + std::to_string(c.nRefreshed) + " refreshed, " +
                              std::to_string(c.nUnchanged) + " unchanged"
                        : std::string()) +
            ".\n";
    if (!s.strLevels.empty()) {
        text += s.strLevels + "\n";
    }
    if (!s.strRunWords.empty()) {
        text += s.strRunWords + "\n";
    }
    if (!s.strFailedList.empty()) {
        // The list's path is echoed, so its control characters are written out.
        text += "Fetch the failed tiles again with --tiles-from " +
                ControlsEscaped(s.strFailedList) + "\n";
    }
    // A refresh goes on by itself: the tiles it refreshed are now younger than its age.
    if (s.bInterrupted && c.Done() < c.nTotal) {
        // The tiles left are the total less those done; the advice depends on whether the run was
        // a refresh.
        text += std::to_string(c.nTotal - c.Done()) +
                (s.bRefresh ? " tiles were not looked at; run the same command again to go on.\n"
                            : " tiles were not fetched; run the same command with --skip-saved "
                              "to go on.\n");
    }
    return text;
}

// The optional keys follow the text: placeholders and blank only when nonzero, refreshed and
// unchanged only on a refresh, error only when set. failed_list is null without a list, and
// not_fetched is the total less the tiles done.
std::string SummaryJson(const CDownloadSummary& s) {
    const CMissionCounts& c = s.counts;
    return "{\"total\":" + std::to_string(c.nTotal) + ",\"saved\":" + std::to_string(c.nSaved) +
           ",\"failed\":" + std::to_string(c.nFailed) +
           ",\"skipped\":" + std::to_string(c.nSkipped) +
           (c.nPlaceholders > 0 ? ",\"placeholders\":" + std::to_string(c.nPlaceholders)
                                : std::string()) +
           (c.nBlank > 0 ? ",\"blank\":" + std::to_string(c.nBlank) : std::string()) +
           (s.bRefresh ? ",\"refreshed\":" + std::to_string(c.nRefreshed) +
                             ",\"unchanged\":" + std::to_string(c.nUnchanged)
                       : std::string()) +
           ",\"not_fetched\":" + std::to_string(c.nTotal - c.Done()) +
           ",\"seconds\":" + Number(s.dSeconds, 3) + ",\"tiles_per_second\":" + Number(Rate(s), 1) +
           ",\"interrupted\":" + (s.bInterrupted ? "true" : "false") + ",\"failed_list\":" +
           (s.strFailedList.empty() ? std::string("null") : JsonString(s.strFailedList)) +
           ",\"exit_code\":" + std::to_string(s.nExitCode) +
           (s.strError.empty() ? std::string() : ",\"error\":" + JsonString(s.strError)) + "}\n";
}

std::string LevelsAndZoomsText(int32_t nFirstLevel, int32_t nLastLevel) {
    // Each end is turned into its zoom on its own, so the zooms keep the order the levels were
    // given in.
    return "Levels " + std::to_string(nFirstLevel) + " to " + std::to_string(nLastLevel) +
           " (zooms " + std::to_string(ZoomOfLevel(nFirstLevel)) + " to " +
           std::to_string(ZoomOfLevel(nLastLevel)) + ")";
}

std::string DryRunText(const CLevelCounts& levels, bool bWithZoom) {
    std::string text;
    // The map keeps the levels ascending, so the lines come out in level order, then one total
    // line.
    for (const auto& [nLevel, nTiles] : levels) {
        text += "level " + std::to_string(nLevel) +
                (bWithZoom ? " (zoom " + std::to_string(ZoomOfLevel(nLevel)) + ")" : "") + ": " +
                std::to_string(nTiles) + " tiles\n";
    }
    return text + "total: " + std::to_string(Total(levels)) + " tiles\n";
}

std::string DryRunJson(const CLevelCounts& levels, bool bWithZoom) {
    std::string json = "{\"levels\":[";
    bool bFirst = true;
    for (const auto& [nLevel, nTiles] : levels) {
        // A comma goes before every object but the first.
        json += (bFirst ? "" : ",");
        json += "{\"level\":" + std::to_string(nLevel) +
                (bWithZoom ? ",\"zoom\":" + std::to_string(ZoomOfLevel(nLevel)) : "") +
                ",\"tiles\":" + std::to_string(nTiles) + "}";
        bFirst = false;
    }
    // Example: levels 5 with 4 tiles and 6 with 16 give
    // {"levels":[{"level":5,"tiles":4},{"level":6,"tiles":16}],"total":20}.
    return json + "],\"total\":" + std::to_string(Total(levels)) + "}\n";
}
