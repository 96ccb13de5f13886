// What a session sends and follows: URLs it refuses before anything goes out, and redirects,
// taken one hop at a time by the transfer thread, whose own heads and bodies never reach the
// sink: the sink sees the final response once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "HttpTestSupport.h"
#include "http/HttpClient.h"
#include "http/HttpSession.h"
#include "tests/common/TestNetwork.h"
#include "tools/TileServer.h"

using ::testing::IsEmpty;

namespace {

constexpr const char* kRedirectBody = "<html><body>The tile moved</body></html>";

class HttpFetch : public ::testing::Test {
protected:
    void SetUp() override {
        test_net::ClearProxyEnvironment();
        KeepConnectionsOpen(m_server);
        ASSERT_TRUE(m_server.Start());
        // Every redirect carries a body of its own, which must be dropped.
        m_server.SetRedirectBody(kRedirectBody);
    }

    CHttpEnd Fetch(const std::string& url, CRecordingSink& sink) {
        CHttpSession session(SessionOptions(*m_pClient), nullptr, m_pClient);
        return session.Fetch(url, sink);
    }

    std::string Url(int x, int y, int z, int form = 1) const {
        return m_server.BaseUrl() + CTileServer::TilePath(form, x, y, z);
    }

    CTileServer m_server;
    // Destroyed before the server: its connections close, and the server stops without waiting
    // for them to idle out.
    std::shared_ptr<CHttpClient> m_pClient = std::make_shared<CHttpClient>("", 0);
};

TEST_F(HttpFetch, UrlsOfOtherSchemesAndInvalidOnesSendNothing) {
    static const struct {
        const char* url;
        CHttpEnd::EState eState;
        const char* failure;
    } kCases[] = {
        {"ftp://127.0.0.1/t.png", CHttpEnd::EState::OtherScheme, ""},
        {"file:///etc/hostname", CHttpEnd::EState::OtherScheme, ""},
        {"no scheme at all", CHttpEnd::EState::Failed, "The URL is invalid"},
        {"1http://127.0.0.1/", CHttpEnd::EState::Failed, "The URL is invalid"},
    };
    for (const auto& c : kCases) {
        CRecordingSink sink;
        const CHttpEnd end = Fetch(c.url, sink);
        EXPECT_EQ(end.eState, c.eState) << c.url;
        EXPECT_EQ(end.strFailure, c.failure) << c.url;
        EXPECT_TRUE(sink.Untouched()) << c.url;
    }
    // A line break would add a header to the request.
    CRecordingSink sink;
    const CHttpEnd end = Fetch(Url(1, 1, 1) + "\r\nX-Injected: 1", sink);
    EXPECT_EQ(end.strFailure, "The URL is invalid");
    EXPECT_TRUE(sink.Untouched());
    EXPECT_TRUE(m_server.Requests().empty());
}

// The same URL answers with a redirect to itself the given number of times, then with the
// tile: ten hops are followed, the eleventh is refused. Every hop goes over the first
// connection, the redirects' bodies having been read to their ends.
TEST_F(HttpFetch, RedirectChainsAreFollowedToTheirEndUpToTenHops) {
    for (const int nHops : {1, 5, 10, 11}) {
        const bool bFollowed = nHops <= 10;
        m_server.ClearRequests();
        m_server.SetFaultTimes(nHops, 2, 3, ETileFault::RedirectLoop, nHops);
        CRecordingSink sink;
        const CHttpEnd end = Fetch(Url(nHops, 2, 3), sink);

        const auto requests = m_server.Requests();
        EXPECT_EQ(requests.size(), static_cast<size_t>(bFollowed ? nHops + 1 : nHops)) << nHops;
        for (const CTileRequest& request : requests) {
            EXPECT_EQ(request.path, CTileServer::TilePath(1, nHops, 2, 3)) << nHops;
        }
        EXPECT_EQ(ConnectionsSeen(m_server).size(), 1u) << nHops;
        EXPECT_THAT(sink.Breaches(), IsEmpty()) << nHops;
        if (bFollowed) {
            EXPECT_EQ(end.eState, CHttpEnd::EState::Done) << nHops;
            EXPECT_EQ(end.strFailure, "") << nHops;
            EXPECT_TRUE(end.bResponded) << nHops;
            EXPECT_EQ(sink.Responses(), 1) << nHops;
            EXPECT_EQ(sink.Response().nStatus, 200) << nHops;
            EXPECT_EQ(sink.Response().strContentType, "image/png") << nHops;
            EXPECT_EQ(sink.Body(), CTileServer::TilePng(nHops, 2, 3)) << nHops;
            EXPECT_EQ(sink.Ends(), std::vector<bool>{true}) << nHops;
        } else {
            EXPECT_EQ(end.eState, CHttpEnd::EState::Failed) << nHops;
            EXPECT_EQ(end.strFailure, "Maximum (10) redirects followed") << nHops;
            EXPECT_FALSE(end.bResponded) << nHops;
            EXPECT_TRUE(sink.Untouched()) << nHops;
        }
    }
}

// Regression: any 3xx carrying a Location was followed, so a 304 gave the next hop's answer.
// A status that is not followed is the final response, its body (here the redirect body the
// server adds to all but a 304) the sink's.
TEST_F(HttpFetch, OnlyRedirectStatusesAreFollowedAnyOther3xxIsFinal) {
    static const struct {
        int status;
        bool bFollowed;
    } kCases[] = {
        {300, false}, {301, true},  {302, true}, {303, true}, {304, false},
        {305, false}, {306, false}, {307, true}, {308, true}, {399, false},
    };
    for (const auto& c : kCases) {
        m_server.SetFault(5, 6, 7, ETileFault::Redirect);
        m_server.SetRedirectStatus(c.status);
        m_server.ClearRequests();
        CRecordingSink sink;
        const CHttpEnd end = Fetch(Url(5, 6, 7, 0), sink);

        EXPECT_EQ(end.eState, CHttpEnd::EState::Done) << c.status << ": " << end.strFailure;
        EXPECT_TRUE(end.bResponded) << c.status;
        EXPECT_EQ(sink.Responses(), 1) << c.status;
        EXPECT_EQ(sink.Ends(), std::vector<bool>{true}) << c.status;
        EXPECT_THAT(sink.Breaches(), IsEmpty()) << c.status;
        const auto requests = m_server.Requests();
        if (c.bFollowed) {
            EXPECT_EQ(sink.Response().nStatus, 200) << c.status;
            EXPECT_EQ(sink.Body(), CTileServer::TilePng(5, 6, 7)) << c.status;
            ASSERT_EQ(requests.size(), 2u) << c.status;
            EXPECT_EQ(requests[1].path, "/moved" + CTileServer::TilePath(1, 5, 6, 7)) << c.status;
        } else {
            EXPECT_EQ(sink.Response().nStatus, c.status);
            EXPECT_EQ(sink.Body(), c.status == 304 ? "" : kRedirectBody) << c.status;
            EXPECT_EQ(requests.size(), 1u) << c.status;
        }
    }
}

// A hop is read as a user's URL is: only http and https, and no user name, which would reach
// the next server.
TEST_F(HttpFetch, AHopToAnotherSchemeOrNamingAUserIsRefusedBeforeItGoes) {
    const std::string hostAndPort = m_server.BaseUrl().substr(7);
    const struct {
        const char* name;
        ETileFault fault;
        std::string base;
        std::string failure;
    } kCases[] = {
        {"file", ETileFault::RedirectToFile, "",
         "Protocol \"file\" not supported or disabled in libcurl"},
        {"ftp", ETileFault::RedirectToOtherServer, "ftp://" + hostAndPort,
         "Protocol \"ftp\" not supported or disabled in libcurl"},
        {"user", ETileFault::RedirectToOtherServer, "http://someone@" + hostAndPort,
         "The redirect's Location is not a usable URL: a user name is not allowed"},
    };
    for (const auto& c : kCases) {
        m_server.ClearRequests();
        m_server.SetDefaultFault(c.fault);
        m_server.SetRedirectBase(c.base);
        CRecordingSink sink;
        const CHttpEnd end = Fetch(Url(1, 1, 1), sink);

        EXPECT_EQ(end.eState, CHttpEnd::EState::Failed) << c.name;
        EXPECT_EQ(end.strFailure, c.failure) << c.name;
        EXPECT_FALSE(end.bResponded) << c.name;
        EXPECT_TRUE(sink.Untouched()) << c.name;
        EXPECT_EQ(m_server.Requests().size(), 1u) << c.name;
    }
}

}  // namespace
