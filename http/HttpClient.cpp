#include "http/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>

#include "http/HttpException.h"
#include "http/HttpTransfer.h"
#include "platform/Clock.h"

namespace {

// Upper bound of one wait for network events: the transfer thread looks at the aborts at least
// this often even when no event and no wake-up comes.
constexpr int kPollSliceMs = 1000;
// Idle connections kept open; libcurl's default follows the handles in use at the moment and
// would close connections of a run whose requests pause for a moment.
constexpr long kMaxCachedConnections = 256;

}  // namespace

void EnsureHttpLibraryReady() {
    // Function-local static: the first caller initialises, every other caller waits for it.
    static const CURLcode s_result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (s_result != CURLE_OK) {
        throw CHttpException(curl_easy_strerror(s_result));
    }
}

CHttpClient::CHttpClient(std::string strCaFile, uint32_t nMaxConnectionsPerHost)
    : m_strCaFile(std::move(strCaFile)), m_nMaxConnectionsPerHost(nMaxConnectionsPerHost) {
    EnsureHttpLibraryReady();
    m_pMulti = curl_multi_init();
    if (m_pMulti == nullptr) {
        throw CHttpException("The connection cache could not be created");
    }
    curl_multi_setopt(m_pMulti, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    curl_multi_setopt(m_pMulti, CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
    if (m_nMaxConnectionsPerHost > 0) {
        curl_multi_setopt(m_pMulti, CURLMOPT_MAX_HOST_CONNECTIONS,
                          static_cast<long>(m_nMaxConnectionsPerHost));
    }
    m_thread = std::thread([this] { Run(); });
}

CHttpClient::~CHttpClient() {
    {
        std::lock_guard lock(m_mutex);
        m_bStopping = true;
    }
    curl_multi_wakeup(m_pMulti);
    m_thread.join();
    curl_multi_cleanup(m_pMulti);
}

// A transfer that finds others waiting rides on the wake-up already sent for them.
void CHttpClient::Add(CHttpTransfer& transfer) {
    bool bWake = false;
    {
        std::lock_guard lock(m_mutex);
        bWake = m_added.empty();
        m_added.push_back(&transfer);
    }
    if (bWake) {
        curl_multi_wakeup(m_pMulti);
    }
}

// The transfer thread: new transfers first, then libcurl's turn, then what came of it.
// Transfers leave m_live only here, so a transfer's handle never leaves the thread half-used.
void CHttpClient::Run() {
    std::vector<CHttpTransfer*> added;
    for (;;) {
        bool bStopping = false;
        {
            std::lock_guard lock(m_mutex);
            added.swap(m_added);
            bStopping = m_bStopping;
        }
        EnterAdded(added);
        if (bStopping) {
            break;
        }
        int running = 0;
        curl_multi_perform(m_pMulti, &running);
        CollectFinished();
        const int nWaitMs = EndOverdue();
        curl_multi_poll(m_pMulti, nullptr, 0, nWaitMs, nullptr);
    }
    while (!m_live.empty()) {
        Release(*m_live.back());
    }
}

void CHttpClient::EnterAdded(std::vector<CHttpTransfer*>& added) {
    for (CHttpTransfer* pTransfer : added) {
        m_live.push_back(pTransfer);
        if (!pTransfer->Enter(m_pMulti)) {
            Release(*pTransfer);
        }
    }
    added.clear();
}

void CHttpClient::CollectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_pMulti, &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        const CURLcode result = message->data.result;
        CHttpTransfer* pTransfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &pTransfer);
        if (pTransfer != nullptr && !pTransfer->OnFinished(result, m_pMulti)) {
            Release(*pTransfer);
        }
    }
}

// Ends the aborted and idle transfers; how long the next wait for network events may last.
int CHttpClient::EndOverdue() {
    int nWaitMs = kPollSliceMs;
    const uint64_t nowMs = GetTickCount64();
    for (size_t i = m_live.size(); i-- > 0;) {
        if (m_live[i]->IsOverdue(nowMs, nWaitMs)) {
            Release(*m_live[i]);
        }
    }
    return nWaitMs;
}

// Signals the end last: the waiting thread may destroy the transfer at once.
void CHttpClient::Release(CHttpTransfer& transfer) {
    transfer.Detach(m_pMulti);
    const auto found = std::find(m_live.begin(), m_live.end(), &transfer);
    if (found != m_live.end()) {
        std::swap(*found, m_live.back());
        m_live.pop_back();
    }
    transfer.Signal();
}
