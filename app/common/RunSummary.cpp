/*
 * Copies a finished mission's counts and failed-list facts into a CRunSummary, which
 * FormatRunSummary then words. RunWords picks one case in order (disk full, refresh, failures,
 * stopped, all saved), and the placeholder and blank counts are added after it. FormatCount,
 * CountNoun and CountWords group and pluralize every number in the words.
 */
#include "app/common/RunSummary.h"

CRunSummary SummarizeRun(const CMapDownloadMission& mission) {
    CRunSummary summary;
    summary.counts = mission.GetCounts();
    summary.eListPlace = mission.GetFailedList().GetPlace();
    summary.strListPath = mission.GetFailedList().GetPath();
    summary.bDiskFull = mission.IsDiskFull();
    summary.strPartialList = mission.GetFailedList().GetPartialPath();
    summary.nListedLines = mission.GetFailedList().GetCount();
    summary.commonestFailure = mission.GetCommonestFailure();
    return summary;
}

std::wstring FormatCount(int64_t nCount) {
    const bool bNegative = nCount < 0;
    const std::wstring digits = std::to_wstring(bNegative ? -nCount : nCount);
    std::wstring text;
    // A comma goes before each digit that has a multiple of three digits after it: "28331" gets
    // one before index 2, giving "28,331".
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += L',';
        }
        text += digits[i];
    }
    return bNegative ? L"-" + text : text;
}

std::wstring_view CountNoun(int64_t nCount, std::wstring_view singular, std::wstring_view plural) {
    // Both 1 and -1 take the singular; 0 takes the plural.
    return nCount == 1 || nCount == -1 ? singular : plural;
}

std::wstring CountWords(int64_t nCount, std::wstring_view singular, std::wstring_view plural) {
    return FormatCount(nCount) + L' ' + std::wstring(CountNoun(nCount, singular, plural));
}

namespace {

// "of 1 tile", "of 1,905 tiles": the total a part is counted against.
std::wstring OfTiles(int64_t nTotal) {
    return L" of " + CountWords(nTotal, L"tile", L"tiles");
}

std::wstring WhereTheListIs(const CRunSummary& summary) {
    switch (summary.eListPlace) {
        case CFailedTileList::EPlace::Folder:
            // Only the file name after the last '/' is shown, since the words name the folder.
            // With no '/', npos + 1 is 0 and the whole path shows.
            return L"see " +
                   summary.strListPath.substr(summary.strListPath.find_last_of(L'/') + 1) +
                   L" in the save folder";
        case CFailedTileList::EPlace::Fallback:
            return L"see " + summary.strListPath + L" in the working folder";
        // None and Unwritable both fall through to the partial list, or else to saying the list
        // could not be written.
        case CFailedTileList::EPlace::None:
        case CFailedTileList::EPlace::Unwritable:
            break;
    }
    if (!summary.strPartialList.empty()) {
        return L"their list could not be written whole: its first " +
               FormatCount(summary.nListedLines) + L" lines are in " + summary.strPartialList;
    }
    return L"their list could not be written";
}

// A full disk stops the run; the tiles never asked for are as much a part of the answer as the
// failed ones, and a rerun that skips the saved tiles finishes the job.
std::wstring DiskFullWords(const CRunSummary& summary) {
    const CMissionCounts& counts = summary.counts;
    // Not fetched is the total less Done(), the tiles the stop left unasked. Already-there tiles
    // are told only when there are any.
    std::wstring text = L"The disk is full: " + FormatCount(counts.nSaved) +
                        OfTiles(counts.nTotal) + L" saved, " + FormatCount(counts.nFailed) +
                        L" failed, " + FormatCount(counts.nTotal - counts.Done()) + L" not fetched";
    if (counts.nSkipped > 0) {
        text += L", " + FormatCount(counts.nSkipped) + L" already there";
    }
    return text + L"; " + WhereTheListIs(summary) +
           L". Free some space and download again with Skip saved tiles (--skip-saved) to "
           L"complete it";
}

// ", 3 refreshed, 12 unchanged": what a refresh found, when it asked again for any tile.
std::wstring RefreshWords(const CMissionCounts& counts) {
    if (counts.nRefreshed + counts.nUnchanged == 0) {
        return {};
    }
    return L", " + FormatCount(counts.nRefreshed) + L" refreshed, " +
           FormatCount(counts.nUnchanged) + L" unchanged";
}

// A refresh's words always count what it found, failures first.
std::wstring RefreshRunWords(const CRunSummary& summary) {
    const CMissionCounts& counts = summary.counts;
    // The saved count comes first, then what the refresh found, then the tiles skipped as not old
    // enough.
    std::wstring text = FormatCount(counts.nSaved) + L" saved" + RefreshWords(counts);
    if (counts.nSkipped > 0) {
        text += L", " + FormatCount(counts.nSkipped) + L" not old enough to refresh";
    }
    // Failures lead the line, and the line ends with the list's place.
    if (counts.nFailed > 0) {
        return FormatCount(counts.nFailed) + OfTiles(counts.nTotal) + L" failed, " + text + L"; " +
               WhereTheListIs(summary);
    }
    // Stopped: the tiles never asked about may be as old as they were.
    if (counts.Done() < counts.nTotal) {
        return L"The refresh stopped with " + FormatCount(counts.nTotal - counts.Done()) +
               OfTiles(counts.nTotal) + L" not looked at: " + text;
    }
    // Reached only when nothing failed and every tile was looked at.
    return (counts.nTotal == 1 ? std::wstring(L"The one tile is up to date")
                               : L"All " + FormatCount(counts.nTotal) + L" tiles are up to date") +
           L": " + text;
}

// The words of the run without its placeholders.
std::wstring RunWords(const CRunSummary& summary) {
    // Disk full outranks every other case, and a run where any tile was refreshed or unchanged is
    // worded as a refresh.
    if (summary.bDiskFull) {
        return DiskFullWords(summary);
    }
    if (summary.counts.nRefreshed + summary.counts.nUnchanged > 0) {
        return RefreshRunWords(summary);
    }
    const CMissionCounts& counts = summary.counts;
    const std::wstring total = FormatCount(counts.nTotal);
    const std::wstring skipped = FormatCount(counts.nSkipped) +
                                 (counts.nSkipped == 1 ? L" was" : L" were") + L" already there";
    // With 1,905 tiles, 40 failed and 5 skipped, the words are "40 of 1,905 tiles failed, 5 were
    // already there; " and then the list's place. When the failures reach the total, the words say
    // "All".
    if (counts.nFailed > 0) {
        std::wstring text;
        if (counts.nTotal == 1) {
            text = L"The one tile failed";
        } else if (counts.nFailed >= counts.nTotal) {
            text = L"All " + total + L" tiles failed";
        } else {
            text = FormatCount(counts.nFailed) + L" of " + total + L" tiles failed";
        }
        if (counts.nSkipped > 0) {
            text += L", " + skipped;
        }
        return text + L"; " + WhereTheListIs(summary);
    }
    // No failures: a stop with skips counts the tiles not fetched, and skips with the whole run
    // done say all are saved. Without skips the words are empty.
    if (counts.nSkipped > 0 && counts.Done() < counts.nTotal) {
        return L"The run stopped with " + FormatCount(counts.nTotal - counts.Done()) +
               OfTiles(counts.nTotal) + L" not fetched; " + skipped;
    }
    if (counts.nSkipped > 0) {
        return (counts.nTotal == 1 ? std::wstring(L"The one tile is saved")
                                   : L"All " + total + L" tiles are saved") +
               L"; " + skipped;
    }
    return {};
}

}  // namespace

std::wstring FormatRunSummary(const CRunSummary& summary) {
    // Told after the rest: the server had no tile there, which neither saving nor failing says.
    std::wstring text = RunWords(summary);
    // Each count is added only when above zero, after "; " unless it opens the text. With nothing
    // else to say, 3 placeholders and 1 blank tile give "3 placeholders were not saved; 1 blank
    // tile was not saved".
    const auto add = [&text](int64_t nTiles, const wchar_t* szOne, const wchar_t* szMany) {
        if (nTiles > 0) {
            text += (text.empty() ? L"" : L"; ") + FormatCount(nTiles) +
                    (nTiles == 1 ? szOne : szMany) + L" not saved";
        }
    };
    add(summary.counts.nPlaceholders, L" placeholder was", L" placeholders were");
    add(summary.counts.nBlank, L" blank tile was", L" blank tiles were");
    return text;
}
