// The status line at the end of a run: how many tiles failed and where their list is, and how
// many were already saved. Window-free, so the command line can print the same words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/folder/FailedTileList.h"
#include "engine/run/MapDownloadMission.h"
#include "engine/run/MissionCounts.h"

struct CRunSummary {
    CMissionCounts counts;
    CFailedTileList::EPlace eListPlace = CFailedTileList::EPlace::None;
    std::wstring strListPath;  // the list as written, for a list beside the logs
    bool bDiskFull = false;    // the run stopped early as the disk is full
    // The list could not be written whole: where its first lines are, and how many; empty when
    // it was (or when no line was written at all).
    std::wstring strPartialList;
    int64_t nListedLines = 0;
    CCommonestFailure commonestFailure;  // the reason most failed tiles failed with
};

// What a finished mission says about itself.
CRunSummary SummarizeRun(const CMapDownloadMission& mission);

// "1,204 of 28,331 tiles failed; see failed-tiles.tsv in the save folder" and the like; empty
// when nothing failed and nothing was skipped, so that the usual end of a run stays as it is.
std::wstring FormatRunSummary(const CRunSummary& summary);

// A count with a comma between groups of three digits: 28,331.
std::wstring FormatCount(int64_t nCount);

// The noun that goes with a count: singular for one (and minus one) only, so "0 days".
std::wstring_view CountNoun(int64_t nCount, std::wstring_view singular, std::wstring_view plural);

// "1 tile", "28,331 tiles": the grouped count and its noun.
std::wstring CountWords(int64_t nCount, std::wstring_view singular, std::wstring_view plural);
