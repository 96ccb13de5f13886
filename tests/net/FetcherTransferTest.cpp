// How a fetch travels through the adapter and the tile fetcher: refused URLs, the proxy and
// connect-to settings, aborts from another thread and the reuse of a thread's connections. The
// client's own rules (redirects, the idle limit) are tested in tests/http.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "FetcherFixture.h"
#include "net/WinInetHttpFecher.h"
#include "platform/ThreadId.h"
#include "platform/Utf8.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::wstring>;

namespace {

// OpenUrl on a fetcher of its own; what it printed to standard output goes to *pOut.
int OpenCapturingStdout(const std::wstring& url, const CHttpOptions& options, std::string* pOut) {
    CWinInetHttpFecher fetcher(options);
    ::testing::internal::CaptureStdout();
    const int result = fetcher.OpenUrl(url);
    *pOut = ::testing::internal::GetCapturedStdout();
    return result;
}

}  // namespace

TEST_F(FetcherTest, UrlsOfOtherSchemesAreNotOpened) {
    for (const wchar_t* url :
         {L"ftp://127.0.0.1/t.png", L"gopher://127.0.0.1/1", L"file:///etc/hostname"}) {
        CLogCapture log;
        CWinInetHttpFecher fetcher(m_options);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(fetcher.OpenUrl(url), 0) << url;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << url;
        EXPECT_EQ(log.Lines(), Lines{std::wstring(L"OpenUrl fail!! ") + url});
        EXPECT_EQ(fetcher.SaveToFile(m_folder.Wide("t.png")), 0) << url;
    }
    EXPECT_TRUE(EntriesOf(m_folder.Path()).empty());
}

TEST_F(FetcherTest, UrlWithControlCharactersNeverReachesTheServer) {
    const std::wstring url = Url(1, 1, 1) + L"\r\nX-Injected: 1";
    CLogCapture log;
    std::string out;
    EXPECT_EQ(OpenCapturingStdout(url, m_options, &out), 0);
    EXPECT_EQ(out, "");
    // The log line carries the URL as given, line feed and all.
    EXPECT_EQ(log.Lines(),
              (Lines{L"ERROR!  The URL is invalid", L"Open url " + Url(1, 1, 1) + L"\r",
                     L"X-Injected: 1 fail:The URL is invalid"}));
    EXPECT_TRUE(Server().Requests().empty());
}

// The library refuses a URL over 8000000 bytes while the request is being set up; the request
// half made must be released (the address-sanitizer build reports a leak otherwise).
TEST_F(FetcherTest, OverlongUrlIsRefusedBeforeItIsSent) {
    const std::wstring url = Url(1, 1, 1) + L"&pad=" + std::wstring(8000000, L'a');
    CWinInetHttpFecher fetcher(m_options);
    EXPECT_EQ(fetcher.OpenUrl(url), 0);
    EXPECT_EQ(fetcher.LastFetchFailure().eKind, EFetchFailure::Request);
    EXPECT_TRUE(Server().Requests().empty());
}

TEST_F(FetcherTest, ConnectToSeamKeepsTheUrlsHost) {
    m_options.strConnectTo = "127.0.0.1:" + std::to_string(Server().Port());
    const std::wstring url =
        L"http://tile2.orvelle.test:8080" + Utf8ToWide(CTileServer::TilePath(0, 3, 4, 5));
    CWinInetHttpFecher fetcher(m_options);
    ASSERT_EQ(fetcher.OpenUrl(url), 1);
    ASSERT_EQ(fetcher.SaveToFile(m_folder.Wide("t.png")), 1);
    EXPECT_EQ(ReadFile(m_folder.Path() / "t.png"), CTileServer::TilePng(3, 4, 5));
    const auto requests = Server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].host, "tile2.orvelle.test:8080");
    EXPECT_EQ(requests[0].path, CTileServer::TilePath(0, 3, 4, 5));
}

TEST_F(FetcherTest, ProxyNamedByTheEnvironmentCarriesTheRequest) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(Server().Port());
    ::setenv("http_proxy", proxy.c_str(), 1);
    const std::string path = CTileServer::TilePath(1, 1, 2, 3);
    CWinInetHttpFecher fetcher(m_options);
    // The tile server is no proxy: it answers the absolute request target with 404.
    EXPECT_EQ(fetcher.OpenUrl(L"http://tiles.orvelle.test" + Utf8ToWide(path)), 0);
    ClearProxyEnvironment();

    const auto requests = Server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "http://tiles.orvelle.test" + path);
    EXPECT_EQ(requests[0].host, "tiles.orvelle.test");
}

TEST_F(FetcherTest, FetchersOfOneThreadShareItsConnectionUnlessReuseIsOff) {
    for (bool reuse : {false, true}) {
        m_options.bConnectionReuse = reuse;
        Server().ClearRequests();
        for (int i = 0; i < 3; ++i) {
            CWinInetHttpFecher fetcher(m_options);
            ASSERT_EQ(fetcher.OpenUrl(Url(i, 0, 5)), 1);
            ASSERT_EQ(fetcher.SaveToFile(m_folder.Wide("t.png")), 1);
        }
        std::set<int> ports;
        for (const CTileRequest& request : Server().Requests()) {
            ports.insert(request.remotePort);
        }
        EXPECT_EQ(ports.size(), reuse ? 1u : 3u) << "reuse " << reuse;
    }
}

TEST(FetcherAbortTest, AbortEndsTheTransferInFlightAndEveryLaterOne) {
    ClearProxyEnvironment();
    CTileServer server;
    server.SetFault(1, 1, 1, ETileFault::Stall);
    ASSERT_TRUE(server.Start());
    CTempFolder folder;

    const auto pAbort = std::make_shared<CHttpAbort>();
    CFetchOutcome outcomes[2];
    int nAfter = -1;
    std::thread worker([&] {
        const auto pFetcher = MakeTileFetcher(CHttpOptions(), pAbort);
        outcomes[0] = pFetcher->FetchToFile(WideToUtf8(TileUrl(server, 1, 1, 1, 1)),
                                            folder.Path() / "stalled.png");
        outcomes[1] = pFetcher->FetchToFile(WideToUtf8(TileUrl(server, 1, 2, 2, 2)),
                                            folder.Path() / "later.png");
        // A session that does not obey the switch goes on as before on the same thread.
        CWinInetHttpFecher other;
        nAfter = other.OpenUrl(TileUrl(server, 1, 2, 2, 2));
    });
    while (server.Requests().empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pAbort->Raise();
    worker.join();

    EXPECT_NE(outcomes[0].failure.eKind, EFetchFailure::None);     // the stalled one
    EXPECT_EQ(outcomes[1].failure.eKind, EFetchFailure::Request);  // refused before it went out
    EXPECT_EQ(outcomes[0].strReason, "The transfer was aborted");
    EXPECT_EQ(outcomes[1].strReason, "The transfer was aborted");
    EXPECT_EQ(nAfter, 1);
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_TRUE(EntriesOf(folder.Path()).empty());
}

TEST(FetcherAbortTest, AbortRaisedBeforeTheFirstRequestStillApplies) {
    ClearProxyEnvironment();
    CTileServer server;
    ASSERT_TRUE(server.Start());
    CTempFolder folder;

    const auto pAbort = std::make_shared<CHttpAbort>();
    pAbort->Raise();
    CFetchOutcome outcome;
    std::thread worker([&] {
        const auto pFetcher = MakeTileFetcher(CHttpOptions(), pAbort);
        outcome =
            pFetcher->FetchToFile(WideToUtf8(TileUrl(server, 1, 1, 1, 1)), folder.Path() / "t.png");
    });
    worker.join();

    EXPECT_EQ(outcome.strReason, "The transfer was aborted");
    EXPECT_TRUE(server.Requests().empty());
}
