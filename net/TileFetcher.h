// How the engine and the map reach the network: a fetcher per thread, made by a factory that the
// run carries, so that a run can be given another fetcher (a test's fake one) without a network.
// URLs are UTF-8; tile files are native paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "http/HttpAbort.h"
#include "http/HttpHeaderLines.h"
#include "http/HttpOptions.h"
#include "net/FetchFailure.h"
#include "platform/Result.h"

class CPlaceholderImages;

// One request of a tile: its URL and what goes with it. A conditional one carries the validators
// of the file saved before, and a 304 answer leaves that file as it is.
struct CFetchRequest {
    CFetchRequest(std::string url) : strUrl(std::move(url)) {}  // NOLINT: a URL is a request

    std::string strUrl;
    const CHttpHeaderLines* pHeaders = nullptr;  // the tile host's extra headers; not owned
    // Answers that are one of these are not saved (CFetchOutcome::bPlaceholder); not owned,
    // may be null.
    const CPlaceholderImages* pPlaceholders = nullptr;
    // An image of one colour is not saved either (CFetchOutcome::bBlank).
    bool bSkipBlank = false;
    std::string strIfNoneMatch;      // an ETag as the server sent it; empty: none
    std::string strIfModifiedSince;  // an HTTP date; empty: none

    bool IsConditional() const { return !strIfNoneMatch.empty() || !strIfModifiedSince.empty(); }
};

// What became of one request: saved (kind None), not modified (kind None, bNotModified: a
// conditional request's 304; the file was left as it was), or the failure with the reason in a
// few words ("status 404", the library's text for a broken transfer, "cannot write <path>").
// Saved or not modified, the validators of the answer for the next conditional request.
struct CFetchOutcome {
    CFetchFailure failure;
    std::string strReason;
    bool bNotModified = false;
    // A placeholder in the tile's place (with kind None): nothing was saved, the file was left
    // as it was.
    bool bPlaceholder = false;
    bool bBlank = false;  // the same for an image of one colour, with bSkipBlank
    std::string strETag;
    std::string strLastModified;
    int64_t nBytes = 0;  // saved: the size of the new file; 0 for a 304

    bool Saved() const { return failure.eKind == EFetchFailure::None; }
};

// Fetches URLs for the one thread that uses it; every failure is also a line in that thread's
// log.
class ITileFetcher {
public:
    virtual ~ITileFetcher() = default;

    // Asks for the URL and writes a 200 response's body to the file, which appears only whole;
    // its folder is made when missing. A conditional request's 304 leaves the file alone.
    virtual CFetchOutcome FetchToFile(const CFetchRequest& request,
                                      const std::filesystem::path& file) = 0;

    // A 200 response's body in memory; the reason when there is none or it is longer than
    // nMaxBytes.
    virtual CResult<std::string> FetchToMemory(const CFetchRequest& request, size_t nMaxBytes) = 0;
};

// Makes the fetchers of a run or a view. Shared by all their threads.
class ITileFetcherFactory {
public:
    virtual ~ITileFetcherFactory() = default;

    // A fetcher whose requests go out as the options say and fail at once while pAbort (when
    // given) is raised; the reason when none can be made. Any thread.
    virtual CResult<std::unique_ptr<ITileFetcher>> MakeFetcher(
        const CHttpOptions& options, std::shared_ptr<const CHttpAbort> pAbort) const = 0;
};

// The fetchers over the HTTP client: a new factory, whose fetchers share their connections (a
// run's or a view's).
std::shared_ptr<ITileFetcherFactory> HttpTileFetchers();
