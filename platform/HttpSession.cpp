/*
 * Turns session calls into libcurl transfers run by CHttpTransfer. OpenRequest screens the URL,
 * builds a transfer from the session's options and user agent, waits for the final headers, then
 * hands the transfer to a CHttpRequest that owns it. The request's accessors and Read forward to
 * that transfer, converting between UTF-8 and wide text.
 */
#include "platform/HttpSession.h"

#include "platform/FileSystem.h"
#include "platform/HttpThreadContext.h"
#include "platform/HttpTransfer.h"
#include "platform/RetryAfter.h"
#include "platform/Utf8.h"

namespace {

enum class EUrlKind { Fetchable, OtherScheme, Invalid };

bool IsSchemeChar(wchar_t c, bool first) {
    const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    if (first) {
        return letter;
    }
    return letter || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
}

// Control characters never reach the request line, where they could forge headers.
EUrlKind ClassifyUrl(const std::wstring& url) {
    for (wchar_t c : url) {
        if (c < 0x20 || c == 0x7F) {
            return EUrlKind::Invalid;
        }
    }
    // The scheme runs to the first colon anywhere in the text. So "example.com:80/x" gives the
    // scheme "example.com", which is OtherScheme, and a leading colon leaves no scheme at all.
    const size_t colon = url.find(L':');
    if (colon == std::wstring::npos || colon == 0) {
        return EUrlKind::Invalid;
    }
    std::wstring scheme;
    for (size_t i = 0; i < colon; ++i) {
        if (!IsSchemeChar(url[i], i == 0)) {
            return EUrlKind::Invalid;
        }
        // Lowers ASCII capitals by adding 32, so "HTTPS" compares as "https".
        scheme += static_cast<wchar_t>(url[i] <= L'Z' && url[i] >= L'A' ? url[i] + 32 : url[i]);
    }
    return scheme == L"http" || scheme == L"https" ? EUrlKind::Fetchable : EUrlKind::OtherScheme;
}

// "/usr/bin/orvelle.bin" gives "orvelle".
std::string ApplicationName() {
    // An unreadable path gives an empty name. Only the last dot is cut, so "a.b.c" gives "a.b".
    std::wstring name = GetExecutablePath();
    const size_t slash = name.find_last_of(L"/\\");
    if (slash != std::wstring::npos) {
        name.erase(0, slash + 1);
    }
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) {
        name.erase(dot);
    }
    return WideToUtf8(name);
}

// An agent that is empty or refused by UserAgentRefusal makes the session fall back to the
// executable's name.
bool IsSendableAgent(const std::string& agent) {
    return !agent.empty() && UserAgentRefusal(Utf8ToWide(agent)).empty();
}

}  // namespace

CHttpRequest::CHttpRequest(std::unique_ptr<CHttpTransfer> pTransfer)
    : m_pTransfer(std::move(pTransfer)), m_strStatus(Utf8ToWide(m_pTransfer->StatusCode())) {}

CHttpRequest::~CHttpRequest() = default;

bool CHttpRequest::QueryContentType(std::wstring& contentType) const {
    contentType = Utf8ToWide(m_pTransfer->ContentType());
    return m_pTransfer->HasContentType();
}

size_t CHttpRequest::Read(void* buffer, size_t maxBytes) {
    return m_pTransfer->Read(static_cast<char*>(buffer), maxBytes);
}

int64_t CHttpRequest::RetryAfterMs() const {
    return RetryAfterMsFromNow(m_pTransfer->RetryAfter());
}

CHttpSession::CHttpSession(const CHttpOptions& options) : m_options(options) {
    // Worked out once per process and never freed, so no destructor runs for it at exit.
    static const std::string* const s_pApplicationName = new std::string(ApplicationName());
    m_strUserAgent =
        IsSendableAgent(options.strUserAgent) ? options.strUserAgent : *s_pApplicationName;
    // Readies libcurl and this thread's context now, so a failure throws from the constructor
    // rather than from the first request.
    EnsureHttpLibraryReady();
    CHttpThreadContext::OfThisThread();
}

CHttpSession::~CHttpSession() = default;

std::unique_ptr<CHttpRequest> CHttpSession::OpenRequest(const std::wstring& url) {
    switch (ClassifyUrl(url)) {
        case EUrlKind::OtherScheme:
            return nullptr;
        case EUrlKind::Invalid:
            throw CHttpException(L"The URL is invalid");
        case EUrlKind::Fetchable:
            break;
    }
    auto pTransfer = std::make_unique<CHttpTransfer>(WideToUtf8(url), m_options, m_strUserAgent);
    pTransfer->WaitForHeaders();
    return std::unique_ptr<CHttpRequest>(new CHttpRequest(std::move(pTransfer)));
}

void AbortHttpTransfers(uint32_t threadId) {
    CHttpThreadContext::Abort(threadId);
}

void ResetHttpAbort() {
    CHttpThreadContext::ResetAbortOfThisThread();
}
