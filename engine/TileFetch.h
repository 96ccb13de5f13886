// Fetches one tile's URL into its file, with the run's retry policy, rate limit and stop
// signal. With no retries, no limit and no signal it is exactly one request: a fresh fetcher,
// OpenUrl, then SaveToFile when the response was 200.
#pragma once

#include <string>

#include "engine/MissionOptions.h"
#include "engine/RequestRateLimiter.h"
#include "engine/RetryPolicy.h"
#include "engine/StopSignal.h"
#include "engine/TileHostTable.h"
#include "net/FetchFailure.h"
#include "platform/HttpOptions.h"

// What a run lends its tasks: the hosts and HTTP options, the retry policy, the rate limit and
// the stop signal. The mission and each of its tasks hold it through std::shared_ptr, so that a
// task whose worker a forced end left running still finds it after the mission is gone. A
// default one asks the compiled hosts once per tile, without limit, and is never stopped.
struct CTileFetchControl {
    CTileFetchControl() = default;
    explicit CTileFetchControl(const CMissionOptions& options);

    CTileHostTable hosts;
    CHttpOptions http;
    CRetryPolicy retry;
    CRequestRateLimiter limiter{0.0};
    CStopSignal stop;
};

// The result of fetching a tile: saved, or the last attempt's failure and how many requests
// went out.
struct CTileFetchResult {
    bool bSaved = false;
    CFetchFailure lastFailure;
    std::wstring strReason;  // the last attempt's failure in a few words
    uint32_t nRequests = 0;
    bool bStopped = false;  // the stop signal ended the retries (or the wait for a turn)
};

CTileFetchResult FetchTile(const std::wstring& strUrl, const std::wstring& strFile,
                           CTileFetchControl& control);
