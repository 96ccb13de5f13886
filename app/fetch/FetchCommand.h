// One run of orvelle-fetch after its arguments were read: the window's checks, then a dry run
// or a download through the engine's mission, with progress on standard error, the summary
// at the end and the exit code a script relies on.
#pragma once

#include <atomic>
#include <cstdio>

#include "app/fetch/FetchOptions.h"

// nInterrupts counts the Ctrl-C presses so far, raised by the caller's signal handler: the
// first stops handing out tiles and lets those in flight finish, the second aborts them.
// Results (the dry run's counts, the JSON summary) go to pResults; people's text to stderr.
int RunFetchCommand(const CFetchOptions& options, const std::atomic<int>& nInterrupts,
                    std::FILE* pResults);
