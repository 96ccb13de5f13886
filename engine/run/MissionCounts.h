// What became of the tiles of a run: the one count structure of the mission, the window's
// end-of-run summary and the command's progress line and summary.
#pragma once

#include <cstdint>

struct CMissionCounts {
    int64_t nTotal = 0;  // tiles of the whole run
    int64_t nSaved = 0;
    int64_t nFailed = 0;
    int64_t nSkipped = 0;
    int64_t nRefreshed = 0;     // saved tiles replaced by a refresh
    int64_t nUnchanged = 0;     // saved tiles a refresh found unchanged
    int64_t nPlaceholders = 0;  // answered with a placeholder image: not saved, not failed
    int64_t nBlank = 0;         // answered with an image of one colour, skipped: the same
    // Handed out, then given back unrequested by a stop: not fetched, so outside Done().
    int64_t nNotRun = 0;
    int64_t nSavedBytes = 0;  // the sizes of the tiles saved and refreshed

    // Tiles handed back so far, whatever became of them.
    int64_t Done() const {
        return nSaved + nFailed + nSkipped + nRefreshed + nUnchanged + nPlaceholders + nBlank;
    }
};

// A run is complete once every one of its tiles has been reported: failed and skipped ones count
// as much as saved ones, so a run with failures still ends.
constexpr bool IsRunComplete(int64_t nReported, int64_t nTotal) {
    return nReported >= nTotal;
}
