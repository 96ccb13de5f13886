#include "net/HttpFetcher.h"

#include <array>
#include <optional>
#include <system_error>
#include <utility>

#include "http/HttpOptions.h"
#include "net/TileBodyCheck.h"
#include "platform/ReplacingFile.h"
#include "platform/Utf8.h"
#include "support/Log.h"
#include "support/UrlMask.h"

namespace {

constexpr size_t kReadChunkBytes = 5120;

CFetchOutcome Failure(EFetchFailure eKind, std::string strReason) {
    CFetchOutcome outcome;
    outcome.failure.eKind = eKind;
    outcome.strReason = std::move(strReason);
    return outcome;
}

// The library's failure goes to the worker's log, where a program without a console keeps it,
// and to the caller as the reason.
CFetchOutcome FailureOfError(EFetchFailure eKind, const CHttpException& error) {
    ThreadLog() << L"ERROR!  " << Utf8ToWide(error.Message()) << LogEndl;
    CFetchOutcome outcome = Failure(eKind, error.Message());
    outcome.failure.bProxyCredentials = error.Kind() == EHttpFailure::ProxyCredentials;
    return outcome;
}

// A full disk is told apart: every later tile would fail the same way.
CFetchOutcome FailureToWrite(const CReplacingFile& file, const std::filesystem::path& path) {
    if (!file.IsOutOfSpace()) {
        return Failure(EFetchFailure::File, "cannot write " + path.native());
    }
    CFetchOutcome outcome =
        Failure(EFetchFailure::File, "no space left on the disk: cannot write " + path.native());
    outcome.failure.bNoSpace = true;
    return outcome;
}

// The fetcher does not know which template a URL came from, so its log masks every query value:
// a key in a template's query must not reach the logs.
std::string Shown(const std::string& strUrl) {
    return MaskQueryValues(strUrl, {});
}

// The temporary file goes with the CReplacingFile, so an earlier tile of that name stays.
CFetchOutcome RefusedBody(const CTileBodyCheck::CVerdict& verdict) {
    ThreadLog() << L"Not a tile: " << Utf8ToWide(verdict.strReason) << LogEndl;
    return Failure(verdict.bCut ? EFetchFailure::Body : EFetchFailure::Content, verdict.strReason);
}

CFetchOutcome StatusFailure(const CHttpResponse& response) {
    const std::string status = response.nStatus > 0 ? std::to_string(response.nStatus) : "";
    if (response.nStatus == 407) {
        // The request went with the credentials of the proxy's address, if any; it is not sent
        // again, so this answer is final.
        ThreadLog()
            << L"CWinInetHttpFecher::OpenUrl need proxy authentication username and password "
            << LogEndl;
    }
    ThreadLog() << L"Http status code is not 200, is " << Utf8ToWide(status)
                << L" Open Url fail!!! " << LogEndl;
    std::string reason = "status " + (status.empty() ? "unknown" : status);
    if (response.nStatus == 407) {
        reason += ": " + std::string(kProxyWantsCredentials);
    }
    CFetchOutcome outcome = Failure(EFetchFailure::Status, reason);
    outcome.failure.nStatus = response.nStatus;
    outcome.failure.nRetryAfterMs = response.nRetryAfterMs;
    outcome.failure.bProxyCredentials = response.nStatus == 407;
    return outcome;
}

// The host's lines, and for a conditional request the validators after them.
const CHttpHeaderLines& HeadersOf(const CFetchRequest& request, CHttpHeaderLines& conditional) {
    static const CHttpHeaderLines s_none;
    const CHttpHeaderLines& host = request.pHeaders != nullptr ? *request.pHeaders : s_none;
    if (!request.IsConditional()) {
        return host;
    }
    conditional = host;
    if (!request.strIfNoneMatch.empty()) {
        conditional.Add("If-None-Match: " + request.strIfNoneMatch);
    }
    if (!request.strIfModifiedSince.empty()) {
        conditional.Add("If-Modified-Since: " + request.strIfModifiedSince);
    }
    return conditional;
}

CFetchOutcome Validated(CFetchOutcome outcome, const CHttpResponse& response) {
    outcome.strETag = response.strETag;
    outcome.strLastModified = response.strLastModified;
    return outcome;
}

}  // namespace

CHttpFetcher::CHttpFetcher(const CHttpOptions& options, std::shared_ptr<const CHttpAbort> pAbort,
                           std::shared_ptr<CHttpClient> pClient)
    : m_session(options, std::move(pAbort), std::move(pClient)),
      m_bAcceptAnyBody(options.bAcceptAnyBody) {}

CHttpFetcher::~CHttpFetcher() = default;

const CHttpResponse* CHttpFetcher::OpenResponse() const {
    return m_pOpen ? &m_pOpen->Response() : nullptr;
}

CFetchOutcome CHttpFetcher::Open(const CFetchRequest& request) {
    const std::string& strUrl = request.strUrl;
    m_pOpen.reset();
    try {
        CHttpHeaderLines conditional;
        m_pOpen = m_session.OpenRequest(strUrl, HeadersOf(request, conditional));
        if (!m_pOpen) {
            ThreadLog() << L"OpenUrl fail!! " << Utf8ToWide(Shown(strUrl)) << LogEndl;
            return Failure(EFetchFailure::Unsupported, "not an http or https URL");
        }
        const CHttpResponse& response = m_pOpen->Response();
        if (response.nStatus == 304 && request.IsConditional()) {
            CFetchOutcome outcome;
            outcome.bNotModified = true;
            return Validated(std::move(outcome), response);
        }
        if (response.nStatus != 200) {
            return StatusFailure(response);
        }
        return Validated({}, response);
    } catch (const CHttpException& error) {
        CFetchOutcome outcome = FailureOfError(EFetchFailure::Request, error);
        ThreadLog() << L"Open url " << Utf8ToWide(Shown(strUrl)) << L" fail:"
                    << Utf8ToWide(error.Message()) << LogEndl;
        return outcome;
    }
}

// The body goes to a temporary file that replaces the target only once the whole body is in:
// a body that breaks off leaves an earlier file of that name as it was, never a cut tile.
CFetchOutcome CHttpFetcher::SaveBody(const std::filesystem::path& file, bool bTile) {
    if (!m_pOpen) {
        return Failure(EFetchFailure::Unsupported, "nothing was opened");
    }
    // The folder nearly always exists (the task made it for the tiles before); it is made only
    // when the file cannot be created without it, which saves a look-up per tile.
    std::optional<CReplacingFile> written(std::in_place, file);
    if (!written->IsOpen()) {
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        written.emplace(file);
    }
    CReplacingFile& target = *written;
    if (!target.IsOpen()) {
        ThreadLog() << L"open file fail! path: " << Utf8ToWide(file.native()) << LogEndl;
        return FailureToWrite(target, file);
    }
    std::optional<CTileBodyCheck> check;
    if (bTile && !m_bAcceptAnyBody) {
        check.emplace();
    }
    bool bWritten = true;
    try {
        bWritten = StreamBody(target, check ? &*check : nullptr);
    } catch (const CHttpException& error) {
        return FailureOfError(EFetchFailure::Body, error);
    }
    if (bWritten && check) {
        const CTileBodyCheck::CVerdict verdict = check->Finish(m_pOpen->Response().strContentType);
        if (!verdict.bImage) {
            return RefusedBody(verdict);
        }
    }
    if (!bWritten || !target.Commit()) {
        ThreadLog() << L"write file fail! path: " << Utf8ToWide(file.native()) << LogEndl;
        return FailureToWrite(target, file);
    }
    return {};
}

// A body that is no image is still read to its end, for its size in the reason, but no more of
// it is written once its first bytes tell.
bool CHttpFetcher::StreamBody(CReplacingFile& target, CTileBodyCheck* pCheck) {
    std::array<char, kReadChunkBytes> chunk;
    bool bWritten = true;
    size_t count = 0;
    while (bWritten && (count = m_pOpen->Read(chunk.data(), chunk.size())) > 0) {
        if (pCheck != nullptr) {
            pCheck->Feed(chunk.data(), count);
        }
        if (pCheck == nullptr || !pCheck->IsRefused()) {
            bWritten = target.Write(chunk.data(), count);
        }
    }
    return bWritten;
}

CFetchOutcome CHttpFetcher::ReadBody(std::string& body, size_t nMaxBytes) {
    if (!m_pOpen) {
        return Failure(EFetchFailure::Unsupported, "nothing was opened");
    }
    std::array<char, kReadChunkBytes> chunk;
    try {
        while (const size_t count = m_pOpen->Read(chunk.data(), chunk.size())) {
            body.append(chunk.data(), count);
            if (body.size() > nMaxBytes) {
                return Failure(EFetchFailure::Body,
                               "the body is longer than " + std::to_string(nMaxBytes) + " bytes");
            }
        }
    } catch (const CHttpException& error) {
        return FailureOfError(EFetchFailure::Body, error);
    }
    return {};
}

// The request goes as soon as its body is through, so that its buffer and the client's hold on
// it do not wait for the next tile.
CFetchOutcome CHttpFetcher::FetchToFile(const CFetchRequest& request,
                                        const std::filesystem::path& file) {
    CFetchOutcome outcome = Open(request);
    if (outcome.Saved() && !outcome.bNotModified) {
        CFetchOutcome saved = SaveBody(file, true);
        if (saved.Saved()) {
            saved.strETag = std::move(outcome.strETag);
            saved.strLastModified = std::move(outcome.strLastModified);
        }
        outcome = std::move(saved);
    }
    m_pOpen.reset();
    return outcome;
}

CResult<std::string> CHttpFetcher::FetchToMemory(const CFetchRequest& request, size_t nMaxBytes) {
    CFetchOutcome outcome = Open(request);
    std::string body;
    if (outcome.Saved()) {
        outcome = ReadBody(body, nMaxBytes);
    }
    m_pOpen.reset();
    if (!outcome.Saved()) {
        return CResult<std::string>::Failure(outcome.strReason);
    }
    return body;
}
