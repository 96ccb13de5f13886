// The connections of one client shared by the sessions of many threads, as a download run's
// workers share them: an HTTP/2 server (nginx in front of the tile server) gets one connection
// with the transfers as its streams, a stream cut half way fails that fetch alone; an HTTP/1.1
// server gets at most one connection per transfer out at a time, or the client's cap, and a
// body the sink declines is read off so that its connection carries the next request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HttpTestSupport.h"
#include "http/HttpClient.h"
#include "http/HttpSession.h"
#include "tests/common/NginxFront.h"
#include "tests/common/TestCertificates.h"
#include "tests/common/TestFiles.h"
#include "tests/common/TestNetwork.h"
#include "tools/TileServer.h"

using ::testing::IsEmpty;

namespace {

constexpr int kLevel = 12;
constexpr int kThreads = 16;

class HttpConnection : public ::testing::Test {
protected:
    void SetUp() override {
        test_net::ClearProxyEnvironment();
        m_files = test_tls::MakeLoopbackServerFiles(m_folder.Path());
    }

    // nginx in front of a started backend; null (the test skips) when nginx is missing.
    std::unique_ptr<CNginxFront> StartFront(const CTileServer& backend) {
        if (!CNginxFront::IsAvailable()) {
            return nullptr;
        }
        auto pFront =
            std::make_unique<CNginxFront>(m_folder.Path() / "nginx", m_files, backend.Port());
        return pFront->IsRunning() ? std::move(pFront) : nullptr;
    }

    static std::string Url(const std::string& base, int x) {
        return base + CTileServer::TilePath(1, x, 7, kLevel);
    }

    // Every fetch ended with its whole tile, each sink called on one thread, the client's,
    // which is none of the requesting threads.
    static void ExpectWhole(const std::vector<CFetched>& fetched) {
        const std::thread::id transferThread = fetched.front().sink.CallThread();
        for (size_t x = 0; x < fetched.size(); ++x) {
            const CFetched& one = fetched[x];
            EXPECT_THAT(one.sink.Breaches(), IsEmpty()) << "fetch " << x;
            EXPECT_EQ(one.sink.CallThread(), transferThread) << "fetch " << x;
            EXPECT_NE(one.sink.CallThread(), one.requester) << "fetch " << x;
            ASSERT_EQ(one.end.eState, CHttpEnd::EState::Done)
                << "fetch " << x << ": " << one.end.strFailure;
            EXPECT_EQ(one.sink.Response().nStatus, 200) << "fetch " << x;
            EXPECT_EQ(one.sink.Body(), CTileServer::TilePng(static_cast<int>(x), 7, kLevel))
                << "fetch " << x;
            EXPECT_EQ(one.sink.Ends(), std::vector<bool>{true}) << "fetch " << x;
        }
    }

    test_files::CTempFolder m_folder{"orvelle-http"};
    test_tls::CServerFiles m_files;
};

TEST_F(HttpConnection, ManyThreadsFetchAsStreamsOfOneHttp2Connection) {
    CTileServer backend;
    // Answers that take a while keep requests of different threads out at the same time.
    backend.SetDelayMs(20);
    ASSERT_TRUE(backend.Start());
    const std::unique_ptr<CNginxFront> pFront = StartFront(backend);
    if (!pFront) {
        GTEST_SKIP() << "nginx is not installed (or does not start): no HTTP/2 server to test";
    }
    const auto pClient = std::make_shared<CHttpClient>(m_files.caFile.string(), 0);
    const std::string base = pFront->BaseUrl();
    const std::vector<CFetched> fetched = FetchFromThreads(
        pClient, SessionOptions(*pClient), kThreads, 6, [&](int x) { return Url(base, x); });

    ExpectWhole(fetched);
    const CNginxFront::CSeen seen = pFront->WaitForRequests(fetched.size());
    EXPECT_EQ(seen.nRequests, fetched.size());
    EXPECT_EQ(seen.connections.size(), 1u);
    EXPECT_EQ(seen.protocols, std::set<std::string>{"HTTP/2.0"});
}

// The cut comes once the head has reached the client (nginx drops a stream's head still queued
// when it resets the stream), while the other threads' requests are out on the same
// connection; more fetches follow it there.
TEST_F(HttpConnection, AStreamCutHalfWayFailsThatFetchAloneAndTheConnectionLivesOn) {
    constexpr int kCut = 1000;  // no other fetch asks for this tile
    CTileServer backend;
    // Answers that take a while are still out when the cut comes.
    backend.SetDelayMs(200);
    backend.SetFault(kCut, 7, kLevel, ETileFault::Stall);
    ASSERT_TRUE(backend.Start());
    const std::unique_ptr<CNginxFront> pFront = StartFront(backend);
    if (!pFront) {
        GTEST_SKIP() << "nginx is not installed (or does not start): no HTTP/2 server to test";
    }
    const auto pClient = std::make_shared<CHttpClient>(m_files.caFile.string(), 0);
    const CHttpOptions options = SessionOptions(*pClient);
    const std::string base = pFront->BaseUrl();
    const auto urlOf = [&](int x) { return Url(base, x); };

    CRecordingSink cutSink;
    CHttpEnd cutEnd;
    std::thread cutRequester([&] {
        CHttpSession session(options, nullptr, pClient);
        cutEnd = session.Fetch(urlOf(kCut), cutSink);
    });
    const bool bCutResponded = cutSink.WaitForResponse();
    std::vector<CFetched> during;
    std::thread others([&] { during = FetchFromThreads(pClient, options, kThreads, 3, urlOf); });
    const bool bOthersOut = backend.WaitForRequestCount(1 + kThreads, 10000);
    backend.CutStalls();
    cutRequester.join();
    others.join();
    const std::vector<CFetched> after = FetchFromThreads(pClient, options, 4, 2, urlOf);

    ASSERT_TRUE(bCutResponded);
    EXPECT_TRUE(bOthersOut);
    EXPECT_EQ(cutEnd.eState, CHttpEnd::EState::Failed);
    EXPECT_NE(cutEnd.strFailure, "");
    EXPECT_TRUE(cutEnd.bResponded) << cutEnd.strFailure;
    // What the stream carried before the cut, at most the 100 bytes sent before the stall.
    EXPECT_LE(cutSink.Body().size(), 100u);
    EXPECT_EQ(cutSink.Body(),
              CTileServer::TilePng(kCut, 7, kLevel).substr(0, cutSink.Body().size()));
    EXPECT_EQ(cutSink.Ends(), std::vector<bool>{false});
    EXPECT_THAT(cutSink.Breaches(), IsEmpty());
    ExpectWhole(during);
    ExpectWhole(after);
    const CNginxFront::CSeen seen = pFront->WaitForRequests(1 + during.size() + after.size());
    EXPECT_EQ(seen.nRequests, 1 + during.size() + after.size());
    EXPECT_EQ(seen.connections.size(), 1u);
}

// Plain http and the tile server's TLS mode (where a transfer first waits for the handshake
// to tell whether the connection multiplexes), each without a cap and with one.
TEST_F(HttpConnection, AnHttp11ServerGetsAtMostOneConnectionPerThreadOrTheCap) {
    CTileServer plain;
    CTileServer tls(m_files.certFile.string(), m_files.keyFile.string());
    for (CTileServer* pServer : {&plain, &tls}) {
        pServer->SetThreadCount(2 * kThreads);
        pServer->SetDelayMs(10);
        KeepConnectionsOpen(*pServer);
        ASSERT_TRUE(pServer->Start());
    }
    const struct {
        const char* name;
        CTileServer& server;
        std::string caFile;
        uint32_t nCap;
        size_t nMaxConnections;
    } cases[] = {
        {"http, no cap", plain, "", 0, kThreads},
        {"http, a cap of 4", plain, "", 4, 4},
        {"https, no cap", tls, m_files.caFile.string(), 0, kThreads},
        {"https, a cap of 4", tls, m_files.caFile.string(), 4, 4},
    };
    for (const auto& c : cases) {
        c.server.ClearRequests();
        const auto pClient = std::make_shared<CHttpClient>(c.caFile, c.nCap);
        const std::string base = c.server.BaseUrl();
        const std::vector<CFetched> fetched = FetchFromThreads(
            pClient, SessionOptions(*pClient), kThreads, 4, [&](int x) { return Url(base, x); });

        SCOPED_TRACE(c.name);
        ExpectWhole(fetched);
        EXPECT_EQ(c.server.Requests().size(), fetched.size());
        EXPECT_LE(ConnectionsSeen(c.server).size(), c.nMaxConnections);
    }
}

// The idle rule starts once a request is out: with one connection allowed and slow answers,
// the last transfers wait for it far longer than the idle limit, and none fails for that.
TEST_F(HttpConnection, TransfersWaitingForAConnectionDoNotIdleOut) {
    CTileServer server;
    server.SetDelayMs(250);
    KeepConnectionsOpen(server);
    ASSERT_TRUE(server.Start());
    const auto pClient = std::make_shared<CHttpClient>("", 1);
    const std::string base = server.BaseUrl();
    // Twelve answers of 250 ms one after the other: the last waits about 3 s.
    const std::vector<CFetched> fetched = FetchFromThreads(
        pClient, SessionOptions(*pClient, 1000), 6, 2, [&](int x) { return Url(base, x); });

    ExpectWhole(fetched);
    EXPECT_EQ(ConnectionsSeen(server).size(), 1u);
}

// Error pages and a tile the sink has no use for are read to their ends and dropped: all the
// fetches, the declined and the accepted, go over one connection.
TEST_F(HttpConnection, ADeclinedBodyLeavesTheConnectionForTheNextFetch) {
    CTileServer server;
    server.SetFault(1, 7, kLevel, ETileFault::Status404);
    server.SetFault(2, 7, kLevel, ETileFault::Status500);
    KeepConnectionsOpen(server);
    ASSERT_TRUE(server.Start());
    const auto pClient = std::make_shared<CHttpClient>("", 0);
    CHttpSession session(SessionOptions(*pClient), nullptr, pClient);
    static const struct {
        int x;
        int nStatus;
    } kDeclined[] = {{1, 404}, {2, 500}, {3, 200}};
    for (const auto& c : kDeclined) {
        CRecordingSink sink;
        sink.DeclineBody();
        const CHttpEnd end = session.Fetch(Url(server.BaseUrl(), c.x), sink);
        EXPECT_EQ(end.eState, CHttpEnd::EState::Done) << c.nStatus << ": " << end.strFailure;
        EXPECT_EQ(end.strFailure, "") << c.nStatus;
        EXPECT_TRUE(end.bResponded) << c.nStatus;
        EXPECT_EQ(sink.Responses(), 1) << c.nStatus;
        EXPECT_EQ(sink.Response().nStatus, c.nStatus);
        EXPECT_EQ(sink.BodyCalls(), 0) << c.nStatus;
        EXPECT_TRUE(sink.Ends().empty()) << c.nStatus << ": no end of a body declined";
        EXPECT_THAT(sink.Breaches(), IsEmpty()) << c.nStatus;
    }
    CRecordingSink accepting;
    const CHttpEnd end = session.Fetch(Url(server.BaseUrl(), 4), accepting);
    EXPECT_EQ(end.eState, CHttpEnd::EState::Done) << end.strFailure;
    EXPECT_EQ(accepting.Body(), CTileServer::TilePng(4, 7, kLevel));

    EXPECT_EQ(server.Requests().size(), 4u);
    EXPECT_EQ(ConnectionsSeen(server).size(), 1u);
}

}  // namespace
