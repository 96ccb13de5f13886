// Where the requests of many threads meet: one libcurl multi handle, driven by one transfer
// thread of the client's own, keeps the connections, so that an HTTP/2 server gets one
// connection with many streams and an HTTP/1.1 server at most one connection per request out at
// a time. The transfer thread also does each transfer's work with what arrives (its sink), so a
// request crosses threads twice: handed over, and its end handed back.
//
// Owned through std::shared_ptr by a download run (its fetcher factory) or a map view and
// lent to their sessions; the last owner's thread stops and joins the transfer thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Lock.h"

class CHttpTransfer;

class CHttpClient : public INoCopy {
public:
    // Every request of the client trusts the system's authorities plus those of strCaFile (none
    // when empty): libcurl tells neither connections nor TLS sessions apart by such a file, so a
    // client never carries requests of two trusts. nMaxConnectionsPerHost: 0 leaves the number
    // to the requests out at once. Throws CHttpException when libcurl cannot be set up.
    CHttpClient(std::string strCaFile, uint32_t nMaxConnectionsPerHost);
    ~CHttpClient() override;

    const std::string& CaFile() const { return m_strCaFile; }
    uint32_t MaxConnectionsPerHost() const { return m_nMaxConnectionsPerHost; }

    // Hands a transfer to the transfer thread, which signals its end once it let go of it.
    // Any thread; the transfer must live until then.
    void Add(CHttpTransfer& transfer);

    // The multi handle, for CHttpAbort to wake the transfer thread with. libcurl's handles
    // appear as void*, as libcurl itself declares them, so that users need no libcurl header.
    void* Multi() const { return m_pMulti; }

private:
    void Run();
    void EnterAdded(std::vector<CHttpTransfer*>& added);
    void CollectFinished();
    int EndOverdue();
    void Release(CHttpTransfer& transfer);

    // Fixed at construction.
    const std::string m_strCaFile;
    const uint32_t m_nMaxConnectionsPerHost;
    void* m_pMulti = nullptr;

    // Any thread, under m_mutex.
    std::mutex m_mutex;
    std::vector<CHttpTransfer*> m_added;
    bool m_bStopping = false;

    // The transfer thread's: the transfers handed over and not yet ended.
    std::vector<CHttpTransfer*> m_live;
    std::thread m_thread;
};

// Initialises libcurl once for the process; throws CHttpException when that fails.
void EnsureHttpLibraryReady();
