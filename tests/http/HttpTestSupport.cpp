/*
 * A sink records one transfer's calls and notes each break of their order: one head, a body only
 * once accepted and before the sink stopped it, nothing after OnEnd, and every call on one thread.
 * The flag OnResponse sets under a mutex is the only state another thread may wait on while the
 * transfer runs. The fetch helpers run sessions of one shared client on threads of their own and
 * join those threads before returning, so the locals captured by reference stay alive.
 */
#include "HttpTestSupport.h"

#include <chrono>

#include "http/HttpSession.h"

// A second head is noted as a breach but still replaces the stored one. m_bAccepted is fixed here,
// and OnBody and OnEnd check it later.
bool CRecordingSink::OnResponse(const CHttpResponse& response) {
    NoteCall("OnResponse");
    if (m_nResponses > 0) {
        m_breaches.push_back("a second head");
    }
    ++m_nResponses;
    m_response = response;
    m_bAccepted = !m_bDecline;
    {
        // The flag is set under the lock that WaitForResponse's predicate reads under, so a waiter
        // cannot test it, miss the change and sleep through the notify.
        std::lock_guard lock(m_mutex);
        m_bResponded = true;
    }
    m_responded.notify_all();
    return m_bAccepted;
}

bool CRecordingSink::OnBody(const char* data, size_t size) {
    NoteCall("OnBody");
    if (!m_bAccepted) {
        m_breaches.push_back("a body that was not accepted");
    }
    if (m_bStopped) {
        m_breaches.push_back("a body after the sink stopped it");
    }
    ++m_nBodyCalls;
    m_body.append(data, size);
    // With the default limit, the largest size_t, this stays false. With StopAfter(1), the first
    // call carrying any byte sets it and answers false, and any further call is a breach.
    m_bStopped = m_body.size() >= m_nStopAfterBytes;
    return !m_bStopped;
}

void CRecordingSink::OnEnd(bool bWhole) {
    NoteCall("OnEnd");
    if (!m_bAccepted) {
        m_breaches.push_back("an end of a body that was not accepted");
    }
    m_ends.push_back(bWhole);
}

// The first call fixes the thread, since a default id means none yet. The calls take no lock, as
// all are expected on that one thread.
void CRecordingSink::NoteCall(const char* what) {
    if (!m_ends.empty()) {
        m_breaches.push_back(std::string(what) + " after OnEnd");
    }
    if (m_callThread == std::thread::id()) {
        m_callThread = std::this_thread::get_id();
    } else if (m_callThread != std::this_thread::get_id()) {
        m_breaches.push_back(std::string(what) + " on another thread");
    }
}

bool CRecordingSink::WaitForResponse(int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_responded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return m_bResponded; });
}

CHttpOptions SessionOptions(const CHttpClient& client, uint32_t dwIdleTimeoutMs) {
    CHttpOptions options;
    options.strCaFile = client.CaFile();
    options.nMaxConnectionsPerHost = client.MaxConnectionsPerHost();
    options.dwIdleTimeoutMs = dwIdleTimeoutMs;
    return options;
}

CGuardedFetch FetchWithin(const std::shared_ptr<CHttpClient>& pClient, const CHttpOptions& options,
                          const std::string& url, CRecordingSink& sink, int timeoutMs) {
    const auto pAbort = std::make_shared<CHttpAbort>();
    std::mutex mutex;
    std::condition_variable ended;
    bool bEnded = false;  // under mutex
    CGuardedFetch fetch;
    std::thread requester([&] {
        try {
            // The session is built inside the thread, so a throwing constructor becomes a test
            // failure and still sets bEnded, ending the wait at once.
            CHttpSession session(options, pAbort, pClient);
            fetch.end = session.Fetch(url, sink);
        } catch (const CHttpException& error) {
            ADD_FAILURE() << "no session: " << error.Message();
        }
        std::lock_guard lock(mutex);
        bEnded = true;
        ended.notify_one();
    });
    {
        std::unique_lock lock(mutex);
        fetch.bInTime =
            ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return bEnded; });
    }
    // On time-out the abort ends the transfer. The join runs in every case, so the references the
    // thread holds stay valid.
    if (!fetch.bInTime) {
        pAbort->Raise();
    }
    requester.join();
    return fetch;
}

std::vector<CFetched> FetchFromThreads(const std::shared_ptr<CHttpClient>& pClient,
                                       const CHttpOptions& options, int threads, int fetchesEach,
                                       const std::function<std::string(int)>& urlOf) {
    // The slots are made up front and each worker writes only its own range, so no slot moves
    // under another thread. With 2 threads of 3 fetches, thread 1 fills slots 3 to 5.
    std::vector<CFetched> fetched(static_cast<size_t>(threads * fetchesEach));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            try {
                CHttpSession session(options, nullptr, pClient);
                for (int i = t * fetchesEach; i < (t + 1) * fetchesEach; ++i) {
                    CFetched& one = fetched[static_cast<size_t>(i)];
                    one.requester = std::this_thread::get_id();
                    one.end = session.Fetch(urlOf(i), one.sink);
                }
            } catch (const CHttpException& error) {
                ADD_FAILURE() << "no session: " << error.Message();
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return fetched;
}

// Repeat requests over one kept-alive connection share its port, and the set counts them once.
std::set<int> ConnectionsSeen(const CTileServer& server) {
    std::set<int> ports;
    for (const CTileRequest& request : server.Requests()) {
        ports.insert(request.remotePort);
    }
    return ports;
}

void KeepConnectionsOpen(CTileServer& server) {
    server.SetKeepAliveTimeoutSeconds(60);
}

std::string TileUrlOf(const CTileServer& server, int x, int y, int z) {
    return server.BaseUrl() + CTileServer::TilePath(1, x, y, z);
}
