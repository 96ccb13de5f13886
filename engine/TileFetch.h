// Fetches one tile's URL into its file, with the run's retry policy, rate limit and stop
// signal. With no retries, no limit and no signal it is exactly one request: a fresh fetcher,
// OpenUrl, then SaveToFile when the response was 200.
#pragma once

#include <string>

#include "engine/RetryPolicy.h"
#include "net/FetchFailure.h"

class CRequestRateLimiter;
class CStopSignal;

// What a run lends its tasks; the pointed-to objects outlive every task of the run.
struct CTileFetchControl {
    CRetryPolicy retry;
    CRequestRateLimiter* pLimiter = nullptr;  // null: no limit
    const CStopSignal* pStop = nullptr;       // null: never stopped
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
                           const CTileFetchControl& control);
