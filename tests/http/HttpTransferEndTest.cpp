// How a transfer ends besides its last byte, decided on the client's transfer thread: the idle
// rule (no byte for the session's limit once the request is out), an abort raised from another
// thread, which ends that session's transfers alone, and a sink that wants no more.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "HttpTestSupport.h"
#include "http/HttpAbort.h"
#include "http/HttpClient.h"
#include "http/HttpSession.h"
#include "tests/common/TestNetwork.h"
#include "tools/TileServer.h"

using ::testing::IsEmpty;

namespace {

// How many bytes of its body the Stall fault sends before it stalls.
constexpr size_t kStallBytes = 100;
// The idle rule counts whole milliseconds of the tick, so it may end a transfer up to one
// millisecond short of the limit as a finer clock measures it.
constexpr int64_t kTickMs = 1;

class HttpTransferEnd : public ::testing::Test {
protected:
    void SetUp() override { test_net::ClearProxyEnvironment(); }

    // A fetch by a session of its own with this idle limit; *pElapsedMs: how long it took.
    CHttpEnd FetchTimed(const std::string& url, uint32_t dwIdleMs, CRecordingSink& sink,
                        int64_t* pElapsedMs) {
        CHttpSession session(SessionOptions(*m_pClient, dwIdleMs), nullptr, m_pClient);
        const auto start = std::chrono::steady_clock::now();
        CHttpEnd end = session.Fetch(url, sink);
        *pElapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
        return end;
    }

    // Each test starts its server, as faults that hold connections need; destroyed after the
    // client, which closes the connections the server would otherwise wait for.
    CTileServer m_server;
    std::shared_ptr<CHttpClient> m_pClient = std::make_shared<CHttpClient>("", 0);
};

// The limit is long enough that the head and the first bytes arrive on a loaded machine.
TEST_F(HttpTransferEnd, AStalledBodyFailsOnceNothingArrivedForTheIdleLimit) {
    m_server.SetDefaultFault(ETileFault::Stall);
    ASSERT_TRUE(m_server.Start());
    CRecordingSink sink;
    int64_t nElapsedMs = 0;
    const CHttpEnd end = FetchTimed(TileUrlOf(m_server, 1, 2, 3), 2000, sink, &nElapsedMs);

    EXPECT_EQ(end.eState, CHttpEnd::EState::Failed);
    EXPECT_EQ(end.strFailure, "The operation timed out: no data received for 2000 ms");
    EXPECT_TRUE(end.bResponded);
    EXPECT_GE(nElapsedMs, 2000 - kTickMs);
    EXPECT_EQ(sink.Response().nStatus, 200);
    EXPECT_EQ(sink.Body(), CTileServer::TilePng(1, 2, 3).substr(0, kStallBytes));
    EXPECT_EQ(sink.Ends(), std::vector<bool>{false});
    EXPECT_THAT(sink.Breaches(), IsEmpty());
}

TEST_F(HttpTransferEnd, ASilentServerFailsBeforeTheHeadAfterTheIdleLimit) {
    m_server.SetDelayMs(600000);  // ended by Stop
    ASSERT_TRUE(m_server.Start());
    CRecordingSink sink;
    int64_t nElapsedMs = 0;
    const CHttpEnd end = FetchTimed(TileUrlOf(m_server, 1, 2, 3), 1000, sink, &nElapsedMs);

    EXPECT_EQ(end.eState, CHttpEnd::EState::Failed);
    EXPECT_EQ(end.strFailure, "The operation timed out: no data received for 1000 ms");
    EXPECT_FALSE(end.bResponded);
    EXPECT_GE(nElapsedMs, 1000 - kTickMs);
    EXPECT_TRUE(sink.Untouched());
}

// Nine pieces 400 ms apart: every gap well below the limit, the whole body well above it.
TEST_F(HttpTransferEnd, ASlowBodyLongerThanTheIdleLimitArrivesWhole) {
    m_server.SetDefaultFault(ETileFault::SlowBody);
    m_server.SetSlowBodyPace(2000, 400);
    ASSERT_TRUE(m_server.Start());
    const std::string tile = CTileServer::TilePng(7, 8, 9);
    ASSERT_GT(tile.size(), 8 * 2000u);
    CRecordingSink sink;
    int64_t nElapsedMs = 0;
    const CHttpEnd end = FetchTimed(TileUrlOf(m_server, 7, 8, 9), 2000, sink, &nElapsedMs);

    EXPECT_EQ(end.eState, CHttpEnd::EState::Done) << end.strFailure;
    EXPECT_GT(nElapsedMs, 2000);
    EXPECT_EQ(sink.Body(), tile);
    EXPECT_GE(sink.BodyCalls(), 9);
    EXPECT_EQ(sink.Ends(), std::vector<bool>{true});
    EXPECT_THAT(sink.Breaches(), IsEmpty());
}

// Two sessions on one client, each on its own thread: one stalls mid-body and is aborted while
// the other's slow body is still coming; the other's transfer ends whole all the same. The
// aborted session refuses its next fetch without sending it.
TEST_F(HttpTransferEnd, AnAbortEndsOnlyItsSessionsTransfer) {
    m_server.SetFault(1, 1, 1, ETileFault::Stall);
    m_server.SetFault(2, 2, 2, ETileFault::SlowBody);
    m_server.SetSlowBodyPace(2000, 200);
    ASSERT_TRUE(m_server.Start());
    const auto pAbort = std::make_shared<CHttpAbort>();
    const CHttpOptions options = SessionOptions(*m_pClient);

    CRecordingSink stalledSink, laterSink, otherSink;
    CHttpEnd stalledEnd, laterEnd, otherEnd;
    std::thread aborted([&] {
        CHttpSession session(options, pAbort, m_pClient);
        stalledEnd = session.Fetch(TileUrlOf(m_server, 1, 1, 1), stalledSink);
        laterEnd = session.Fetch(TileUrlOf(m_server, 3, 3, 3), laterSink);
    });
    const bool bStalledResponded = stalledSink.WaitForResponse();
    std::thread other([&] {
        CHttpSession session(options, nullptr, m_pClient);
        otherEnd = session.Fetch(TileUrlOf(m_server, 2, 2, 2), otherSink);
    });
    const bool bOtherResponded = otherSink.WaitForResponse();
    pAbort->Raise();
    aborted.join();
    other.join();

    ASSERT_TRUE(bStalledResponded);
    ASSERT_TRUE(bOtherResponded);
    EXPECT_EQ(stalledEnd.eState, CHttpEnd::EState::Failed);
    EXPECT_EQ(stalledEnd.strFailure, "The transfer was aborted");
    EXPECT_TRUE(stalledEnd.bResponded);
    // The abort may come before the first bytes of the body.
    EXPECT_LE(stalledSink.Body().size(), kStallBytes);
    EXPECT_EQ(stalledSink.Body(),
              CTileServer::TilePng(1, 1, 1).substr(0, stalledSink.Body().size()));
    EXPECT_EQ(stalledSink.Ends(), std::vector<bool>{false});

    EXPECT_EQ(otherEnd.eState, CHttpEnd::EState::Done) << otherEnd.strFailure;
    EXPECT_EQ(otherSink.Body(), CTileServer::TilePng(2, 2, 2));
    EXPECT_EQ(otherSink.Ends(), std::vector<bool>{true});

    EXPECT_EQ(laterEnd.eState, CHttpEnd::EState::Failed);
    EXPECT_EQ(laterEnd.strFailure, "The transfer was aborted");
    EXPECT_TRUE(laterSink.Untouched());
    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u) << "the later fetch never went out";
    EXPECT_NE(requests[1].path, CTileServer::TilePath(1, 3, 3, 3));

    EXPECT_THAT(stalledSink.Breaches(), IsEmpty());
    EXPECT_THAT(otherSink.Breaches(), IsEmpty());
    EXPECT_EQ(stalledSink.CallThread(), otherSink.CallThread()) << "one transfer thread";
}

// With one connection allowed, a transfer waiting for it can be aborted without ever being
// sent, and an aborted stalled transfer gives the connection's place back.
TEST_F(HttpTransferEnd, AnAbortEndsAQueuedTransferAndFreesAStalledOnesConnection) {
    m_server.SetFault(1, 1, 1, ETileFault::Stall);
    ASSERT_TRUE(m_server.Start());
    const auto pClient = std::make_shared<CHttpClient>("", 1);
    const CHttpOptions options = SessionOptions(*pClient);
    const auto pStalledAbort = std::make_shared<CHttpAbort>();
    const auto pQueuedAbort = std::make_shared<CHttpAbort>();

    CRecordingSink stalledSink, queuedSink;
    CHttpEnd stalledEnd, queuedEnd;
    std::thread stalled([&] {
        CHttpSession session(options, pStalledAbort, pClient);
        stalledEnd = session.Fetch(TileUrlOf(m_server, 1, 1, 1), stalledSink);
    });
    const bool bStalledResponded = stalledSink.WaitForResponse();
    std::thread queued([&] {
        CHttpSession session(options, pQueuedAbort, pClient);
        queuedEnd = session.Fetch(TileUrlOf(m_server, 2, 2, 2), queuedSink);
    });
    // Time to be handed to the transfer thread; raised earlier, the abort ends it the same way.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pQueuedAbort->Raise();
    queued.join();
    const size_t nRequestsWhileStalled = m_server.Requests().size();
    pStalledAbort->Raise();
    stalled.join();

    ASSERT_TRUE(bStalledResponded);
    EXPECT_EQ(queuedEnd.strFailure, "The transfer was aborted");
    EXPECT_FALSE(queuedEnd.bResponded);
    EXPECT_TRUE(queuedSink.Untouched());
    EXPECT_EQ(nRequestsWhileStalled, 1u);
    EXPECT_EQ(stalledEnd.strFailure, "The transfer was aborted");

    CRecordingSink nextSink;
    const CGuardedFetch next =
        FetchWithin(pClient, options, TileUrlOf(m_server, 3, 3, 3), nextSink);
    ASSERT_TRUE(next.bInTime) << "the one connection was not given back";
    EXPECT_EQ(next.end.eState, CHttpEnd::EState::Done) << next.end.strFailure;
    EXPECT_EQ(nextSink.Body(), CTileServer::TilePng(3, 3, 3));
}

// The sink's own reason is no failure of the transfer; the rest of the body is not read from
// the connection as the start of the next response.
TEST_F(HttpTransferEnd, ASinkThatStopsTheBodyEndsTheTransferAsDone) {
    m_server.SetFault(1, 1, 1, ETileFault::SlowBody);
    m_server.SetSlowBodyPace(2000, 100);
    ASSERT_TRUE(m_server.Start());
    CHttpSession session(SessionOptions(*m_pClient), nullptr, m_pClient);

    CRecordingSink stopping;
    stopping.StopAfter(1);
    const CHttpEnd end = session.Fetch(TileUrlOf(m_server, 1, 1, 1), stopping);
    EXPECT_EQ(end.eState, CHttpEnd::EState::Done);
    EXPECT_EQ(end.strFailure, "");
    EXPECT_TRUE(end.bResponded);
    EXPECT_EQ(stopping.BodyCalls(), 1);
    EXPECT_EQ(stopping.Body(), CTileServer::TilePng(1, 1, 1).substr(0, stopping.Body().size()));
    EXPECT_EQ(stopping.Ends(), std::vector<bool>{false});
    EXPECT_THAT(stopping.Breaches(), IsEmpty());

    CRecordingSink next;
    const CHttpEnd nextEnd = session.Fetch(TileUrlOf(m_server, 2, 2, 2), next);
    EXPECT_EQ(nextEnd.eState, CHttpEnd::EState::Done) << nextEnd.strFailure;
    EXPECT_EQ(next.Body(), CTileServer::TilePng(2, 2, 2));
    EXPECT_EQ(next.Ends(), std::vector<bool>{true});
}

}  // namespace
