/*
 * Fetches a tile by repeating one step until the tile is saved, fails for good, or is stopped.
 * Each step waits for a rate-limit turn, checks both stop sources, and sends one request through
 * the calling thread's fetcher. If that request fails and is transient, the step sleeps the retry
 * delay with the stop signal. CTileFetchControl keeps, per thread id and under its mutex, a
 * fetcher and the abort switch it was made with, so AbortTransfersOf reaches the transfers of a
 * given worker.
 */
#include "engine/run/TileFetch.h"

#include "engine/run/RequestRateLimiter.h"
#include "engine/threads/StopSignal.h"
#include "platform/ThreadId.h"
#include "platform/Utf8.h"
#include "support/Log.h"
#include "support/UrlMask.h"

namespace {

// One request through the worker's fetcher.
bool FetchOnce(const CFetchRequest& request, const std::filesystem::path& file,
               CTileFetchControl& control, CTileFetchResult& result) {
    const CResult<ITileFetcher*> fetcher = control.FetcherOfThisThread();
    if (!fetcher) {
        ThreadLog() << L"Create http fetcher fail!!! " << Utf8ToWide(fetcher.Reason()) << LogEndl;
        // A failure to make a fetcher is recorded as a Request failure, which is transient. A
        // later attempt then asks for a fetcher again, within the retry budget.
        result.lastFailure = CFetchFailure{EFetchFailure::Request, 0, -1};
        result.strReason = fetcher.Reason();
        return false;
    }
    CFetchOutcome outcome = (*fetcher)->FetchToFile(request, file);
    // Saved covers the 304 and placeholder cases too; the result's flags tell them apart.
    if (outcome.Saved()) {
        result.bNotModified = outcome.bNotModified;
        result.nBytes = outcome.nBytes;
        result.bPlaceholder = outcome.bPlaceholder;
        result.bBlank = outcome.bBlank;
        result.validators = {std::move(outcome.strETag), std::move(outcome.strLastModified)};
        return true;
    }
    result.lastFailure = outcome.failure;
    result.strReason = std::move(outcome.strReason);
    return false;
}

}  // namespace

CTileFetchControl::CTileFetchControl() : m_pFetchers(HttpTileFetchers()) {}

CTileFetchControl::CTileFetchControl(const CMissionOptions& options)
    : hosts(options.hosts),
      http(options.http),
      retry(options.retry),
      limiter(options.dMaxRequestsPerSecond),
      isStopRequested(options.isStopRequested),
      nRefreshAgeSeconds(options.nRefreshAgeSeconds),
      pPlaceholders(options.pPlaceholders),
      bSkipBlank(options.bSkipBlank),
      m_pFetchers(options.pFetchers ? options.pFetchers : HttpTileFetchers()) {}

CResult<ITileFetcher*> CTileFetchControl::FetcherOfThisThread() {
    std::lock_guard lock(m_mutex);
    // The first call from a thread creates its entry, with a fresh abort switch.
    CWorker& worker = m_workers[GetCurrentThreadId()];
    if (!worker.pFetcher) {
        // The fetcher is made with the worker's own abort switch, which is what lets
        // AbortTransfersOf cut its transfers.
        CResult<std::unique_ptr<ITileFetcher>> made = m_pFetchers->MakeFetcher(http, worker.pAbort);
        if (!made) {
            // Nothing is stored on failure, so the next call tries to make a fetcher again.
            return CResult<ITileFetcher*>::Failure(made.Reason());
        }
        worker.pFetcher = std::move(made.Value());
    }
    return worker.pFetcher.get();
}

void CTileFetchControl::AbortTransfersOf(uint32_t dwThreadId) {
    std::shared_ptr<CHttpAbort> pAbort;
    {
        std::lock_guard lock(m_mutex);
        // operator[] creates the entry when the worker has none yet. An abort raised before its
        // first tile is then in the switch its fetcher will be made with.
        pAbort = m_workers[dwThreadId].pAbort;
    }
    // The switch is raised after the lock is released, so FetcherOfThisThread is not blocked while
    // it runs.
    pAbort->Raise();
}

CTileFetchResult FetchTile(const CFetchRequest& request, const std::filesystem::path& file,
                           CTileFetchControl& control, const std::string& strShownUrl) {
    const std::string& strUrl = request.strUrl;
    CTileFetchResult result;
    for (;;) {
        // Without a limit no turn is taken at all. A stop during the wait for a turn ends the
        // fetch before any request goes out.
        if (control.limiter.IsLimited() && !control.limiter.WaitForTurn(&control.stop)) {
            result.bStopped = true;
            return result;
        }
        // This asks the options' callback, a stop source separate from the stop signal.
        if (control.IsStopRequested()) {
            result.bStopped = true;
            return result;
        }
        ++result.nRequests;
        if (FetchOnce(request, file, control, result)) {
            result.bSaved = true;
            return result;
        }
        // After the first failure nRetry is 1, the first retry. With nRetries 2, at most three
        // requests go out; after the third failure, 3 > 2 ends the loop.
        const uint32_t nRetry = result.nRequests;
        if (nRetry > control.retry.nRetries || !IsTransientFailure(result.lastFailure)) {
            return result;
        }
        if (control.stop.IsRaised()) {
            result.bStopped = true;
            return result;
        }
        const uint64_t nDelayMs =
            RetryDelayMs(control.retry, nRetry, result.lastFailure, RandomJitter());
        // The delay is narrowed to 32 bits only for the log line.
        ThreadLog() << L"Retry " << nRetry << L" of " << control.retry.nRetries << L" in "
                    << static_cast<uint32_t>(nDelayMs) << L" ms: "
                    << Utf8ToWide(strShownUrl.empty() ? MaskUrl(strUrl) : strShownUrl) << LogEndl;
        // A stop raised during the back-off ends the fetch without sending the retry.
        if (!control.stop.SleepUnlessRaised(nDelayMs)) {
            result.bStopped = true;
            return result;
        }
    }
}
