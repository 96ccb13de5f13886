// Internal to the HTTP session: what one thread's requests share (the libcurl multi handle that
// keeps its connections, and its abort mark) and the process-wide settings of the layer.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <string>

// One per thread, created on the thread's first request and destroyed when the thread ends.
// Every transfer of the thread runs in m_pMulti, so connections outlive the requests.
class CHttpThreadContext {
public:
    // The calling thread's context; throws CHttpException when libcurl cannot be set up.
    static CHttpThreadContext& OfThisThread();

    CURLM* Multi() const { return m_pMulti; }

    // An easy handle for the next transfer: the one the last transfer gave back (its options
    // reset), or a new one; null when none can be made. The caller owns it until GiveBack.
    CURL* TakeEasyHandle();
    // Keeps the handle of a transfer that has left the multi handle for the next one.
    void GiveBackEasyHandle(CURL* pEasy);
    bool IsAborted() const { return m_bAborted.load(std::memory_order_acquire); }

    ~CHttpThreadContext();
    CHttpThreadContext(const CHttpThreadContext&) = delete;
    CHttpThreadContext& operator=(const CHttpThreadContext&) = delete;

private:
    CHttpThreadContext();

    friend void AbortHttpTransfers(uint32_t threadId);
    friend void ResetHttpAbort();

    CURLM* m_pMulti = nullptr;
    CURL* m_pSpareEasy = nullptr;  // touched by the owning thread only
    uint32_t m_dwThreadId;
    std::atomic<bool> m_bAborted{false};
};

// Initialises libcurl once for the process; throws CHttpException when that fails.
void EnsureHttpLibraryReady();

// Process-wide settings, read when a request is set up or a wait starts.
std::string HttpConnectTo();
uint32_t HttpIdleTimeoutMs();
std::string HttpUserAgent();  // empty: the executable's name
std::string HttpCaFile();     // empty: the system's authorities only
bool HttpConnectionReuse();
