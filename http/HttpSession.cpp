#include "http/HttpSession.h"

#include <curl/curl.h>

#include <utility>

#include "http/HttpClient.h"
#include "http/HttpTransfer.h"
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

}  // namespace

CHttpSession::CHttpSession(const CHttpOptions& options, std::shared_ptr<const CHttpAbort> pAbort,
                           std::shared_ptr<CHttpClient> pClient)
    : m_options(options), m_pAbort(std::move(pAbort)), m_pClient(std::move(pClient)) {
    static const std::string* const s_pApplicationName = new std::string(ApplicationName());
    m_strUserAgent =
        IsSendableAgent(options.strUserAgent) ? options.strUserAgent : *s_pApplicationName;
    EnsureHttpLibraryReady();
    if (!m_pClient || m_pClient->CaFile() != options.strCaFile) {
        throw CHttpException("The connections were made for other certificate authorities");
    }
    if (m_pAbort != nullptr) {
        // A raised abort wakes the transfer thread, which ends the transfers.
        m_pAbort->Watch(m_pClient->Multi());
    }
}

CHttpSession::~CHttpSession() {
    if (m_pAbort != nullptr) {
        m_pAbort->Unwatch(m_pClient->Multi());
    }
    if (m_pEasy != nullptr) {
        curl_easy_cleanup(m_pEasy);
    }
}

CHttpEnd CHttpSession::Fetch(const std::string& url, IHttpBodySink& sink,
                             const CHttpHeaderLines& extraHeaders) {
    switch (ClassifyUrl(url)) {
        case EUrlKind::OtherScheme:
            return CHttpEnd::OfState(CHttpEnd::EState::OtherScheme);
        case EUrlKind::Invalid:
            return CHttpEnd::Failure("The URL is invalid");
        case EUrlKind::Fetchable:
            break;
    }
    if (m_pEasy == nullptr) {
        m_pEasy = curl_easy_init();
        if (m_pEasy == nullptr) {
            return CHttpEnd::Failure("The request could not be created");
        }
    } else {
        curl_easy_reset(m_pEasy);
    }
    try {
        const bool bReadTrust = !m_bTrustRead && UrlScheme(url) == "https";
        CHttpTransfer transfer(m_pEasy, url, m_options, m_strUserAgent, m_pAbort, *m_pClient, sink,
                               extraHeaders, bReadTrust);
        m_bTrustRead = m_bTrustRead || bReadTrust;
        return transfer.Run();
    } catch (const CHttpException& error) {
        return CHttpEnd::Failure(error.Message(), error.Kind());
    }
}
