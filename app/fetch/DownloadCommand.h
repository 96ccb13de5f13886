// orvelle-fetch's download: the window's checks, then a dry run or a download through the
// engine's mission, with progress on standard error, the summary at the end and the exit code a
// script relies on.
#pragma once

#include <cstdio>

#include "app/fetch/DownloadOptions.h"
#include "app/fetch/StopSignals.h"

// Results (the dry run's counts, the JSON summary) go to pResults; people's text to stderr.
int RunDownloadCommand(const CDownloadOptions& options, const CStopSignals& signals,
                       std::FILE* pResults);
