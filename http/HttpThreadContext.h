// Internal to the HTTP session: what one thread's requests share, the libcurl handles that keep
// its connections and TLS sessions.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

// One per thread, created on the thread's first request and destroyed when the thread ends.
// Every transfer of the thread runs in one of its pools, so connections outlive the requests.
// There is a pool per file of extra certificate authorities, each with its own multi handle and
// its own spare easy handle: libcurl tells neither connections nor TLS sessions apart by such a
// file, and would resume one verified against a private authority for a request that does not
// trust it.
class CHttpThreadContext {
public:
    // What the transfers trusting one set of authorities share. Lives as long as the context.
    struct CPool {
        std::string strCaFile;  // empty: the system's authorities only
        CURLM* pMulti = nullptr;
        CURL* pSpareEasy = nullptr;  // touched by the owning thread only
    };

    // The calling thread's context; throws CHttpException when libcurl cannot be set up.
    static CHttpThreadContext& OfThisThread();

    // The pool of requests that trust the system's authorities and those of strCaFile (none
    // when empty); throws CHttpException when a new one cannot be made.
    CPool& PoolFor(const std::string& strCaFile);

    // An easy handle for the next transfer of the pool: the one its last transfer gave back
    // (options reset), or a new one; null when none can be made. The caller owns it until
    // GiveBackEasyHandle.
    static CURL* TakeEasyHandle(CPool& pool);
    // Keeps the handle of a transfer that has left the pool's multi handle for the next one.
    static void GiveBackEasyHandle(CPool& pool, CURL* pEasy);

    ~CHttpThreadContext();
    CHttpThreadContext(const CHttpThreadContext&) = delete;
    CHttpThreadContext& operator=(const CHttpThreadContext&) = delete;

private:
    CHttpThreadContext();
    CPool& AddPool(const std::string& strCaFile, CURLM* pMulti);

    std::vector<std::unique_ptr<CPool>> m_pools;
};

// Initialises libcurl once for the process; throws CHttpException when that fails.
void EnsureHttpLibraryReady();
