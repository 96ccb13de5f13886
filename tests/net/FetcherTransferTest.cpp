// How a fetch travels: redirect limits, refused URLs, the proxy and connect-to settings, the
// idle rule, aborts from another thread and the reuse of a thread's connections.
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

// Sets the idle limit for one test and puts the default back afterwards.
struct CIdleLimit {
    explicit CIdleLimit(uint32_t ms) { SetHttpIdleTimeoutMs(ms); }
    ~CIdleLimit() { SetHttpIdleTimeoutMs(30000); }
};

// OpenUrl on a fetcher of its own; the standard output it produced goes to *pOut.
int OpenCapturingStdout(const std::wstring& url, std::string* pOut) {
    CWinInetHttpFecher fetcher;
    ::testing::internal::CaptureStdout();
    const int result = fetcher.OpenUrl(url);
    *pOut = ::testing::internal::GetCapturedStdout();
    return result;
}

}  // namespace

TEST_F(FetcherTest, RedirectsAreBoundedAndStayOnHttp) {
    static const struct {
        ETileFault fault;
        size_t requests;
    } kCases[] = {
        {ETileFault::RedirectLoop, 11},  // the first answer and ten redirects followed
        {ETileFault::RedirectToFile, 1},
    };
    for (const auto& c : kCases) {
        Server().ClearRequests();
        Server().SetDefaultFault(c.fault);
        std::string out;
        EXPECT_EQ(OpenCapturingStdout(Url(1, 1, 1), &out), 0) << static_cast<int>(c.fault);
        EXPECT_EQ(out.rfind("ERROR!  ", 0), 0u) << out;
        EXPECT_EQ(Server().Requests().size(), c.requests) << static_cast<int>(c.fault);
    }
}

TEST_F(FetcherTest, UrlsOfOtherSchemesAreNotOpened) {
    for (const wchar_t* url :
         {L"ftp://127.0.0.1/t.png", L"gopher://127.0.0.1/1", L"file:///etc/hostname"}) {
        CLogCapture log;
        CWinInetHttpFecher fetcher;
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
    EXPECT_EQ(OpenCapturingStdout(url, &out), 0);
    EXPECT_EQ(out, "ERROR!  The URL is invalid\n");
    // The log line carries the URL as given, line feed and all.
    EXPECT_EQ(log.Lines(), (Lines{L"Open url " + Url(1, 1, 1) + L"\r",
                                  L"X-Injected: 1 fail:The URL is invalid"}));
    EXPECT_TRUE(Server().Requests().empty());
}

// The library refuses a URL over 8000000 bytes while the request is being set up; the request
// half made must be released (the address-sanitizer build reports a leak otherwise).
TEST_F(FetcherTest, OverlongUrlIsRefusedBeforeItIsSent) {
    const std::wstring url = Url(1, 1, 1) + L"&pad=" + std::wstring(8000000, L'a');
    CWinInetHttpFecher fetcher;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(fetcher.OpenUrl(url), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("ERROR!  ", 0), 0u);
    EXPECT_TRUE(Server().Requests().empty());
}

TEST_F(FetcherTest, ConnectToSeamKeepsTheUrlsHost) {
    SetHttpConnectTo("127.0.0.1:" + std::to_string(Server().Port()));
    const std::wstring url =
        L"http://tile2.orvelle.test:8080" + Utf8ToWide(CTileServer::TilePath(0, 3, 4, 5));
    CWinInetHttpFecher fetcher;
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
    CWinInetHttpFecher fetcher;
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
        SetHttpConnectionReuse(reuse);
        Server().ClearRequests();
        for (int i = 0; i < 3; ++i) {
            CWinInetHttpFecher fetcher;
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

TEST(FetcherIdleTest, StalledBodyFailsOnceNothingArrivesForTheIdleLimit) {
    ClearProxyEnvironment();
    CTileServer server;
    server.SetDefaultFault(ETileFault::Stall);
    ASSERT_TRUE(server.Start());
    CTempFolder folder;

    CWinInetHttpFecher fetcher;
    ASSERT_EQ(fetcher.OpenUrl(TileUrl(server, 1, 1, 2, 3)), 1);  // headers and 100 bytes came
    // Only now: on a loaded machine the head alone may take longer than the short limit.
    CIdleLimit limit(1000);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(fetcher.SaveToFile(folder.Wide("t.png")), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "ERROR!  The operation timed out: no data received for 1000 ms\n");
    EXPECT_TRUE(EntriesOf(folder.Path()).empty());
}

TEST(FetcherIdleTest, SilentServerFailsTheOpenAfterTheIdleLimit) {
    ClearProxyEnvironment();
    CTileServer server;
    server.SetDelayMs(600000);  // ended by Stop
    ASSERT_TRUE(server.Start());
    CIdleLimit limit(1000);

    CLogCapture log;
    const std::wstring url = TileUrl(server, 1, 1, 2, 3);
    std::string out;
    EXPECT_EQ(OpenCapturingStdout(url, &out), 0);
    EXPECT_EQ(log.Lines(), Lines{L"Open url " + url +
                                 L" fail:The operation timed out: no data received for 1000 ms"});
}

TEST(FetcherIdleTest, SlowBodyLongerThanTheIdleLimitArrivesWhole) {
    ClearProxyEnvironment();
    CTileServer server;
    server.SetDefaultFault(ETileFault::SlowBody);
    server.SetSlowBodyPace(3000, 400);  // six pieces: the body takes longer than the limit
    ASSERT_TRUE(server.Start());
    CTempFolder folder;

    CWinInetHttpFecher fetcher;
    ASSERT_EQ(fetcher.OpenUrl(TileUrl(server, 1, 7, 8, 9)), 1);
    CIdleLimit limit(2000);  // once the head is in, as above
    ASSERT_EQ(fetcher.SaveToFile(folder.Wide("t.png")), 1);
    EXPECT_EQ(ReadFile(folder.Path() / "t.png"), CTileServer::TilePng(7, 8, 9));
}

TEST(FetcherAbortTest, AbortEndsTheTransferInFlightAndLaterOnesUntilReset) {
    ClearProxyEnvironment();
    CTileServer server;
    server.SetFault(1, 1, 1, ETileFault::Stall);
    ASSERT_TRUE(server.Start());

    std::promise<uint32_t> threadId;
    std::promise<void> stalled;
    int results[3] = {-1, -1, -1};
    std::thread worker([&] {
        threadId.set_value(GetCurrentThreadId());
        CWinInetHttpFecher fetcher;
        EXPECT_EQ(fetcher.OpenUrl(TileUrl(server, 1, 1, 1, 1)), 1);
        stalled.set_value();
        std::vector<uint8_t> body;
        results[0] = fetcher.ReadToBuffer(body);
        results[1] = fetcher.OpenUrl(TileUrl(server, 1, 2, 2, 2));
        ResetHttpAbort();
        results[2] = fetcher.OpenUrl(TileUrl(server, 1, 2, 2, 2));
    });
    const uint32_t id = threadId.get_future().get();
    stalled.get_future().wait();
    ::testing::internal::CaptureStdout();
    AbortHttpTransfers(id);
    worker.join();
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(results[0], 0);  // the stalled body
    EXPECT_EQ(results[1], 0);  // refused before it went out
    EXPECT_EQ(results[2], 1);  // after ResetHttpAbort
    EXPECT_NE(out.find("ERROR!  The transfer was aborted\n"), std::string::npos) << out;
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(FetcherAbortTest, AbortBeforeTheThreadsFirstRequestStillApplies) {
    ClearProxyEnvironment();
    CTileServer server;
    ASSERT_TRUE(server.Start());

    std::promise<uint32_t> threadId;
    std::promise<void> aborted;
    int results[2] = {-1, -1};
    std::thread worker([&] {
        threadId.set_value(GetCurrentThreadId());
        aborted.get_future().wait();
        CWinInetHttpFecher fetcher;
        results[0] = fetcher.OpenUrl(TileUrl(server, 1, 1, 1, 1));
        ResetHttpAbort();
        results[1] = fetcher.OpenUrl(TileUrl(server, 1, 1, 1, 1));
    });
    ::testing::internal::CaptureStdout();
    AbortHttpTransfers(threadId.get_future().get());
    aborted.set_value();
    worker.join();
    ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(server.Requests().size(), 1u);
}
