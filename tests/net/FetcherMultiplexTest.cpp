// The fetchers of one factory share their connections: over HTTP/2 (nginx in front of the tile
// server, with the test's own authority) many threads' requests go as streams of one
// connection, a stream cut or stopped half way fails its tile alone, and a server without
// HTTP/2 gets at most one connection per fetcher, or the cap.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "http/HttpOptions.h"
#include "net/TileFetcher.h"
#include "tests/common/NginxFront.h"
#include "tests/common/TestCertificates.h"
#include "tools/TileServer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLevel = 12;

class FetcherMultiplex : public ::testing::Test {
protected:
    void SetUp() override {
        ClearProxyEnvironment();
        m_files = test_tls::MakeLoopbackServerFiles(m_folder.Path());
        m_trusting.strCaFile = m_files.caFile.string();
        ASSERT_TRUE(m_backend.Start());
    }

    // nginx in front of the backend; null (the test skips) when nginx is missing.
    std::unique_ptr<CNginxFront> StartFront() {
        if (!CNginxFront::IsAvailable()) {
            return nullptr;
        }
        auto pFront =
            std::make_unique<CNginxFront>(m_folder.Path() / "nginx", m_files, m_backend.Port());
        return pFront->IsRunning() ? std::move(pFront) : nullptr;
    }

    static std::string Url(const std::string& base, int x) {
        return base + CTileServer::TilePath(1, x, 7, kLevel);
    }

    fs::path File(int x) const { return m_folder.Path() / "tiles" / (std::to_string(x) + ".png"); }

    // threads fetchers of one factory, each fetching its own tiles one after the other at the
    // same time as the others; the outcome of every tile by x.
    std::vector<CFetchOutcome> FetchAtOnce(const ITileFetcherFactory& factory,
                                           const CHttpOptions& options, const std::string& base,
                                           int threads, int tilesEach) {
        std::vector<CFetchOutcome> outcomes(static_cast<size_t>(threads * tilesEach));
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                auto pFetcher = factory.MakeFetcher(options, nullptr);
                ASSERT_TRUE(pFetcher) << pFetcher.Reason();
                for (int i = 0; i < tilesEach; ++i) {
                    const int x = t * tilesEach + i;
                    outcomes[static_cast<size_t>(x)] =
                        pFetcher.Value()->FetchToFile(Url(base, x), File(x));
                }
            });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        return outcomes;
    }

    void ExpectSaved(const std::vector<CFetchOutcome>& outcomes, int except = -1) const {
        for (size_t x = 0; x < outcomes.size(); ++x) {
            if (static_cast<int>(x) == except) {
                continue;
            }
            ASSERT_TRUE(outcomes[x].Saved()) << "tile " << x << ": " << outcomes[x].strReason;
            EXPECT_EQ(ReadFile(File(static_cast<int>(x))),
                      CTileServer::TilePng(static_cast<int>(x), 7, kLevel))
                << "tile " << x;
        }
    }

    CTempFolder m_folder;
    test_tls::CServerFiles m_files;
    CHttpOptions m_trusting;
    CTileServer m_backend;  // plain http, HTTP/1.1
};

TEST_F(FetcherMultiplex, ManyThreadsShareOneHttp2ConnectionAsStreams) {
    const std::unique_ptr<CNginxFront> pFront = StartFront();
    if (!pFront) {
        GTEST_SKIP() << "nginx is not installed (or does not start): no HTTP/2 server to test";
    }
    // Answers that take a while keep requests of different threads out at the same time.
    m_backend.SetDelayMs(20);
    const auto pFactory = HttpTileFetchers();
    const std::vector<CFetchOutcome> outcomes =
        FetchAtOnce(*pFactory, m_trusting, pFront->BaseUrl(), 8, 12);

    ExpectSaved(outcomes);
    const CNginxFront::CSeen seen = pFront->WaitForRequests(outcomes.size());
    EXPECT_EQ(seen.nRequests, outcomes.size());
    EXPECT_EQ(seen.connections.size(), 1u);
    EXPECT_EQ(seen.protocols, std::set<std::string>{"HTTP/2.0"});
}

TEST_F(FetcherMultiplex, AStreamCutHalfWayFailsItsTileAloneAndTheConnectionLivesOn) {
    const std::unique_ptr<CNginxFront> pFront = StartFront();
    if (!pFront) {
        GTEST_SKIP() << "nginx is not installed (or does not start): no HTTP/2 server to test";
    }
    constexpr int kCut = 9;
    m_backend.SetDelayMs(10);
    m_backend.SetFault(kCut, 7, kLevel, ETileFault::HalfBodyThenClose);
    const auto pFactory = HttpTileFetchers();
    const std::vector<CFetchOutcome> outcomes =
        FetchAtOnce(*pFactory, m_trusting, pFront->BaseUrl(), 4, 6);

    ExpectSaved(outcomes, kCut);
    EXPECT_FALSE(outcomes[kCut].Saved());
    EXPECT_FALSE(fs::exists(File(kCut)));
    EXPECT_EQ(pFront->WaitForRequests(outcomes.size()).connections.size(), 1u);
}

TEST_F(FetcherMultiplex, AStoppedStreamEndsAtOnceWhileTheOthersGoOn) {
    const std::unique_ptr<CNginxFront> pFront = StartFront();
    if (!pFront) {
        GTEST_SKIP() << "nginx is not installed (or does not start): no HTTP/2 server to test";
    }
    constexpr int kStalled = 100;
    m_backend.SetFault(kStalled, 7, kLevel, ETileFault::Stall);
    const auto pFactory = HttpTileFetchers();
    const auto pAbort = std::make_shared<CHttpAbort>();
    auto pStopped = pFactory->MakeFetcher(m_trusting, pAbort);
    ASSERT_TRUE(pStopped);
    std::future<CFetchOutcome> stalled = std::async(std::launch::async, [&] {
        return pStopped.Value()->FetchToFile(Url(pFront->BaseUrl(), kStalled), File(kStalled));
    });
    ASSERT_TRUE(m_backend.WaitForRequestCount(1, 10000));

    const std::vector<CFetchOutcome> during =
        FetchAtOnce(*pFactory, m_trusting, pFront->BaseUrl(), 2, 3);
    pAbort->Raise();
    const CFetchOutcome outcome = stalled.get();
    const std::vector<CFetchOutcome> after =
        FetchAtOnce(*pFactory, m_trusting, pFront->BaseUrl(), 2, 3);

    ExpectSaved(during);
    ExpectSaved(after);
    EXPECT_EQ(outcome.strReason, "The transfer was aborted");
    EXPECT_FALSE(fs::exists(File(kStalled)));
    EXPECT_EQ(pFront->WaitForRequests(12).connections.size(), 1u);
}

TEST_F(FetcherMultiplex, AServerWithoutHttp2GetsAtMostOneConnectionPerFetcherOrTheCap) {
    CTileServer tls(m_files.certFile.string(), m_files.keyFile.string());
    tls.SetThreadCount(16);
    tls.SetDelayMs(10);
    ASSERT_TRUE(tls.Start());
    struct Case {
        const char* name;
        uint32_t nCap;
        size_t nMaxConnections;
    };
    const Case cases[] = {{"no cap: one per fetcher", 0, 6}, {"a cap of two", 2, 2}};
    for (const Case& c : cases) {
        tls.ClearRequests();
        CHttpOptions options = m_trusting;
        options.nMaxConnectionsPerHost = c.nCap;
        const auto pFactory = HttpTileFetchers();
        ExpectSaved(FetchAtOnce(*pFactory, options, tls.BaseUrl(), 6, 5));
        std::set<int> ports;
        for (const CTileRequest& request : tls.Requests()) {
            ports.insert(request.remotePort);
        }
        EXPECT_LE(ports.size(), c.nMaxConnections) << c.name;
    }
}

}  // namespace
