#include "platform/HttpThreadContext.h"

#include <map>
#include <mutex>
#include <set>

#include "platform/HttpSession.h"
#include "platform/HttpTls.h"
#include "platform/ThreadId.h"
#include "platform/Utf8.h"

namespace {

// State below is protected by g_registryMutex: the live contexts by thread id, so that another
// thread can mark and wake them, and marks for threads that have no context yet.
std::mutex g_registryMutex;
std::map<uint32_t, CHttpThreadContext*> g_contexts;
std::set<uint32_t> g_pendingAborts;

// State below is protected by g_settingsMutex.
std::mutex g_settingsMutex;
std::string g_strConnectTo;
std::string g_strUserAgent;
std::string g_strCaFile;

std::atomic<uint32_t> g_dwIdleTimeoutMs{30000};
std::atomic<bool> g_bConnectionReuse{true};

}  // namespace

void EnsureHttpLibraryReady() {
    // Function-local static: the first caller initialises, every other caller waits for it.
    static const CURLcode s_result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (s_result != CURLE_OK) {
        throw CHttpException(Utf8ToWide(curl_easy_strerror(s_result)));
    }
}

CHttpThreadContext& CHttpThreadContext::OfThisThread() {
    thread_local CHttpThreadContext s_context;
    if (s_context.m_pMulti == nullptr) {
        throw CHttpException(L"The connection cache of this thread could not be created");
    }
    return s_context;
}

CHttpThreadContext::CHttpThreadContext() : m_dwThreadId(GetCurrentThreadId()) {
    try {
        EnsureHttpLibraryReady();
    } catch (const CHttpException&) {
        return;  // OfThisThread reports the missing multi handle
    }
    m_pMulti = curl_multi_init();
    std::lock_guard<std::mutex> guard(g_registryMutex);
    m_bAborted = g_pendingAborts.erase(m_dwThreadId) > 0;
    g_contexts[m_dwThreadId] = this;
}

CHttpThreadContext::~CHttpThreadContext() {
    {
        std::lock_guard<std::mutex> guard(g_registryMutex);
        auto it = g_contexts.find(m_dwThreadId);
        if (it != g_contexts.end() && it->second == this) {
            g_contexts.erase(it);
        }
    }
    if (m_pSpareEasy != nullptr) {
        curl_easy_cleanup(m_pSpareEasy);
    }
    if (m_pMulti != nullptr) {
        curl_multi_cleanup(m_pMulti);
    }
}

CURL* CHttpThreadContext::TakeEasyHandle() {
    CURL* pEasy = m_pSpareEasy;
    m_pSpareEasy = nullptr;
    if (pEasy == nullptr) {
        return curl_easy_init();
    }
    curl_easy_reset(pEasy);
    return pEasy;
}

void CHttpThreadContext::GiveBackEasyHandle(CURL* pEasy) {
    if (m_pSpareEasy != nullptr) {
        curl_easy_cleanup(m_pSpareEasy);
    }
    m_pSpareEasy = pEasy;
}

void AbortHttpTransfers(uint32_t threadId) {
    std::lock_guard<std::mutex> guard(g_registryMutex);
    auto it = g_contexts.find(threadId);
    if (it == g_contexts.end()) {
        g_pendingAborts.insert(threadId);
        return;
    }
    it->second->m_bAborted.store(true, std::memory_order_release);
    // Ends the thread's wait for network events; it then sees the mark. The context cannot go
    // away meanwhile: its destructor takes the registry lock first.
    curl_multi_wakeup(it->second->m_pMulti);
}

void ResetHttpAbort() {
    const uint32_t threadId = GetCurrentThreadId();
    std::lock_guard<std::mutex> guard(g_registryMutex);
    g_pendingAborts.erase(threadId);
    auto it = g_contexts.find(threadId);
    if (it != g_contexts.end()) {
        it->second->m_bAborted.store(false, std::memory_order_release);
    }
}

void SetHttpConnectTo(const std::string& hostAndPort) {
    std::lock_guard<std::mutex> guard(g_settingsMutex);
    g_strConnectTo = hostAndPort;
}

std::string HttpConnectTo() {
    std::lock_guard<std::mutex> guard(g_settingsMutex);
    return g_strConnectTo;
}

void SetHttpUserAgent(const std::string& agent) {
    for (unsigned char c : agent) {
        if (c < 0x20 || c == 0x7F) {
            return;
        }
    }
    std::lock_guard<std::mutex> guard(g_settingsMutex);
    g_strUserAgent = agent;
}

std::string HttpUserAgent() {
    std::lock_guard<std::mutex> guard(g_settingsMutex);
    return g_strUserAgent;
}

bool SetHttpCaFile(const std::string& path) {
    if (!path.empty() && !IsCertificateFile(path)) {
        return false;
    }
    std::lock_guard<std::mutex> guard(g_settingsMutex);
    g_strCaFile = path;
    return true;
}

std::string HttpCaFile() {
    std::lock_guard<std::mutex> guard(g_settingsMutex);
    return g_strCaFile;
}

void SetHttpIdleTimeoutMs(uint32_t ms) {
    g_dwIdleTimeoutMs.store(ms);
}

uint32_t HttpIdleTimeoutMs() {
    return g_dwIdleTimeoutMs.load();
}

void SetHttpConnectionReuse(bool reuse) {
    g_bConnectionReuse.store(reuse);
}

bool HttpConnectionReuse() {
    return g_bConnectionReuse.load();
}
