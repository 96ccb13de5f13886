/*
 * Runs the tile fetcher's two kinds of fetch over one HTTP session: each builds a body sink, hands
 * it with the URL and header lines to the session's Fetch once, and turns the ended transfer into
 * an outcome. File fetches leave that judgement to the tile file sink; memory fetches make it
 * here, logging through the shared failure helpers.
 */
#include "net/HttpFetcher.h"

#include <utility>

#include "net/FetchOutcomes.h"
#include "net/MemoryBodySink.h"
#include "net/TileFileSink.h"

namespace {

// The host's extra header lines of a request, and for a conditional request the validators
// after them; conditional holds the lines when they had to be put together.
const CHttpHeaderLines& HeadersOf(const CFetchRequest& request, CHttpHeaderLines& conditional) {
    // A function-local empty set, so a request without extra headers still yields a reference that
    // outlives the call.
    static const CHttpHeaderLines s_none;
    const CHttpHeaderLines& host = request.pHeaders != nullptr ? *request.pHeaders : s_none;
    if (!request.IsConditional()) {
        return host;
    }
    // The validators are added to a copy, never to the set the request points to.
    conditional = host;
    if (!request.strIfNoneMatch.empty()) {
        conditional.Add("If-None-Match: " + request.strIfNoneMatch);
    }
    if (!request.strIfModifiedSince.empty()) {
        conditional.Add("If-Modified-Since: " + request.strIfModifiedSince);
    }
    return conditional;
}

}  // namespace

CHttpFetcher::CHttpFetcher(const CHttpOptions& options, std::shared_ptr<const CHttpAbort> pAbort,
                           std::shared_ptr<CHttpClient> pClient,
                           std::shared_ptr<CFolderHandles> pFolders)
    : m_session(options, std::move(pAbort), std::move(pClient)),
      m_bAcceptAnyBody(options.bAcceptAnyBody),
      m_pFolders(std::move(pFolders)) {}

CHttpFetcher::~CHttpFetcher() = default;

CFetchOutcome CHttpFetcher::FetchToFile(const CFetchRequest& request,
                                        const std::filesystem::path& file) {
    CTileFileSink sink(file, !m_bAcceptAnyBody, request.IsConditional(), m_pFolders.get(),
                       request.pPlaceholders, request.bSkipBlank);
    // Must live until Fetch returns, since HeadersOf may return a reference to it.
    CHttpHeaderLines conditional;
    const CHttpEnd end = m_session.Fetch(request.strUrl, sink, HeadersOf(request, conditional));
    return sink.Outcome(end, request.strUrl, m_session.Options());
}

CResult<std::string> CHttpFetcher::FetchToMemory(const CFetchRequest& request, size_t nMaxBytes) {
    CMemoryBodySink sink(nMaxBytes, false);
    CHttpHeaderLines conditional;
    const CHttpEnd end = m_session.Fetch(request.strUrl, sink, HeadersOf(request, conditional));
    CFetchOutcome outcome;
    if (end.eState == CHttpEnd::EState::OtherScheme) {
        outcome = UnsupportedUrl(request.strUrl);
    } else if (sink.IsTooLong()) {
        outcome = FetchFailure(EFetchFailure::Body,
                               "the body is longer than " + std::to_string(nMaxBytes) + " bytes");
    } else if (end.Failed()) {
        outcome = TransferFailure(end, request.strUrl);
    } else if (!sink.Response() || sink.Response()->nStatus != 200) {
        // With no final response, the default response's status 0 gives the reason "status
        // unknown".
        outcome = StatusFailure(sink.Response().value_or(CHttpResponse{}), m_session.Options(),
                                request.strUrl);
    } else {
        return std::move(sink.Body());
    }
    return CResult<std::string>::Failure(outcome.strReason);
}
