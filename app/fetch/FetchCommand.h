// One run of orvelle-fetch after its arguments were read: the window's checks, then a dry run
// or a download through the engine's mission, with progress on standard error, the summary
// at the end and the exit code a script relies on.
#pragma once

#include <atomic>
#include <cstdio>

#include "app/fetch/FetchOptions.h"

// nInterrupts counts the stop signals so far (Ctrl-C, SIGTERM, SIGHUP), raised by the caller's
// signal handler: the first stops handing out tiles and lets those in flight finish, the second
// aborts them. pFirstSignal, when given, holds the number of the first (the exit code is 128 plus
// it); without it a stop counts as Ctrl-C. Results (the dry run's counts, the JSON summary) go
// to pResults; people's text to stderr.
int RunFetchCommand(const CFetchOptions& options, const std::atomic<int>& nInterrupts,
                    std::FILE* pResults, const std::atomic<int>* pFirstSignal = nullptr);
