#include "platform/HttpThreadContext.h"

#include <map>
#include <mutex>
#include <set>

#include "platform/HttpException.h"
#include "platform/ThreadId.h"
#include "platform/Utf8.h"

namespace {

// The live contexts by thread id, so that another thread can mark and wake them, and marks for
// threads that have no context yet. Never destroyed: a thread left running at the process's end
// still unregisters its context here.
struct CRegistry {
    std::mutex mutex;  // guards the two fields below and every context's list of pools
    std::map<uint32_t, CHttpThreadContext*> contexts;
    std::set<uint32_t> pendingAborts;
};

CRegistry& Registry() {
    static auto* s_pRegistry = new CRegistry;
    return *s_pRegistry;
}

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
    if (s_context.m_pools.empty()) {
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
    if (CURLM* pMulti = curl_multi_init()) {
        AddPool(std::string(), pMulti);
    }
    CRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    m_bAborted = registry.pendingAborts.erase(m_dwThreadId) > 0;
    registry.contexts[m_dwThreadId] = this;
}

CHttpThreadContext::~CHttpThreadContext() {
    CRegistry& registry = Registry();
    {
        std::lock_guard<std::mutex> guard(registry.mutex);
        auto it = registry.contexts.find(m_dwThreadId);
        if (it != registry.contexts.end() && it->second == this) {
            registry.contexts.erase(it);
        }
    }
    for (const std::unique_ptr<CPool>& pPool : m_pools) {
        if (pPool->pSpareEasy != nullptr) {
            curl_easy_cleanup(pPool->pSpareEasy);
        }
        curl_multi_cleanup(pPool->pMulti);
    }
}

CHttpThreadContext::CPool& CHttpThreadContext::PoolFor(const std::string& strCaFile) {
    for (const std::unique_ptr<CPool>& pPool : m_pools) {
        if (pPool->strCaFile == strCaFile) {
            return *pPool;
        }
    }
    CURLM* pMulti = curl_multi_init();
    if (pMulti == nullptr) {
        throw CHttpException(L"The connection cache of this thread could not be created");
    }
    return AddPool(strCaFile, pMulti);
}

CHttpThreadContext::CPool& CHttpThreadContext::AddPool(const std::string& strCaFile,
                                                       CURLM* pMulti) {
    auto pPool = std::make_unique<CPool>();
    pPool->strCaFile = strCaFile;
    pPool->pMulti = pMulti;
    std::lock_guard<std::mutex> guard(Registry().mutex);
    m_pools.push_back(std::move(pPool));
    return *m_pools.back();
}

CURL* CHttpThreadContext::TakeEasyHandle(CPool& pool) {
    CURL* pEasy = pool.pSpareEasy;
    pool.pSpareEasy = nullptr;
    if (pEasy == nullptr) {
        return curl_easy_init();
    }
    curl_easy_reset(pEasy);
    return pEasy;
}

void CHttpThreadContext::GiveBackEasyHandle(CPool& pool, CURL* pEasy) {
    if (pool.pSpareEasy != nullptr) {
        curl_easy_cleanup(pool.pSpareEasy);
    }
    pool.pSpareEasy = pEasy;
}

void CHttpThreadContext::Abort(uint32_t threadId) {
    CRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    auto it = registry.contexts.find(threadId);
    if (it == registry.contexts.end()) {
        registry.pendingAborts.insert(threadId);
        return;
    }
    it->second->m_bAborted.store(true, std::memory_order_release);
    // Ends the thread's wait for network events; it then sees the mark. The context cannot go
    // away meanwhile: its destructor takes the registry lock first.
    for (const std::unique_ptr<CPool>& pPool : it->second->m_pools) {
        curl_multi_wakeup(pPool->pMulti);
    }
}

void CHttpThreadContext::ResetAbortOfThisThread() {
    const uint32_t threadId = GetCurrentThreadId();
    CRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    registry.pendingAborts.erase(threadId);
    auto it = registry.contexts.find(threadId);
    if (it != registry.contexts.end()) {
        it->second->m_bAborted.store(false, std::memory_order_release);
    }
}
