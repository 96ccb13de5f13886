// Where the requests of many threads meet: one libcurl multi handle, driven by one transfer
// thread of the client's own, keeps the connections, so that an HTTP/2 server gets one
// connection with many streams and an HTTP/1.1 server at most one connection per request out at
// a time. Shared through std::shared_ptr by the sessions that use it (a run's, or a session's
// own); the last owner's thread stops and joins the transfer thread, which must not own it.
#pragma once

#include <cstdint>
#include <memory>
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

    // libcurl's handles appear as void*, as libcurl itself declares them, so that users of the
    // client need no libcurl header.

    // An easy handle for a transfer to set up (the last one given back, options reset, or a new
    // one); null when none can be made. Any thread.
    void* TakeEasyHandle();
    // Keeps a handle that no multi handle holds for a later transfer. Any thread.
    void GiveBackEasyHandle(void* pEasy);

    // The transfer thread adds its handle, removes it once it finished, resumes its paused body
    // or drops it. Any thread; the transfer is kept alive until the thread is done with it.
    void Add(const std::shared_ptr<CHttpTransfer>& pTransfer);
    void Resume(const std::shared_ptr<CHttpTransfer>& pTransfer);
    void Drop(const std::shared_ptr<CHttpTransfer>& pTransfer);

    // The multi handle, for CHttpAbort to wake the transfer thread with.
    void* Multi() const { return m_pMulti; }

private:
    enum class ECommand { Add, Resume, Drop };
    struct CCommand {
        ECommand eCommand;
        std::shared_ptr<CHttpTransfer> pTransfer;
    };

    void Post(ECommand eCommand, const std::shared_ptr<CHttpTransfer>& pTransfer);
    void Run();
    void RunCommands(std::vector<CCommand>& commands);
    void CollectFinished();
    void FailAborted();
    void Release(CHttpTransfer& transfer);
    void Forget(CHttpTransfer& transfer);

    const std::string m_strCaFile;
    const uint32_t m_nMaxConnectionsPerHost;
    void* m_pMulti = nullptr;

    std::mutex m_mutex;  // guards the state below
    std::vector<CCommand> m_commands;
    std::vector<void*> m_spareEasy;
    bool m_bStopping = false;

    // Touched by the transfer thread only: the transfers whose handles are in the multi handle,
    // or whose drop is still to come.
    std::vector<std::shared_ptr<CHttpTransfer>> m_live;
    std::thread m_thread;
};

// Initialises libcurl once for the process; throws CHttpException when that fails.
void EnsureHttpLibraryReady();
