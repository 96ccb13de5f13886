// Fetches one tile's URL into its file, with the run's retry policy, rate limit and stop
// signal. With no retries, no limit and no signal it is exactly one request: the worker's
// fetcher asks for the URL and saves a 200 response's body.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/folder/TileValidatorIndex.h"
#include "engine/hosts/TileHostTable.h"
#include "engine/run/MissionOptions.h"
#include "engine/run/RequestRateLimiter.h"
#include "engine/run/RetryPolicy.h"
#include "engine/threads/StopSignal.h"
#include "http/HttpAbort.h"
#include "http/HttpOptions.h"
#include "net/TileFetcher.h"
#include "platform/Result.h"

// What a run lends its tasks: the hosts, HTTP options and fetchers, the retry policy, the rate
// limit, the stop signal and the abort of the transfers under way. The mission and each of its
// tasks hold it through std::shared_ptr, so that a task whose worker a forced end left running
// still finds it after the mission is gone. A default one asks the compiled hosts once per
// tile over HTTP, without limit, and is never stopped.
class CTileFetchControl {
public:
    CTileFetchControl();
    explicit CTileFetchControl(const CMissionOptions& options);
    CTileFetchControl(const CTileFetchControl&) = delete;
    CTileFetchControl& operator=(const CTileFetchControl&) = delete;

    // The calling thread's fetcher, made at its first tile and kept (with its connections)
    // until the control goes; the reason when none can be made. Any thread.
    CResult<ITileFetcher*> FetcherOfThisThread();

    // The transfer under way on the worker with this id (GetCurrentThreadId) fails at once,
    // and so does every later one of that worker: for a stop that may not wait for its tile.
    // Any thread; also before the worker's first tile.
    void AbortTransfersOf(uint32_t dwThreadId);

    CTileHostTable hosts;
    CHttpOptions http;
    CRetryPolicy retry;
    CRequestRateLimiter limiter{0.0};
    CStopSignal stop;
    std::function<bool()> isStopRequested;  // see CMissionOptions; null: never
    int64_t nRefreshAgeSeconds = -1;        // see CMissionOptions
    // The answers that are placeholders, not tiles; null: none.
    std::shared_ptr<const CPlaceholderImages> pPlaceholders;
    bool bSkipBlank = false;  // see CMissionOptions
    // The save folder's validators while the run refreshes; null otherwise.
    std::shared_ptr<CTileValidatorIndex> pValidators;

    bool IsStopRequested() const { return isStopRequested && isStopRequested(); }

private:
    // A worker's fetcher and the switch that aborts its transfers.
    struct CWorker {
        std::shared_ptr<CHttpAbort> pAbort = std::make_shared<CHttpAbort>();
        std::unique_ptr<ITileFetcher> pFetcher;
    };

    std::shared_ptr<ITileFetcherFactory> m_pFetchers;
    std::mutex m_mutex;
    std::map<uint32_t, CWorker> m_workers;  // by thread id; under m_mutex
};

// The result of fetching a tile: saved (or, asked conditionally, not modified), or the last
// attempt's failure and how many requests went out.
struct CTileFetchResult {
    bool bSaved = false;
    bool bNotModified = false;   // with bSaved: a 304; the file was left as it was
    bool bPlaceholder = false;   // with bSaved: a placeholder; nothing saved, the file left
    bool bBlank = false;         // with bSaved: an image of one colour, skipped the same way
    CTileValidators validators;  // with bSaved: those of the last answer
    CFetchFailure lastFailure;
    std::string strReason;  // the last attempt's failure in a few words
    uint32_t nRequests = 0;
    int64_t nBytes = 0;     // with bSaved: the new file's size (0 for a 304)
    bool bStopped = false;  // the stop signal ended the retries (or the wait for a turn)
};

// strShownUrl: the URL as the log may show it (its secrets masked); empty masks every query
// value.
CTileFetchResult FetchTile(const CFetchRequest& request, const std::filesystem::path& file,
                           CTileFetchControl& control, const std::string& strShownUrl = {});
