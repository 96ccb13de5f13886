// https through a shared client with certificates made here: the test authority's server is
// trusted only by a client given its CA file, a certificate must name the URL's host, and
// redirects cross between http and https under the same trust.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "HttpTestSupport.h"
#include "http/HttpClient.h"
#include "http/HttpException.h"
#include "http/HttpSession.h"
#include "tests/common/TestCertificates.h"
#include "tests/common/TestFiles.h"
#include "tests/common/TestNetwork.h"
#include "tools/TileServer.h"

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// The library's words for a certificate whose issuer is not trusted, appended after the client's
// own kCertificateNotVerified prefix in ExpectRefused.
constexpr const char* kIssuerUnknown =
    "SSL certificate problem: unable to get local issuer certificate";

// Each test gets a temporary folder, loopback certificate files made in it and a TLS tile server
// started with them. Members are destroyed in reverse order, so the server goes before the folder.
class HttpTls : public ::testing::Test {
protected:
    void SetUp() override {
        // Proxy settings from the environment are cleared so that requests reach the loopback
        // server directly.
        test_net::ClearProxyEnvironment();
        m_files = test_tls::MakeLoopbackServerFiles(m_folder.Path());
        m_pServer = StartServer(m_files.certFile, m_files.keyFile);
    }

    static std::unique_ptr<CTileServer> StartServer(const fs::path& cert, const fs::path& key) {
        auto pServer = std::make_unique<CTileServer>(cert.string(), key.string());
        // The check is EXPECT rather than ASSERT because a gtest ASSERT cannot be used in a
        // function that returns a value. A server that fails to start is recorded and the test
        // goes on.
        EXPECT_TRUE(pServer->Start());
        return pServer;
    }

    // A fresh session without an abort for every fetch. The client is shared, so what it keeps
    // between fetches can carry over.
    static CHttpEnd Fetch(const std::shared_ptr<CHttpClient>& pClient, const CHttpOptions& options,
                          const std::string& url, CRecordingSink& sink) {
        CHttpSession session(options, nullptr, pClient);
        return session.Fetch(url, sink);
    }

    // The failure begins with the client's words, and the library's (detail) follow.
    static void ExpectRefused(const CHttpEnd& end, const CRecordingSink& sink,
                              const std::string& detail, const std::string& name) {
        EXPECT_EQ(end.eState, CHttpEnd::EState::Failed) << name;
        EXPECT_THAT(end.strFailure, StartsWith(kCertificateNotVerified)) << name;
        EXPECT_EQ(end.strFailure, kCertificateNotVerified + detail) << name;
        // A refusal happens before any head, so the sink must have had no call at all, not even
        // OnEnd.
        EXPECT_FALSE(end.bResponded) << name;
        EXPECT_TRUE(sink.Untouched()) << name;
    }

    static void ExpectTile(const CHttpEnd& end, const CRecordingSink& sink, int x, int y, int z,
                           const std::string& name) {
        EXPECT_EQ(end.eState, CHttpEnd::EState::Done) << name << ": " << end.strFailure;
        EXPECT_EQ(sink.Response().nStatus, 200) << name;
        EXPECT_EQ(sink.Body(), CTileServer::TilePng(x, y, z)) << name;
        // Exactly one OnEnd, reporting the whole body.
        EXPECT_EQ(sink.Ends(), std::vector<bool>{true}) << name;
        EXPECT_THAT(sink.Breaches(), IsEmpty()) << name;
    }

    test_files::CTempFolder m_folder{"orvelle-http"};
    test_tls::CServerFiles m_files;
    std::unique_ptr<CTileServer> m_pServer;
};

// Nothing goes out over a connection whose server was not verified.
TEST_F(HttpTls, TheTestAuthoritysServerIsTrustedOnlyByAClientWithItsCaFile) {
    const std::string url = TileUrlOf(*m_pServer, 1, 2, 3);
    {
        const auto pClient = std::make_shared<CHttpClient>("", 0);
        CRecordingSink sink;
        ExpectRefused(Fetch(pClient, SessionOptions(*pClient), url, sink), sink, kIssuerUnknown,
                      "system only");
        // The handshake failed, so the server recorded no request.
        EXPECT_TRUE(m_pServer->Requests().empty());
    }
    const auto pClient = std::make_shared<CHttpClient>(m_files.caFile.string(), 0);
    CRecordingSink sink;
    ExpectTile(Fetch(pClient, SessionOptions(*pClient), url, sink), sink, 1, 2, 3, "CA file");
    EXPECT_EQ(m_pServer->Requests().size(), 1u);
}

// All requests go to the same server through --connect-to; only the URL's host name differs.
// The accepted one goes first, so a verified connection is there to be wrongly reused.
TEST_F(HttpTls, TheCertificateMustNameTheUrlsHost) {
    test_tls::CTestAuthority authority("bench authority");
    const fs::path caFile = m_folder.Path() / "bench-ca.pem";
    authority.WriteCertificate(caFile);
    authority.IssueServerCertificate("DNS:tiles.bench.test", m_folder.Path() / "named.pem",
                                     m_folder.Path() / "named-key.pem");
    const auto pServer =
        StartServer(m_folder.Path() / "named.pem", m_folder.Path() / "named-key.pem");
    const std::string port = std::to_string(pServer->Port());
    const auto pClient = std::make_shared<CHttpClient>(caFile.string(), 0);
    CHttpOptions options = SessionOptions(*pClient);
    options.strConnectTo = "127.0.0.1:" + port;
    static const struct {
        const char* host;
        bool bAccepted;
    } kCases[] = {
        {"tiles.bench.test", true},
        {"maps.bench.test", false},
        {"127.0.0.1", false},
    };
    for (const auto& c : kCases) {
        const std::string url =
            "https://" + std::string(c.host) + ":" + port + CTileServer::TilePath(1, 4, 5, 6);
        CRecordingSink sink;
        const CHttpEnd end = Fetch(pClient, options, url, sink);
        if (c.bAccepted) {
            ExpectTile(end, sink, 4, 5, 6, c.host);
        } else {
            ExpectRefused(end, sink,
                          "SSL: no alternative certificate subject name matches target host "
                          "name '" +
                              std::string(c.host) + "'",
                          c.host);
        }
    }
    const auto requests = pServer->Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Only the accepted case reached the server, and its Host header carries the name and port
    // from the URL.
    EXPECT_EQ(requests[0].host, "tiles.bench.test:" + port);
}

// A client carries the requests of one trust: libcurl tells neither connections nor TLS
// sessions apart by the CA file.
TEST_F(HttpTls, ASessionMustTrustWhatItsClientTrusts) {
    const auto pTrusting = std::make_shared<CHttpClient>(m_files.caFile.string(), 0);
    const auto pPlain = std::make_shared<CHttpClient>("", 0);
    CHttpOptions withCa;
    withCa.strCaFile = m_files.caFile.string();
    // A session is refused when its CA file differs from its client's in either direction, or when
    // it has no client. Only the matching pair is accepted.
    EXPECT_THROW(CHttpSession(CHttpOptions(), nullptr, pTrusting), CHttpException);
    EXPECT_THROW(CHttpSession(withCa, nullptr, pPlain), CHttpException);
    EXPECT_THROW(CHttpSession(withCa, nullptr, nullptr), CHttpException);
    EXPECT_NO_THROW(CHttpSession(withCa, nullptr, pTrusting));
}

// Each server redirects to the other, adding "/moved" and a 1 in the path's first place. The
// redirected request is served as the tile, so each fetch makes one request on each server.
TEST_F(HttpTls, RedirectsCrossBetweenHttpAndHttps) {
    CTileServer plain;
    ASSERT_TRUE(plain.Start());
    plain.SetDefaultFault(ETileFault::RedirectToOtherServer);
    plain.SetRedirectBase(m_pServer->BaseUrl());
    m_pServer->SetDefaultFault(ETileFault::RedirectToOtherServer);
    m_pServer->SetRedirectBase(plain.BaseUrl());
    // One client with the CA file serves both the http and the https hops.
    const auto pClient = std::make_shared<CHttpClient>(m_files.caFile.string(), 0);

    CRecordingSink up;
    ExpectTile(Fetch(pClient, SessionOptions(*pClient),
                     plain.BaseUrl() + CTileServer::TilePath(0, 7, 8, 9), up),
               up, 7, 8, 9, "http to https");
    CRecordingSink down;
    ExpectTile(Fetch(pClient, SessionOptions(*pClient),
                     m_pServer->BaseUrl() + CTileServer::TilePath(0, 10, 11, 12), down),
               down, 10, 11, 12, "https to http");

    const auto tlsRequests = m_pServer->Requests();
    ASSERT_EQ(tlsRequests.size(), 2u);
    // The first fetch reaches the TLS server only through the redirect, under the moved path. The
    // second fetch starts there, so its own path comes second. The http server's list mirrors
    // this.
    EXPECT_EQ(tlsRequests[0].path, "/moved" + CTileServer::TilePath(1, 7, 8, 9));
    EXPECT_EQ(tlsRequests[1].path, CTileServer::TilePath(0, 10, 11, 12));
    const auto plainRequests = plain.Requests();
    ASSERT_EQ(plainRequests.size(), 2u);
    EXPECT_EQ(plainRequests[0].path, CTileServer::TilePath(0, 7, 8, 9));
    EXPECT_EQ(plainRequests[1].path, "/moved" + CTileServer::TilePath(1, 10, 11, 12));
}

TEST_F(HttpTls, AHopToAnHttpsServerTheClientDoesNotTrustFails) {
    CTileServer plain;
    ASSERT_TRUE(plain.Start());
    plain.SetDefaultFault(ETileFault::RedirectToOtherServer);
    plain.SetRedirectBase(m_pServer->BaseUrl());
    // Without the CA file the redirect's TLS handshake fails: the http server saw the first
    // request, the TLS server none, and the sink nothing.
    const auto pClient = std::make_shared<CHttpClient>("", 0);

    CRecordingSink sink;
    const CHttpEnd end = Fetch(pClient, SessionOptions(*pClient),
                               plain.BaseUrl() + CTileServer::TilePath(0, 7, 8, 9), sink);
    ExpectRefused(end, sink, kIssuerUnknown, "redirected");
    EXPECT_EQ(plain.Requests().size(), 1u);
    EXPECT_TRUE(m_pServer->Requests().empty());
}

}  // namespace
