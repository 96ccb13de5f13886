// What the window says once a run has ended: the bar's last text, which says "Completed" only
// when every tile was saved or already there, and the status line: what became of the tiles,
// how many bytes and how long it took, the commonest failure, and how to go on after a stop.
// Plain values in, text out.
#pragma once

#include <cstdint>
#include <string>

#include "app/common/RunEnd.h"
#include "engine/run/MissionCounts.h"

// "Completed", "499 of 499 tiles failed" ("The one tile failed"), or for a run that ended early
// without a failure "Stopped".
std::wstring RunOutcomeBarText(const CMissionCounts& counts);

// The status of a run that ended by itself after nSeconds: "499 tiles in 0:00:12: 499 saved
// (6.2 MB)", then, when tiles failed, the commonest reason and the summary's words.
std::wstring FinishedRunWords(const CRunEnd& end, uint64_t nSeconds);

// "Stopped after 0:00:12: 12 saved (150 KB), 3 failed, 70 not fetched", where the failed tiles
// are listed (in the words of the summary of a run that ended by itself), then how to go on.
// bRefresh: the run refreshed, which goes on by itself when started again.
std::wstring StoppedRunWords(const CRunEnd& end, uint64_t nSeconds, bool bRefresh);

// Whether the run left anything in the folder for the viewer page to show.
bool RunLeftTiles(const CMissionCounts& counts);
