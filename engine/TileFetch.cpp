/*
 * FetchTile loops over four steps: wait for a rate-limit turn, make one request with a fresh
 * fetcher, and on a transient failure sleep a retry delay and go again. The loop ends when the
 * tile is saved, the retry count is spent, the failure is not transient, or the stop signal is
 * raised. The result carries the number of requests, the last failure and its reason in words, and
 * whether the stop ended it.
 */
#include "engine/TileFetch.h"

#include <exception>
#include <memory>

#include "engine/RequestRateLimiter.h"
#include "engine/StopSignal.h"
#include "net/WinInetHttpFecher.h"
#include "platform/Utf8.h"
#include "support/Log.h"

namespace {

// One request: a fetcher of its own, as every tile has always had.
bool FetchOnce(const std::wstring& strUrl, const std::wstring& strFile, const CHttpOptions& options,
               CTileFetchResult& result) {
    std::unique_ptr<CWinInetHttpFecher> pFetcher;
    try {
        pFetcher = std::make_unique<CWinInetHttpFecher>(options);
    } catch (const std::exception& error) {
        ThreadLog() << L"Create http fetcher fail!!! " << Utf8ToWide(error.what()) << LogEndl;
        // A fetcher that cannot be built is recorded as a Request failure, with the exception text
        // as the reason.
        result.lastFailure = CFetchFailure{EFetchFailure::Request, 0, -1};
        result.strReason = Utf8ToWide(error.what());
        return false;
    }
    if (pFetcher->OpenUrl(strUrl) && pFetcher->SaveToFile(strFile)) {
        return true;
    }
    result.lastFailure = pFetcher->LastFetchFailure();
    result.strReason = pFetcher->LastFailure();
    return false;
}

}  // namespace

CTileFetchControl::CTileFetchControl(const CMissionOptions& options)
    : hosts(options.hosts),
      http(options.http),
      retry(options.retry),
      limiter(options.dMaxRequestsPerSecond) {}

CTileFetchResult FetchTile(const std::wstring& strUrl, const std::wstring& strFile,
                           CTileFetchControl& control) {
    CTileFetchResult result;
    for (;;) {
        // An unlimited limiter skips the wait. A wait ended by the stop signal returns before this
        // attempt is counted as a request.
        if (control.limiter.IsLimited() && !control.limiter.WaitForTurn(&control.stop)) {
            result.bStopped = true;
            return result;
        }
        ++result.nRequests;
        if (FetchOnce(strUrl, strFile, control.http, result)) {
            result.bSaved = true;
            return result;
        }
        // nRequests is the number of attempts so far. With nRetries 2, attempts 1 and 2 may be
        // retried, and attempt 3 gives 3 > 2 and returns, so at most nRetries + 1 requests go out.
        const uint32_t nRetry = result.nRequests;
        if (nRetry > control.retry.nRetries || !IsTransientFailure(result.lastFailure)) {
            return result;
        }
        // Checked before the delay is worked out, so a raised signal returns at once without
        // logging a retry.
        if (control.stop.IsRaised()) {
            result.bStopped = true;
            return result;
        }
        const uint64_t nDelayMs =
            RetryDelayMs(control.retry, nRetry, result.lastFailure.nRetryAfterMs, RandomJitter());
        ThreadLog() << L"Retry " << nRetry << L" of " << control.retry.nRetries << L" in "
                    << static_cast<uint32_t>(nDelayMs) << L" ms: " << strUrl << LogEndl;
        // SleepUnlessRaised is false when the signal cut the sleep short.
        if (!control.stop.SleepUnlessRaised(nDelayMs)) {
            result.bStopped = true;
            return result;
        }
    }
}
