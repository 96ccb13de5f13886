// orvelle-fetch verify: a save folder or a pack checked against a request (or alone), with its
// counts per level on standard output, as text or JSON, and the tile list and outline of what
// is missing written on request.
#pragma once

#include <cstdio>

#include "app/fetch/StopSignals.h"
#include "app/fetch/VerifyOptions.h"

// The exit code: 0 when every planned tile is there and sound (every tile found, without a
// request), 1 when not, 2 for bad input, a stop signal's code when one ended the check.
int RunVerifyCommand(const CVerifyOptions& options, const CStopSignals& signals,
                     std::FILE* pResults);
