/*
 * Keeps each thread's libcurl multi handles (one pool per CA file, each with at most one spare
 * easy handle) and initialises libcurl once for the process. OfThisThread comes first; PoolFor
 * then picks a pool, and TakeEasyHandle and GiveBackEasyHandle lend that pool's easy handle out
 * and take it back.
 */
#include "http/HttpThreadContext.h"

#include "http/HttpException.h"

void EnsureHttpLibraryReady() {
    // Function-local static: the first caller initialises, every other caller waits for it.
    static const CURLcode s_result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (s_result != CURLE_OK) {
        throw CHttpException(curl_easy_strerror(s_result));
    }
}

CHttpThreadContext& CHttpThreadContext::OfThisThread() {
    // Constructed once per thread. When its constructor could not make the first pool, the pools
    // stay empty and every call on this thread throws, with no second attempt.
    thread_local CHttpThreadContext s_context;
    if (s_context.m_pools.empty()) {
        throw CHttpException("The connection cache of this thread could not be created");
    }
    return s_context;
}

CHttpThreadContext::CHttpThreadContext() {
    try {
        EnsureHttpLibraryReady();
    } catch (const CHttpException&) {
        return;  // OfThisThread reports the missing multi handle
    }
    // The pool for the system's authorities alone (empty CA file) exists from the start, so
    // PoolFor("") finds it without making a multi handle.
    if (CURLM* pMulti = curl_multi_init()) {
        AddPool(std::string(), pMulti);
    }
}

CHttpThreadContext::~CHttpThreadContext() {
    // The spare easy handle is not in the multi handle, so it is freed first and the multi handle
    // after it.
    for (const std::unique_ptr<CPool>& pPool : m_pools) {
        if (pPool->pSpareEasy != nullptr) {
            curl_easy_cleanup(pPool->pSpareEasy);
        }
        curl_multi_cleanup(pPool->pMulti);
    }
}

CHttpThreadContext::CPool& CHttpThreadContext::PoolFor(const std::string& strCaFile) {
    // Matched by exact text: two spellings of one path get two pools.
    for (const std::unique_ptr<CPool>& pPool : m_pools) {
        if (pPool->strCaFile == strCaFile) {
            return *pPool;
        }
    }
    CURLM* pMulti = curl_multi_init();
    if (pMulti == nullptr) {
        throw CHttpException("The connection cache of this thread could not be created");
    }
    return AddPool(strCaFile, pMulti);
}

CHttpThreadContext::CPool& CHttpThreadContext::AddPool(const std::string& strCaFile,
                                                       CURLM* pMulti) {
    // Pools are held through unique_ptr so the references handed out stay valid when the vector
    // grows.
    auto pPool = std::make_unique<CPool>();
    pPool->strCaFile = strCaFile;
    pPool->pMulti = pMulti;
    m_pools.push_back(std::move(pPool));
    return *m_pools.back();
}

CURL* CHttpThreadContext::TakeEasyHandle(CPool& pool) {
    CURL* pEasy = pool.pSpareEasy;
    pool.pSpareEasy = nullptr;
    // While the spare is lent out, the pool has none, so another taker gets a fresh handle.
    if (pEasy == nullptr) {
        return curl_easy_init();
    }
    curl_easy_reset(pEasy);
    return pEasy;
}

void CHttpThreadContext::GiveBackEasyHandle(CPool& pool, CURL* pEasy) {
    // Only one spare is kept: a second handle given back replaces it, and the older one is freed.
    if (pool.pSpareEasy != nullptr) {
        curl_easy_cleanup(pool.pSpareEasy);
    }
    pool.pSpareEasy = pEasy;
}
