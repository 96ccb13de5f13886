#include "http/HttpSession.h"

#include <charconv>
#include <map>
#include <utility>

#include "http/HttpClient.h"
#include "http/HttpTransfer.h"
#include "http/RetryAfter.h"
#include "http/Url.h"
#include "platform/FileSystem.h"
#include "platform/Utf8.h"

namespace {

enum class EUrlKind { Fetchable, OtherScheme, Invalid };

bool IsSchemeChar(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) {
        return letter;
    }
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

EUrlKind ClassifyUrl(const std::string& url) {
    if (HasControlCharacter(url)) {
        return EUrlKind::Invalid;
    }
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) {
        return EUrlKind::Invalid;
    }
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        if (!IsSchemeChar(url[i], i == 0)) {
            return EUrlKind::Invalid;
        }
        scheme += static_cast<char>(url[i] <= 'Z' && url[i] >= 'A' ? url[i] + 32 : url[i]);
    }
    return IsFetchableScheme(scheme) ? EUrlKind::Fetchable : EUrlKind::OtherScheme;
}

// "/usr/bin/orvelle.bin" gives "orvelle".
std::string ApplicationName() {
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

bool IsSendableAgent(const std::string& agent) {
    return !agent.empty() && UserAgentRefusal(agent).Ok();
}

int StatusNumber(const std::string& status) {
    int nStatus = 0;
    std::from_chars(status.data(), status.data() + status.size(), nStatus);
    return nStatus;
}

// Sessions that were given no client share one per thread (and trust, and cap), so that the
// requests of a thread reuse its connections as they always did; it ends with the thread.
std::shared_ptr<CHttpClient> ClientOfThisThread(const CHttpOptions& options) {
    thread_local std::map<std::pair<std::string, uint32_t>, std::shared_ptr<CHttpClient>> s_clients;
    std::shared_ptr<CHttpClient>& pClient =
        s_clients[{options.strCaFile, options.nMaxConnectionsPerHost}];
    if (!pClient) {
        pClient = std::make_shared<CHttpClient>(options.strCaFile, options.nMaxConnectionsPerHost);
    }
    return pClient;
}

}  // namespace

CHttpRequest::CHttpRequest(std::shared_ptr<CHttpClient> pClient,
                           std::shared_ptr<CHttpTransfer> pTransfer)
    : m_pClient(std::move(pClient)), m_pTransfer(std::move(pTransfer)) {}

void CHttpRequest::TakeResponse() {
    m_response.nStatus = StatusNumber(m_pTransfer->StatusCode());
    m_response.bHasContentType = m_pTransfer->HasContentType();
    m_response.strContentType = m_pTransfer->ContentType();
    m_response.strETag = m_pTransfer->ETag();
    m_response.strLastModified = m_pTransfer->LastModified();
    m_response.nRetryAfterMs = RetryAfterMsFromNow(m_pTransfer->RetryAfter());
}

CHttpRequest::~CHttpRequest() {
    m_pTransfer->Abandon();
}

size_t CHttpRequest::Read(void* buffer, size_t maxBytes) {
    return m_pTransfer->Read(static_cast<char*>(buffer), maxBytes);
}

CHttpSession::CHttpSession(const CHttpOptions& options, std::shared_ptr<const CHttpAbort> pAbort,
                           std::shared_ptr<CHttpClient> pClient)
    : m_options(options), m_pAbort(std::move(pAbort)) {
    static const std::string* const s_pApplicationName = new std::string(ApplicationName());
    m_strUserAgent =
        IsSendableAgent(options.strUserAgent) ? options.strUserAgent : *s_pApplicationName;
    EnsureHttpLibraryReady();
    if (pClient && pClient->CaFile() == options.strCaFile) {
        m_pClient = std::move(pClient);
    }
}

CHttpSession::~CHttpSession() = default;

std::unique_ptr<CHttpRequest> CHttpSession::OpenRequest(const std::string& url,
                                                        const CHttpHeaderLines& extraHeaders) {
    switch (ClassifyUrl(url)) {
        case EUrlKind::OtherScheme:
            return nullptr;
        case EUrlKind::Invalid:
            throw CHttpException("The URL is invalid");
        case EUrlKind::Fetchable:
            break;
    }
    if (!m_pClient) {
        m_pClient = ClientOfThisThread(m_options);
    }
    auto pTransfer = std::make_shared<CHttpTransfer>(url, m_options, m_strUserAgent, m_pAbort,
                                                     *m_pClient, extraHeaders);
    pTransfer->Send();
    // From here the request abandons the transfer however the wait for its headers ends.
    std::unique_ptr<CHttpRequest> pRequest(new CHttpRequest(m_pClient, pTransfer));
    pTransfer->WaitForHeaders();
    pRequest->TakeResponse();
    return pRequest;
}
