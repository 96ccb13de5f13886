// Internal to the HTTP session: what one thread's requests share. That is the libcurl multi
// handles that keep its connections, a spare easy handle and the thread's abort mark.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One per thread, created on the thread's first request and destroyed when the thread ends.
// Every transfer of the thread runs in one of its multi handles, so connections outlive the
// requests. There is a multi handle per file of extra certificate authorities: libcurl does not
// tell such connections apart, and would hand one verified against a private authority to a
// request that does not trust it.
class CHttpThreadContext {
public:
    // The calling thread's context; throws CHttpException when libcurl cannot be set up.
    static CHttpThreadContext& OfThisThread();

    // The multi handle of requests that trust the system's authorities and those of strCaFile
    // (none when empty); throws CHttpException when a new one cannot be made.
    CURLM* MultiFor(const std::string& strCaFile);

    // An easy handle for the next transfer: the one the last transfer gave back (its options
    // reset), or a new one; null when none can be made. The caller owns it until GiveBack.
    CURL* TakeEasyHandle();
    // Keeps the handle of a transfer that has left its multi handle for the next one.
    void GiveBackEasyHandle(CURL* pEasy);
    bool IsAborted() const { return m_bAborted.load(std::memory_order_acquire); }

    // The transfer in flight on the thread with this id fails at once, and so does every later
    // one on that thread until it calls ResetAbortOfThisThread. Any thread.
    static void Abort(uint32_t threadId);
    static void ResetAbortOfThisThread();

    ~CHttpThreadContext();
    CHttpThreadContext(const CHttpThreadContext&) = delete;
    CHttpThreadContext& operator=(const CHttpThreadContext&) = delete;

private:
    CHttpThreadContext();

    // Written by the owning thread under the registry's lock, read by Abort under it too.
    std::vector<std::pair<std::string, CURLM*>> m_multis;
    CURL* m_pSpareEasy = nullptr;  // touched by the owning thread only
    uint32_t m_dwThreadId;
    std::atomic<bool> m_bAborted{false};
};

// Initialises libcurl once for the process; throws CHttpException when that fails.
void EnsureHttpLibraryReady();
