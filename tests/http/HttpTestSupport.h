// Test support for the HTTP client as the downloads use it: one client shared by the sessions of
// many threads, each fetch handing what arrives to a sink. The sink here records what the
// transfer thread gave it and checks the order IHttpBodySink promises.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http/HttpBodySink.h"
#include "http/HttpClient.h"
#include "http/HttpOptions.h"
#include "tools/TileServer.h"

// Records one transfer's calls. Read by the requesting thread once Fetch has returned; while
// the transfer runs, only WaitForResponse may be called (from any thread).
class CRecordingSink : public IHttpBodySink {
public:
    // OnResponse answers false: the body is declined.
    void DeclineBody() { m_bDecline = true; }
    // OnBody answers false once at least nBytes of the body have arrived.
    void StopAfter(size_t nBytes) { m_nStopAfterBytes = nBytes; }

    bool OnResponse(const CHttpResponse& response) override;
    bool OnBody(const char* data, size_t size) override;
    void OnEnd(bool bWhole) override;

    // Waits until OnResponse has come; false when timeoutMs passed first.
    bool WaitForResponse(int timeoutMs = 10000) const;

    int Responses() const { return m_nResponses; }
    const CHttpResponse& Response() const { return m_response; }  // the last head given
    const std::string& Body() const { return m_body; }
    int BodyCalls() const { return m_nBodyCalls; }
    // bWhole of every OnEnd, in order.
    const std::vector<bool>& Ends() const { return m_ends; }
    bool Untouched() const { return m_nResponses == 0 && m_nBodyCalls == 0 && m_ends.empty(); }
    // The thread every call came on (the client's transfer thread); none before the first call.
    std::thread::id CallThread() const { return m_callThread; }
    // Calls against the sink's contract, in words: empty while the client keeps it.
    const std::vector<std::string>& Breaches() const { return m_breaches; }

private:
    void NoteCall(const char* what);

    bool m_bDecline = false;
    size_t m_nStopAfterBytes = std::numeric_limits<size_t>::max();

    int m_nResponses = 0;
    CHttpResponse m_response;
    bool m_bAccepted = false;
    bool m_bStopped = false;
    std::string m_body;
    int m_nBodyCalls = 0;
    std::vector<bool> m_ends;
    std::thread::id m_callThread;
    std::vector<std::string> m_breaches;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_responded;
    bool m_bResponded = false;  // under m_mutex
};

// The options of a session of pClient, which must trust what the client trusts.
CHttpOptions SessionOptions(const CHttpClient& client, uint32_t dwIdleTimeoutMs = 30000);

// One fetch of FetchFromThreads: how it ended, what its sink got, and the thread that asked.
struct CFetched {
    CHttpEnd end;
    CRecordingSink sink;
    std::thread::id requester;
};

// A fetch by a session of pClient on a thread of its own that gives up after timeoutMs (raising
// the session's abort), so that a client that never ends a transfer fails the test rather
// than holding it; bInTime says whether the fetch ended by itself.
struct CGuardedFetch {
    CHttpEnd end;
    bool bInTime = false;
};
CGuardedFetch FetchWithin(const std::shared_ptr<CHttpClient>& pClient, const CHttpOptions& options,
                          const std::string& url, CRecordingSink& sink, int timeoutMs = 30000);

// threads sessions of pClient, each on a thread of its own, fetch urlOf(i) for fetchesEach
// indexes i apiece, one after the other while the other threads fetch theirs; the fetches by i.
std::vector<CFetched> FetchFromThreads(const std::shared_ptr<CHttpClient>& pClient,
                                       const CHttpOptions& options, int threads, int fetchesEach,
                                       const std::function<std::string(int)>& urlOf);

// The client ports of the requests a tile server recorded: one per connection.
std::set<int> ConnectionsSeen(const CTileServer& server);

// For a server whose connections a test counts, before Start: it keeps an idle connection
// open for longer than any pause of a loaded machine, so that it never closes one the client
// would then replace, counted twice. The clients close theirs before the server stops.
void KeepConnectionsOpen(CTileServer& server);

// The tile URL of (x, y, z) on server.
std::string TileUrlOf(const CTileServer& server, int x, int y, int z);
