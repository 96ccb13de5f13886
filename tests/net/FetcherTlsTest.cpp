// The fetcher over https against the in-process tile server with certificates made here: a
// trusted server's tiles arrive byte-exact, and every certificate fault fails the tile with a
// reason that says so and writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "http/HttpOptions.h"
#include "net/WinInetHttpFecher.h"
#include "platform/Utf8.h"
#include "tests/common/TestCertificates.h"
#include "tools/TileServer.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::wstring>;

namespace {

class FetcherTls : public ::testing::Test {
protected:
    void SetUp() override {
        ClearProxyEnvironment();
        m_files = test_tls::MakeLoopbackServerFiles(m_folder.Path());
        m_pServer = StartServer(m_files.certFile, m_files.keyFile);
        m_trusting.strCaFile = m_files.caFile.string();
    }

    static std::unique_ptr<CTileServer> StartServer(const fs::path& cert, const fs::path& key) {
        auto pServer = std::make_unique<CTileServer>(cert.string(), key.string());
        EXPECT_TRUE(pServer->Start());
        return pServer;
    }

    static std::wstring Url(const CTileServer& server, int x, int y, int z) {
        return Utf8ToWide(server.BaseUrl() + CTileServer::TilePath(1, x, y, z));
    }

    // The failure lines a fetch writes to the log: the library's, then OpenUrl's.
    static Lines FailureLines(const std::wstring& url, const std::wstring& message) {
        return {L"ERROR!  " + message, L"Open url " + url + L" fail:" + message};
    }

    CTempFolder m_folder;
    test_tls::CServerFiles m_files;
    std::unique_ptr<CTileServer> m_pServer;
    CHttpOptions m_trusting;  // trusts the test authority
};

TEST_F(FetcherTls, TrustedAuthorityGivesTheTileByteExactWithTheUserAgentSet) {
    {
        CWinInetHttpFecher fetcher(m_trusting);
        ASSERT_EQ(fetcher.OpenUrl(Url(*m_pServer, 843, 388, 10)), 1);
        ASSERT_EQ(fetcher.SaveToFile(m_folder.Wide("a/388.png")), 1);
    }
    CHttpOptions named = m_trusting;
    named.strUserAgent = "TileMirror/2.0 (ops@example.net)";
    {
        CWinInetHttpFecher fetcher(named);
        ASSERT_EQ(fetcher.OpenUrl(Url(*m_pServer, 0, 0, 0)), 1);
        ASSERT_EQ(fetcher.SaveToFile(m_folder.Wide("b/0.png")), 1);
    }
    CHttpOptions injecting = m_trusting;
    injecting.strUserAgent = "bad\r\nX-Injected: 1";  // not sent: the program's name goes instead
    {
        CWinInetHttpFecher fetcher(injecting);
        ASSERT_EQ(fetcher.OpenUrl(Url(*m_pServer, 1, 1, 1)), 1);
    }

    EXPECT_EQ(ReadFile(m_folder.Path() / "a/388.png"), CTileServer::TilePng(843, 388, 10));
    EXPECT_EQ(ReadFile(m_folder.Path() / "b/0.png"), CTileServer::TilePng(0, 0, 0));
    const auto requests = m_pServer->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].userAgent, "net_tests");
    EXPECT_EQ(requests[1].userAgent, "TileMirror/2.0 (ops@example.net)");
    EXPECT_EQ(requests[2].userAgent, "net_tests");
}

// Sessions with their own options side by side, on one thread and on two, each with its
// connections kept: a connection verified against the private authority never carries a
// request of a session that does not trust it.
TEST_F(FetcherTls, SessionsWithDifferentOptionsKeepTheirOwnAgentAndTrust) {
    CHttpOptions first = m_trusting;
    first.strUserAgent = "First/1.0";
    CHttpOptions second;
    second.strUserAgent = "Second/2.0";
    const std::wstring url = Url(*m_pServer, 1, 2, 3);
    auto fetchTwice = [&](const CHttpOptions& options, std::wstring* pFailure) {
        int nOpened = 0;
        for (int i = 0; i < 2; ++i) {
            CWinInetHttpFecher fetcher(options);
            nOpened += fetcher.OpenUrl(url);
            *pFailure = fetcher.LastFailure();
        }
        return nOpened;
    };
    std::wstring failures[4];
    EXPECT_EQ(fetchTwice(first, &failures[0]), 2);
    EXPECT_EQ(fetchTwice(second, &failures[1]), 0);
    EXPECT_EQ(fetchTwice(first, &failures[0]), 2);
    int nOpenedOnOther[2] = {0, 0};
    std::thread other([&] {
        nOpenedOnOther[0] = fetchTwice(second, &failures[2]);
        nOpenedOnOther[1] = fetchTwice(first, &failures[3]);
    });
    other.join();

    EXPECT_EQ(failures[1], Utf8ToWide(kCertificateNotVerified) +
                               L"SSL certificate problem: unable to get local issuer certificate");
    EXPECT_EQ(failures[2], failures[1]);
    EXPECT_EQ(nOpenedOnOther[0], 0);
    EXPECT_EQ(nOpenedOnOther[1], 2);
    const auto requests = m_pServer->Requests();
    ASSERT_EQ(requests.size(), 6u) << "no request of the untrusting session went out";
    for (const CTileRequest& request : requests) {
        EXPECT_EQ(request.userAgent, "First/1.0");
    }
}

TEST_F(FetcherTls, CertificateThatCannotBeVerifiedFailsTheTileWithTheReasonAndNoFile) {
    test_tls::CTestAuthority otherAuthority("another authority");
    otherAuthority.IssueServerCertificate("IP:127.0.0.1", m_folder.Path() / "other.pem",
                                          m_folder.Path() / "other-key.pem");
    test_tls::CTestAuthority ownAuthority("own authority");
    ownAuthority.WriteCertificate(m_folder.Path() / "own-ca.pem");
    ownAuthority.IssueServerCertificate("DNS:tiles.example.net", m_folder.Path() / "named.pem",
                                        m_folder.Path() / "named-key.pem");
    ownAuthority.IssueServerCertificate("IP:127.0.0.1", m_folder.Path() / "expired.pem",
                                        m_folder.Path() / "expired-key.pem", -48, -24);
    static const struct {
        const char* name;
        const char* cert;
        const char* key;
        const wchar_t* detail;  // libcurl's words after the common start
    } kCases[] = {
        {"issuer not trusted", "other.pem", "other-key.pem",
         L"SSL certificate problem: unable to get local issuer certificate"},
        {"issued for another host name", "named.pem", "named-key.pem",
         L"SSL: no alternative certificate subject name matches target host name '127.0.0.1'"},
        {"expired", "expired.pem", "expired-key.pem",
         L"SSL certificate problem: certificate has expired"},
    };
    CHttpOptions options;
    options.strCaFile = (m_folder.Path() / "own-ca.pem").string();
    for (const auto& c : kCases) {
        auto pServer = StartServer(m_folder.Path() / c.cert, m_folder.Path() / c.key);
        const std::wstring url = Url(*pServer, 5, 6, 7);
        CLogCapture log;
        CWinInetHttpFecher fetcher(options);
        EXPECT_EQ(fetcher.OpenUrl(url), 0) << c.name;
        EXPECT_EQ(fetcher.SaveToFile(m_folder.Wide("t/6.png")), 0) << c.name;

        EXPECT_EQ(log.Lines(),
                  FailureLines(url, Utf8ToWide(kCertificateNotVerified) + std::wstring(c.detail)))
            << c.name;
        EXPECT_FALSE(fs::exists(m_folder.Path() / "t")) << c.name;
        EXPECT_EQ(pServer->Requests().size(), 0u) << c.name << ": no request may go out";
    }
}

TEST_F(FetcherTls, OnlyAFileHoldingACertificateCountsAsACaFile) {
    WriteFile(m_folder.Path() / "notes.pem", "not a certificate\n");
    EXPECT_TRUE(IsCertificateFile(m_files.caFile.string()));
    EXPECT_FALSE(IsCertificateFile((m_folder.Path() / "notes.pem").string()));
    EXPECT_FALSE(IsCertificateFile((m_folder.Path() / "missing.pem").string()));
    EXPECT_FALSE(IsCertificateFile(m_files.keyFile.string())) << "a key is no certificate";

    // A session given one anyway fails its https requests rather than trust less or more.
    CHttpOptions unreadable;
    unreadable.strCaFile = (m_folder.Path() / "missing.pem").string();
    CWinInetHttpFecher fetcher(unreadable);
    EXPECT_EQ(fetcher.OpenUrl(Url(*m_pServer, 1, 2, 3)), 0);
    EXPECT_EQ(fetcher.LastFetchFailure().eKind, EFetchFailure::Request);
    EXPECT_TRUE(m_pServer->Requests().empty());
}

// Workers fetch over TLS at the same time, half trusting the test authority and half not: the
// authorities are read once and shared between threads, yet each request keeps its own trust.
TEST_F(FetcherTls, ManyThreadsAtOnceEachKeepTheTrustOfTheirOwnSession) {
    constexpr int kThreads = 8;
    constexpr int kTilesPerThread = 12;
    std::vector<int> opened(kThreads, 0);
    std::vector<std::wstring> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const CHttpOptions options = t % 2 == 0 ? m_trusting : CHttpOptions();
            for (int i = 0; i < kTilesPerThread; ++i) {
                CWinInetHttpFecher fetcher(options);
                // Only opened: files written here while the server's threads close sockets
                // would reuse descriptor numbers that ThreadSanitizer cannot pair.
                if (fetcher.OpenUrl(Url(*m_pServer, t, i, 5)) == 1) {
                    ++opened[t];
                } else {
                    failures[t] = fetcher.LastFailure();
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    for (int t = 0; t < kThreads; ++t) {
        if (t % 2 == 0) {
            EXPECT_EQ(opened[t], kTilesPerThread) << "thread " << t << ": " << failures[t];
        } else {
            EXPECT_EQ(opened[t], 0) << "thread " << t;
            EXPECT_EQ(failures[t], Utf8ToWide(kCertificateNotVerified) +
                                       L"SSL certificate problem: unable to get local issuer "
                                       L"certificate");
        }
    }
    EXPECT_EQ(m_pServer->Requests().size(), size_t{kThreads / 2 * kTilesPerThread});
}

// The authorities of a CA file are kept once read; a file rewritten in place with another
// authority counts from the next connection on, and the one it replaced no longer does.
TEST_F(FetcherTls, ACaFileRewrittenInPlaceIsReadAgain) {
    test_tls::CTestAuthority other("a second authority with a longer name");
    other.IssueServerCertificate("IP:127.0.0.1", m_folder.Path() / "other.pem",
                                 m_folder.Path() / "other-key.pem");
    auto pOther = StartServer(m_folder.Path() / "other.pem", m_folder.Path() / "other-key.pem");
    CHttpOptions options;
    options.strCaFile = (m_folder.Path() / "trusted.pem").string();
    fs::copy_file(m_files.caFile, options.strCaFile);
    auto opens = [&](const CTileServer& server) {
        CWinInetHttpFecher fetcher(options);
        return fetcher.OpenUrl(Url(server, 1, 2, 3));
    };
    EXPECT_EQ(opens(*m_pServer), 1);
    EXPECT_EQ(opens(*pOther), 0);

    other.WriteCertificate(options.strCaFile);
    EXPECT_EQ(opens(*pOther), 1);
    int nOpenedOnNewConnection = -1;  // another thread: no connection of this one is reused
    std::thread([&] { nOpenedOnNewConnection = opens(*m_pServer); }).join();
    EXPECT_EQ(nOpenedOnNewConnection, 0);
}

}  // namespace
