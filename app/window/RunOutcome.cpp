/*
 * Turns a run's mission counts and summary into the words the window shows. It gives a short bar
 * text, a report for a run that ran to its end, and a report for a stopped run with how to go on.
 * It also answers whether the run left any tiles. Optional parts are added only when they have
 * content, so empty counts or reasons leave no stray commas or blank lines.
 */
#include "app/window/RunOutcome.h"

#include "app/common/RemainingTimeEstimator.h"
#include "app/common/RunSizeLine.h"
#include "app/common/RunSummary.h"
#include "platform/Utf8.h"

namespace {

std::wstring Duration(uint64_t nSeconds) {
    return Utf8ToWide(FormatDuration(nSeconds));
}

// "12 saved (150 KB)".
std::wstring SavedWords(const CMissionCounts& counts) {
    std::wstring text = FormatCount(counts.nSaved) + L" saved";
    if (counts.nSavedBytes > 0) {
        text += L" (" + ByteSizeText(static_cast<double>(counts.nSavedBytes)) + L")";
    }
    return text;
}

// ", 3 already there, 2 refreshed, 9 unchanged": each only when it happened.
std::wstring OtherWords(const CMissionCounts& counts) {
    std::wstring text;
    if (counts.nSkipped > 0) {
        text += L", " + FormatCount(counts.nSkipped) + L" already there";
    }
    if (counts.nRefreshed + counts.nUnchanged > 0) {
        text += L", " + FormatCount(counts.nRefreshed) + L" refreshed, " +
                FormatCount(counts.nUnchanged) + L" unchanged";
    }
    return text;
}

// "Most failed with: cannot connect to 127.0.0.1:27610: is the server running?" when more than
// one tile failed, "It failed with: …" for one.
std::wstring CommonestFailureWords(const CRunSummary& summary) {
    const CCommonestFailure& commonest = summary.commonestFailure;
    if (summary.counts.nFailed == 0 || commonest.strReason.empty()) {
        return {};
    }
    if (summary.counts.nFailed == 1) {
        return L"It failed with: " + Utf8ToWide(commonest.strReason);
    }
    // With 5 failed and 3 sharing the commonest reason this gives "Most (3) failed with: "; with 5
    // of 5 it gives "All failed with: ".
    const std::wstring share = commonest.nCount == summary.counts.nFailed
                                   ? L"All failed with: "
                                   : L"Most (" + FormatCount(commonest.nCount) + L") failed with: ";
    return share + Utf8ToWide(commonest.strReason);
}

// An empty line is skipped, so a missing reason or summary adds no blank line.
void AddLine(std::wstring& text, const std::wstring& line) {
    if (!line.empty()) {
        text += L"\n" + line;
    }
}

}  // namespace

// A run counts as completed when every tile ended in one of the non-failing outcomes, even if
// nothing was newly fetched: 10 tiles with 7 saved and 3 already there give Completed. Otherwise
// any failure is reported by count, and a run with no failures that fell short is taken as
// stopped.
std::wstring RunOutcomeBarText(const CMissionCounts& counts) {
    if (counts.nSaved + counts.nSkipped + counts.nRefreshed + counts.nUnchanged +
            counts.nPlaceholders + counts.nBlank >=
        counts.nTotal) {
        return L"Completed";
    }
    if (counts.nFailed > 0 && counts.nTotal == 1) {
        return L"The one tile failed";
    }
    if (counts.nFailed > 0) {
        return FormatCount(counts.nFailed) + L" of " + FormatCount(counts.nTotal) +
               L" tiles failed";
    }
    return L"Stopped";
}

std::wstring FinishedRunWords(const CRunEnd& end, uint64_t nSeconds) {
    const CMissionCounts& counts = end.summary.counts;
    std::wstring text = CountWords(counts.nTotal, L"tile", L"tiles") + L" in " +
                        Duration(nSeconds) + L": " + SavedWords(counts);
    if (counts.nFailed > 0) {
        text += L", " + FormatCount(counts.nFailed) + L" failed";
    }
    text += OtherWords(counts);
    AddLine(text, CommonestFailureWords(end.summary));
    AddLine(text, end.strWords);
    return text;
}

std::wstring StoppedRunWords(const CRunEnd& end, uint64_t nSeconds, bool bRefresh) {
    const CMissionCounts& counts = end.summary.counts;
    // The tiles not reached are the total less Done(): 100 in total with 60 done gives 40 not
    // fetched.
    const int64_t nLeft = counts.nTotal - counts.Done();
    std::wstring text = L"Stopped after " + Duration(nSeconds) + L": " + SavedWords(counts) +
                        L", " + FormatCount(counts.nFailed) + L" failed, " + FormatCount(nLeft) +
                        L" not fetched" + OtherWords(counts);
    // The summary's own words say where the list of the failed tiles is.
    if (counts.nFailed > 0 && !end.strWords.empty()) {
        text += L". " + end.strWords;
    }
    // The hint is shown only when tiles remain. A refresh run skips the tiles it refreshed, while
    // a plain run is told to tick Skip saved tiles.
    if (nLeft > 0) {
        AddLine(text, bRefresh ? L"Press DownLoad to go on: the tiles refreshed now are skipped."
                               : L"To go on, tick Skip saved tiles and press DownLoad.");
    }
    return text;
}

// This is true when any tile ended saved, already there, refreshed or unchanged. Placeholders and
// blank tiles are not counted.
bool RunLeftTiles(const CMissionCounts& counts) {
    return counts.nSaved + counts.nSkipped + counts.nRefreshed + counts.nUnchanged > 0;
}
