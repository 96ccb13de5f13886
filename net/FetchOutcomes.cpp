#include "net/FetchOutcomes.h"

#include <utility>

#include "platform/Utf8.h"
#include "support/Log.h"
#include "support/UrlMask.h"

namespace {

// The fetcher does not know which template a URL came from, so its log masks every query value:
// a key in a template's query must not reach the logs.
std::wstring Shown(const std::string& strUrl) {
    return Utf8ToWide(MaskUrl(strUrl));
}

}  // namespace

CFetchOutcome FetchFailure(EFetchFailure eKind, std::string strReason) {
    CFetchOutcome outcome;
    outcome.failure.eKind = eKind;
    outcome.strReason = std::move(strReason);
    return outcome;
}

// The library's failure goes to the worker's log, where a program without a console keeps it,
// and to the caller as the reason.
CFetchOutcome TransferFailure(const CHttpEnd& end, const std::string& strUrl) {
    // libcurl's words may quote a proxy's address, credentials and all.
    const std::string failure = MaskCredentials(end.strFailure);
    const std::wstring message = Utf8ToWide(failure);
    ThreadLog() << L"ERROR!  " << message << LogEndl;
    const EFetchFailure eKind = end.bResponded ? EFetchFailure::Body : EFetchFailure::Request;
    if (eKind == EFetchFailure::Request) {
        ThreadLog() << L"Open url " << Shown(strUrl) << L" fail:" << message << LogEndl;
    }
    CFetchOutcome outcome = FetchFailure(eKind, failure);
    outcome.failure.bProxyCredentials = end.eFailure == EHttpFailure::ProxyCredentials;
    return outcome;
}

CFetchOutcome UnsupportedUrl(const std::string& strUrl) {
    ThreadLog() << L"OpenUrl fail!! " << Shown(strUrl) << LogEndl;
    return FetchFailure(EFetchFailure::Unsupported, "not an http or https URL");
}

CFetchOutcome StatusFailure(const CHttpResponse& response, const CHttpOptions& options,
                            const std::string& strUrl) {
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
        reason += ": " + std::string(ProxyCredentialsReasonFor(options, strUrl));
    }
    CFetchOutcome outcome = FetchFailure(EFetchFailure::Status, reason);
    outcome.failure.nStatus = response.nStatus;
    outcome.failure.nRetryAfterMs = response.nRetryAfterMs;
    outcome.failure.bProxyCredentials = response.nStatus == 407;
    return outcome;
}

// A full disk is told apart: every later tile would fail the same way.
CFetchOutcome FileFailure(const std::filesystem::path& file, bool bOpen, bool bOutOfSpace) {
    ThreadLog() << (bOpen ? L"open file fail! path: " : L"write file fail! path: ")
                << Utf8ToWide(file.native()) << LogEndl;
    if (!bOutOfSpace) {
        return FetchFailure(EFetchFailure::File, "cannot write " + file.native());
    }
    CFetchOutcome outcome = FetchFailure(
        EFetchFailure::File, "no space left on the disk: cannot write " + file.native());
    outcome.failure.bNoSpace = true;
    return outcome;
}

CFetchOutcome NotATile(const std::string& strReason, bool bCut) {
    ThreadLog() << L"Not a tile: " << Utf8ToWide(strReason) << LogEndl;
    return FetchFailure(bCut ? EFetchFailure::Body : EFetchFailure::Content, strReason);
}

CFetchOutcome Validated(CFetchOutcome outcome, const CHttpResponse& response) {
    outcome.strETag = response.strETag;
    outcome.strLastModified = response.strLastModified;
    return outcome;
}
