// The end of an orvelle-fetch run in words for people and as JSON for scripts, and the dry
// run's count of tiles per level.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/run/MissionCounts.h"

struct CDownloadSummary {
    CMissionCounts counts;
    double dSeconds = 0.0;
    bool bInterrupted = false;
    bool bRefresh = false;      // the run refreshed saved tiles: its counts of them are told
    std::string strFailedList;  // UTF-8 path of the failed-tile list; empty when none was written
    std::string strRunWords;    // what the window says at the end of the same run; may be empty
    std::string strLevels;      // "Levels 5 to 7 (zooms 12 to 10)" when asked for; may be empty
    int nExitCode = 0;
    std::string strError;  // why the run was refused (exit code 2); empty otherwise
};

std::string SummaryText(const CDownloadSummary& summary);
std::string SummaryJson(const CDownloadSummary& summary);

// Tiles per level, levels ascending. bWithZoom: each level names its zoom too.
using CLevelCounts = std::map<int32_t, int64_t>;
std::string DryRunText(const CLevelCounts& levels, bool bWithZoom = false);
std::string DryRunJson(const CLevelCounts& levels, bool bWithZoom = false);

// "Levels 5 to 7 (zooms 12 to 10)": a level range with the zooms a template asks for.
std::string LevelsAndZoomsText(int32_t nFirstLevel, int32_t nLastLevel);

// The text as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);

// The text with control characters written out (TAB as \t, ESC as \x1b), for a line that
// echoes a file name: a name must not move the cursor or recolour the terminal.
std::string ControlsEscaped(const std::string& text);
