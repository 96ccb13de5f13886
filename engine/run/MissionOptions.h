// Choices of one download beyond its area, levels and tile host, fixed when the mission is
// created. Every default keeps the plain behaviour: fetch every tile from the compiled hosts,
// list failures in the save folder.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/hosts/TileHostTable.h"
#include "engine/run/RetryPolicy.h"
#include "http/HttpOptions.h"
#include "net/PlaceholderImages.h"
#include "net/TileFetcher.h"

struct CMissionOptions {
    // A tile whose file already exists is not requested but counted as skipped. A tile file
    // only ever appears whole, so an existing one is a complete earlier download.
    bool bSkipSaved = false;

    // From 0 on: a tile whose file is at least this many seconds old is asked for again "only
    // if changed" (with the validators the server sent with it, kept in the save folder's
    // index, or else the file's time); a 304 keeps the file and renews its time, a 200 replaces
    // it. A younger file is skipped. -1: no refresh, and no conditional request.
    int64_t nRefreshAgeSeconds = -1;

    // Folder of the failed-tile list; empty: the save folder.
    std::wstring strFailedListFolder;

    // Name of the failed-tile list; empty: failed-tiles.tsv. Runs sharing a folder each keep
    // their own list, which only a later run of the same name removes.
    std::wstring strFailedListName;

    // Where the list goes when that folder cannot hold it (a file of that name, no write
    // permission); empty: the log folder of the working directory, beside the worker logs.
    std::wstring strFailedListFallbackFolder;

    // Transient failures are asked for again as this says; the default, no retries, is one
    // request per tile.
    CRetryPolicy retry;

    // At most this many requests per second over all workers; 0: no limit.
    double dMaxRequestsPerSecond = 0.0;

    // The host of every entry of the URL table.
    CTileHostTable hosts;

    // How the requests go out: user agent, extra certificate authorities, time-outs.
    CHttpOptions http;

    // Asked before each tile is handed out and before each request, from any thread: once it
    // says true, nothing more is handed out or asked for (a signal must not wait for the next
    // look of whoever stops the run). Null: only StopHandingOut stops.
    std::function<bool()> isStopRequested;

    // Answers that are placeholder images (or carry a header that marks one) are not saved but
    // counted apart; null or empty: every whole image is a tile.
    std::shared_ptr<const CPlaceholderImages> pPlaceholders;
    // Answers that are images of one colour are not saved but counted as blank.
    bool bSkipBlank = false;

    // Makes each worker's fetcher; null: the fetchers over the HTTP client.
    std::shared_ptr<ITileFetcherFactory> pFetchers;
};
