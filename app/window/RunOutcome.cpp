#include "app/window/RunOutcome.h"

#include "app/common/RunSummary.h"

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

std::wstring StoppedRunWords(const CRunEnd& end) {
    const CMissionCounts& counts = end.summary.counts;
    std::wstring text = L"Stopped: " + FormatCount(counts.nSaved) + L" saved, " +
                        FormatCount(counts.nFailed) + L" failed, " +
                        FormatCount(counts.nTotal - counts.Done()) + L" not fetched";
    if (counts.nSkipped > 0) {
        text += L", " + FormatCount(counts.nSkipped) + L" already there";
    }
    if (counts.nRefreshed + counts.nUnchanged > 0) {
        text += L", " + FormatCount(counts.nRefreshed) + L" refreshed, " +
                FormatCount(counts.nUnchanged) + L" unchanged";
    }
    // The summary's own words say where the list of the failed tiles is.
    if (counts.nFailed > 0 && !end.strWords.empty()) {
        text += L". " + end.strWords;
    }
    return text;
}
