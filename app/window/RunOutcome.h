// What the window says once a run has ended: the bar's last text, which says "Completed" only
// when every tile was saved or already there, and the status line of a run stopped by the user.
// Plain values in, text out.
#pragma once

#include <string>

#include "app/common/RunEnd.h"
#include "engine/run/MissionCounts.h"

// "Completed", "499 of 499 tiles failed" ("The one tile failed"), or for a run that ended early
// without a failure "Stopped".
std::wstring RunOutcomeBarText(const CMissionCounts& counts);

// "Stopped: 12 saved, 3 failed, 70 not fetched", then where the failed tiles are listed, in the
// words of the summary of a run that ended by itself.
std::wstring StoppedRunWords(const CRunEnd& end);
