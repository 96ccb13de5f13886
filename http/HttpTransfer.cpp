#include "http/HttpTransfer.h"

#include <algorithm>

#include "http/HttpClient.h"
#include "http/HttpException.h"
#include "http/HttpTls.h"
#include "platform/Clock.h"

namespace {

// A declined body (an error page) is read to its end up to this size, so that its connection
// can carry the next request; a longer one ends the transfer and, over HTTP/1.1, the connection.
constexpr size_t kDropBytes = 64 * 1024;

}  // namespace

CHttpTransfer::CHttpTransfer(CURL* pEasy, const std::string& url, const CHttpOptions& options,
                             const std::string& userAgent, std::shared_ptr<const CHttpAbort> pAbort,
                             CHttpClient& client, IHttpBodySink& sink,
                             const CHttpHeaderLines& extraHeaders, bool bReadTrust)
    : m_options(options),
      m_client(client),
      m_sink(sink),
      m_pAbort(std::move(pAbort)),
      m_dwIdleTimeoutMs(options.dwIdleTimeoutMs),
      m_pEasy(pEasy) {
    m_setup.Configure(m_pEasy, url, options, userAgent, m_client.CaFile(), extraHeaders, m_szError,
                      bReadTrust);
    SetCallbacks();
}

void CHttpTransfer::SetCallbacks() {
    CURLcode rc = curl_easy_setopt(m_pEasy, CURLOPT_PRIVATE, this);
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) {
            rc = curl_easy_setopt(m_pEasy, option, value);
        }
    };
    set(CURLOPT_HEADERFUNCTION, &CHttpTransfer::OnHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &CHttpTransfer::OnBody);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_PREREQFUNCTION, &CHttpTransfer::OnRequestReady);
    set(CURLOPT_PREREQDATA, this);
    if (rc != CURLE_OK) {
        throw CHttpException(curl_easy_strerror(rc));
    }
}

CHttpEnd CHttpTransfer::Run() {
    if (IsAborted()) {
        return CHttpEnd::Failure("The transfer was aborted");
    }
    m_client.Add(*this);
    return m_signal.Wait();
}

size_t CHttpTransfer::OnHeader(char* data, size_t size, size_t count, void* pThis) {
    auto* self = static_cast<CHttpTransfer*>(pThis);
    const size_t length = size * count;
    self->m_qwLastEventMs = GetTickCount64();
    switch (self->m_parser.TakeLine(std::string_view(data, length))) {
        case CHttpResponseHeadParser::EHead::Redirect:
            self->m_bFollowing = true;  // once its body is through, the next hop goes
            break;
        case CHttpResponseHeadParser::EHead::Final:
            self->Respond();
            break;
        case CHttpResponseHeadParser::EHead::Incomplete:
        case CHttpResponseHeadParser::EHead::Interim:
            break;
    }
    return length;
}

void CHttpTransfer::Respond() {
    if (!m_bResponded) {
        m_bResponded = true;
        m_bAccepted = m_sink.OnResponse(m_parser.Response());
    }
}

size_t CHttpTransfer::OnBody(char* data, size_t size, size_t count, void* pThis) {
    auto* self = static_cast<CHttpTransfer*>(pThis);
    const size_t length = size * count;
    self->m_qwLastEventMs = GetTickCount64();
    if (self->m_bFollowing) {
        return length;  // a redirect's body; read to its end, its connection can be reused
    }
    self->Respond();  // a body without a whole head: the last head is the final one
    if (!self->m_bAccepted) {
        self->m_nDroppedBytes += length;
        return self->m_nDroppedBytes <= kDropBytes ? length : 0;
    }
    if (!self->m_sink.OnBody(data, length)) {
        self->m_bSinkStopped = true;
        return 0;  // libcurl ends the transfer
    }
    return length;
}

int CHttpTransfer::OnRequestReady(void* pThis, char*, char*, int, int) {
    auto* self = static_cast<CHttpTransfer*>(pThis);
    self->m_qwLastEventMs = GetTickCount64();
    self->m_bRequestSent = true;
    return CURL_PREREQFUNC_OK;
}

bool CHttpTransfer::Enter(CURLM* pMulti) {
    if (m_qwLastEventMs == 0) {
        m_qwLastEventMs = GetTickCount64();
    }
    const CURLMcode added = curl_multi_add_handle(pMulti, m_pEasy);
    if (added != CURLM_OK) {
        EndWith(CHttpEnd::EState::Failed, curl_multi_strerror(added));
        return false;
    }
    m_bInMulti = true;
    return true;
}

bool CHttpTransfer::OnFinished(CURLcode result, CURLM* pMulti) {
    if (result == CURLE_OK && m_bFollowing) {
        return FollowRedirect(pMulti);  // a hop that may not go has ended the transfer
    }
    if (result == CURLE_OK) {
        Respond();  // finished without a body: the last response is the final one
        EndWith(CHttpEnd::EState::Done);
    } else if (m_bSinkStopped || (m_bResponded && !m_bAccepted)) {
        EndWith(CHttpEnd::EState::Done);  // the sink stopped it, or had no use for the body
    } else {
        const CHttpEnd failure = FailureOfResult(result);
        EndWith(failure.eState, failure.strFailure, failure.eFailure);
    }
    return false;
}

// An https request's tunnel refused by the proxy is told apart: no status of the server ever
// came, and the user can act on it.
CHttpEnd CHttpTransfer::FailureOfResult(CURLcode result) const {
    long nConnectCode = 0;
    curl_easy_getinfo(m_pEasy, CURLINFO_HTTP_CONNECTCODE, &nConnectCode);
    if (nConnectCode == 407) {
        char* pszUrl = nullptr;
        curl_easy_getinfo(m_pEasy, CURLINFO_EFFECTIVE_URL, &pszUrl);
        const std::string_view reason =
            ProxyCredentialsReasonFor(m_options, pszUrl != nullptr ? pszUrl : "");
        return CHttpEnd::Failure("proxy status 407: " + std::string(reason),
                                 EHttpFailure::ProxyCredentials);
    }
    return CHttpEnd::Failure(TransferFailureText(result, m_szError));
}

bool CHttpTransfer::IsOverdue(uint64_t nowMs, int& nWaitMs) {
    if (IsAborted()) {
        EndWith(CHttpEnd::EState::Failed, "The transfer was aborted");
        return true;
    }
    if (!m_bRequestSent) {
        return false;  // connecting: the connect time-out's turn
    }
    const uint64_t idleMs = nowMs - std::min(nowMs, m_qwLastEventMs);
    if (idleMs >= m_dwIdleTimeoutMs) {
        EndWith(CHttpEnd::EState::Failed, "The operation timed out: no data received for " +
                                              std::to_string(m_dwIdleTimeoutMs) + " ms");
        return true;
    }
    nWaitMs = std::min<int>(nWaitMs, static_cast<int>(m_dwIdleTimeoutMs - idleMs));
    return false;
}

void CHttpTransfer::Detach(CURLM* pMulti) {
    if (m_bInMulti) {
        curl_multi_remove_handle(pMulti, m_pEasy);
        m_bInMulti = false;
    }
    EndWith(CHttpEnd::EState::Failed, "The request was abandoned");  // unless it ended before
    m_end.bResponded = m_bResponded;
    if (m_bResponded && m_bAccepted) {
        m_sink.OnEnd(m_end.eState == CHttpEnd::EState::Done && !m_bSinkStopped);
    }
}

void CHttpTransfer::Signal() {
    m_signal.Deliver(std::move(m_end));
}

void CHttpTransfer::EndWith(CHttpEnd::EState eState, std::string failure, EHttpFailure eFailure) {
    if (m_bEnded) {
        return;
    }
    m_bEnded = true;
    m_end.eState = eState;
    m_end.strFailure = std::move(failure);
    m_end.eFailure = eFailure;
}

// The same handle, with its options, goes out again to the redirect's target, which libcurl
// resolved against the URL it came from. False when the hop may not go: the transfer ended.
bool CHttpTransfer::FollowRedirect(CURLM* pMulti) {
    char* pszTarget = nullptr;
    curl_easy_getinfo(m_pEasy, CURLINFO_REDIRECT_URL, &pszTarget);
    const std::string target = pszTarget != nullptr ? pszTarget : "";
    std::string failure = CHttpRequestSetup::RedirectRefusal(target, m_nHops++);
    if (failure.empty()) {
        curl_multi_remove_handle(pMulti, m_pEasy);
        m_bInMulti = false;
        m_szError[0] = '\0';
        m_parser = CHttpResponseHeadParser{};
        m_bFollowing = false;
        // The next hop may have to connect first: the connect time-out's turn.
        m_bRequestSent = false;
        if (const CURLcode rc = CHttpRequestSetup::AimAt(m_pEasy, target); rc != CURLE_OK) {
            failure = curl_easy_strerror(rc);
        } else {
            return Enter(pMulti);
        }
    }
    EndWith(CHttpEnd::EState::Failed, failure);
    return false;
}
