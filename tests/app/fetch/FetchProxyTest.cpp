// orvelle-fetch through a proxy: named by --proxy, by the settings file or by the environment,
// for http (absolute-form requests) and https (CONNECT tunnels), no_proxy passing it by, and a
// proxy that wants credentials. A small forwarding proxy (test_proxy.py) and the local tile
// server on loopback; the proxy logs the first line of every request it was sent.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FetchProcess.h"
#include "tests/common/TestCertificates.h"
#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

namespace {

namespace fs = std::filesystem;
using test_files::ReadFile;
using test_files::WriteFile;

// The city's level 7: four tiles.
const std::vector<std::string> kFourTiles = {
    "--west", "116.2",       "--north", "40.1",        "--east", "116.6",     "--south",
    "39.8",   "--min-level", "7",       "--max-level", "7",      "--retries", "0"};

// The forwarding proxy as a child process, ended with the object.
class CTestProxy {
public:
    CTestProxy(const fs::path& folder, bool bRequireCredentials) : m_log(folder / "proxy.log") {
        std::vector<std::string> args = {ORVELLE_TEST_PROXY_SCRIPT, "--port-file",
                                         (folder / "proxy.port").string(), "--log", m_log.string()};
        if (bRequireCredentials) {
            args.push_back("--require-credentials");
        }
        m_pProcess = std::make_unique<CFetchProcess>(folder, args, "python3");
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
        while (!fs::exists(folder / "proxy.port") && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_strPort = ReadFile(folder / "proxy.port");
    }

    bool Started() const { return !m_strPort.empty(); }
    std::string Url() const { return "http://127.0.0.1:" + m_strPort; }

    // The request lines the proxy was sent, sorted.
    std::vector<std::string> Requests() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(m_log));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    void ClearRequests() const { WriteFile(m_log, ""); }

private:
    fs::path m_log;
    std::unique_ptr<CFetchProcess> m_pProcess;
    std::string m_strPort;
};

// The proxy variables of the machine running the tests are set aside for the test's own.
class CProxyEnvironment {
public:
    CProxyEnvironment() { Clear(); }
    ~CProxyEnvironment() { Clear(); }
    static void Clear() {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            ::unsetenv(name);
        }
    }
};

class FetchProxyTest : public test_files::CTempWorkingDirTest {
protected:
    void SetUp() override {
        m_server.SetThreadCount(16);
        ASSERT_TRUE(m_server.Start());
    }

    std::string Template(const std::string& scheme, int port) const {
        return scheme + "://127.0.0.1:" + std::to_string(port) + "/xyz/{z}/{x}/{y}.png";
    }

    // The four tiles' request lines as the proxy sees them for an http tile server.
    std::vector<std::string> AbsoluteRequests() const {
        std::vector<std::string> lines;
        for (const char* tile : {"842/387", "842/388", "843/387", "843/388"}) {
            lines.push_back("GET http://127.0.0.1:" + std::to_string(m_server.Port()) + "/xyz/10/" +
                            tile + ".png");
        }
        return lines;
    }

    CProxyEnvironment m_environment;
    CTileServer m_server;
};

TEST_F(FetchProxyTest, EveryWayOfNamingTheProxySendsTheRequestsThroughIt) {
    CTestProxy proxy(m_dir, false);
    ASSERT_TRUE(proxy.Started());
    WriteFile(m_dir / "proxy.ini", "[TileHosts]\nProxy=" + proxy.Url() + "\n");
    const std::vector<std::string> tiles =
        Join(kFourTiles, {"--url-template", Template("http", m_server.Port())});
    static const struct {
        const char* name;
        std::vector<std::string> args;
        const char* variable;
    } kCases[] = {
        {"--proxy", {"--proxy", "<proxy>"}, nullptr},
        {"Proxy= of the settings file", {"--settings", "proxy.ini"}, nullptr},
        {"http_proxy", {}, "http_proxy"},
        {"--proxy ahead of a dead one in the environment", {"--proxy", "<proxy>"}, "dead"},
    };
    for (const auto& c : kCases) {
        CProxyEnvironment::Clear();
        if (c.variable != nullptr) {
            const bool bDead = std::string(c.variable) == "dead";
            ::setenv("http_proxy", bDead ? "http://127.0.0.1:9" : proxy.Url().c_str(), 1);
        }
        std::vector<std::string> args = c.args;
        std::replace(args.begin(), args.end(), std::string("<proxy>"), proxy.Url());
        proxy.ClearRequests();
        m_server.ClearRequests();
        fs::remove_all(m_dir / "maps");
        const CFetchRunResult result = RunFetch(m_dir, Join(Join(tiles, args), {"-o", "maps"}));
        EXPECT_EQ(result.nExitCode, 0) << c.name << ": " << result.strErr;
        EXPECT_EQ(proxy.Requests(), AbsoluteRequests()) << c.name;
        EXPECT_EQ(m_server.Requests().size(), 4u) << c.name;
    }

    // no_proxy passes the proxy by for the hosts it names, whoever named the proxy.
    for (const bool bOption : {false, true}) {
        CProxyEnvironment::Clear();
        if (!bOption) {
            ::setenv("http_proxy", proxy.Url().c_str(), 1);
        }
        ::setenv("no_proxy", "127.0.0.1", 1);
        proxy.ClearRequests();
        m_server.ClearRequests();
        fs::remove_all(m_dir / "direct");
        const std::vector<std::string> args =
            bOption ? std::vector<std::string>{"--proxy", proxy.Url()} : std::vector<std::string>{};
        const CFetchRunResult direct = RunFetch(m_dir, Join(Join(tiles, args), {"-o", "direct"}));
        EXPECT_EQ(direct.nExitCode, 0) << bOption << ": " << direct.strErr;
        EXPECT_TRUE(proxy.Requests().empty()) << bOption;
        EXPECT_EQ(m_server.Requests().size(), 4u) << bOption;
    }
}

TEST_F(FetchProxyTest, HttpsGoesThroughATunnelOfTheProxy) {
    const test_tls::CServerFiles files = test_tls::MakeLoopbackServerFiles(m_dir);
    CTileServer tlsServer(files.certFile.string(), files.keyFile.string());
    ASSERT_TRUE(tlsServer.Start());
    CTestProxy proxy(m_dir, false);
    ASSERT_TRUE(proxy.Started());
    WriteFile(m_dir / "tls.ini", "[TileHosts]\nCAFile=" + files.caFile.string() + "\n");
    ::setenv("https_proxy", proxy.Url().c_str(), 1);
    const CFetchRunResult result = RunFetch(
        m_dir, Join(kFourTiles, {"--url-template", Template("https", tlsServer.Port()),
                                 "--settings", "tls.ini", "-o", "maps", "--workers", "1"}));
    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_EQ(tlsServer.Requests().size(), 4u);
    const std::vector<std::string> requests = proxy.Requests();
    ASSERT_FALSE(requests.empty());
    for (const std::string& line : requests) {
        EXPECT_EQ(line, "CONNECT 127.0.0.1:" + std::to_string(tlsServer.Port()));
    }
}

TEST_F(FetchProxyTest, AProxyThatWantsCredentialsIsNamedInTheFailures) {
    CTestProxy proxy(m_dir, true);
    ASSERT_TRUE(proxy.Started());
    const test_tls::CServerFiles files = test_tls::MakeLoopbackServerFiles(m_dir);
    CTileServer tlsServer(files.certFile.string(), files.keyFile.string());
    ASSERT_TRUE(tlsServer.Start());
    WriteFile(m_dir / "tls.ini", "[TileHosts]\nCAFile=" + files.caFile.string() + "\n");
    static const struct {
        const char* scheme;
        const char* reason;  // how the failed list names it
    } kCases[] = {
        {"http", "\tstatus 407: the proxy wants credentials"},
        {"https", "\tproxy status 407: the proxy wants credentials"},
    };
    for (const auto& c : kCases) {
        const int port = std::string(c.scheme) == "http" ? m_server.Port() : tlsServer.Port();
        const CFetchRunResult result = RunFetch(
            m_dir, Join(kFourTiles, {"--url-template", Template(c.scheme, port), "--settings",
                                     "tls.ini", "--proxy", proxy.Url(), "-o", c.scheme}));
        EXPECT_EQ(result.nExitCode, 1) << c.scheme << ": " << result.strErr;
        const std::string list = ReadFile(m_dir / c.scheme / "failed-tiles.tsv");
        size_t nNamed = 0;
        for (size_t at = list.find(c.reason); at != std::string::npos;
             at = list.find(c.reason, at + 1)) {
            ++nNamed;
        }
        EXPECT_EQ(nNamed, 4u) << c.scheme << ": " << list;
        EXPECT_NE(result.strErr.find("The proxy wants credentials"), std::string::npos)
            << c.scheme << ": " << result.strErr;
    }
    EXPECT_TRUE(m_server.Requests().empty());
    EXPECT_TRUE(tlsServer.Requests().empty());
}

// Credentials given and still answered 407 were refused: asking for them again would mislead.
TEST_F(FetchProxyTest, A407ToAProxyWithCredentialsSaysTheyWereRefused) {
    CTestProxy proxy(m_dir, true);
    ASSERT_TRUE(proxy.Started());
    const std::string withCredentials = "http://ann:s3cret@" + proxy.Url().substr(7);
    static const struct {
        const char* name;
        bool bOption;
    } kCases[] = {{"--proxy", true}, {"http_proxy", false}};
    for (const auto& c : kCases) {
        CProxyEnvironment::Clear();
        std::vector<std::string> args =
            Join(kFourTiles, {"--url-template", Template("http", m_server.Port()), "-o", c.name});
        if (c.bOption) {
            args = Join(args, {"--proxy", withCredentials});
        } else {
            ::setenv("http_proxy", withCredentials.c_str(), 1);
        }
        const CFetchRunResult result = RunFetch(m_dir, args);
        EXPECT_EQ(result.nExitCode, 1) << c.name << ": " << result.strErr;
        EXPECT_NE(result.strErr.find("The proxy refused the credentials of its address"),
                  std::string::npos)
            << c.name << ": " << result.strErr;
        EXPECT_EQ(result.strErr.find("wants credentials"), std::string::npos)
            << c.name << ": " << result.strErr;
        EXPECT_EQ(result.strErr.find("s3cret"), std::string::npos) << c.name;
    }
    EXPECT_TRUE(m_server.Requests().empty());
}

// The environment's proxy is checked as --proxy is, before any request: one the program cannot
// use would fail every tile and quote its whole address in the list and every log.
TEST_F(FetchProxyTest, AnUnusableProxyOfTheEnvironmentIsRefusedNamingTheVariable) {
    for (const char* variable :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        CProxyEnvironment::Clear();
        ::setenv(variable, "socks9://ann:s3cret@127.0.0.1:1", 1);
        const CFetchRunResult result =
            RunFetch(m_dir, Join(kFourTiles, {"--url-template", Template("http", m_server.Port()),
                                              "-o", "maps", "--json"}));
        EXPECT_EQ(result.nExitCode, 2) << variable << ": " << result.strErr;
        EXPECT_NE(result.strErr.find(std::string("The environment's ") + variable +
                                     " \"socks9://ann:***@127.0.0.1:1\" refused: it takes "
                                     "http://host:port or https://host:port"),
                  std::string::npos)
            << variable << ": " << result.strErr;
        EXPECT_NE(result.strOut.find("\"exit_code\":2"), std::string::npos) << result.strOut;
        EXPECT_EQ((result.strErr + result.strOut).find("s3cret"), std::string::npos) << variable;
    }
    // A proxy named by the line or the file is used instead, and no_proxy=* passes every host by.
    CProxyEnvironment::Clear();
    ::setenv("http_proxy", "socks9://127.0.0.1:1", 1);
    ::setenv("no_proxy", "*", 1);
    const CFetchRunResult passed = RunFetch(
        m_dir,
        Join(kFourTiles, {"--url-template", Template("http", m_server.Port()), "-o", "maps"}));
    EXPECT_EQ(passed.nExitCode, 0) << passed.strErr;
    // Without a scheme libcurl reads http://: no mistake.
    CProxyEnvironment::Clear();
    CTestProxy proxy(m_dir, false);
    ASSERT_TRUE(proxy.Started());
    ::setenv("http_proxy", proxy.Url().substr(7).c_str(), 1);
    fs::remove_all(m_dir / "maps");
    const CFetchRunResult bare = RunFetch(
        m_dir,
        Join(kFourTiles, {"--url-template", Template("http", m_server.Port()), "-o", "maps"}));
    EXPECT_EQ(bare.nExitCode, 0) << bare.strErr;
    EXPECT_EQ(proxy.Requests(), AbsoluteRequests());
}

// No refusal shows a proxy's password or a template's own query values, wherever they were given.
TEST_F(FetchProxyTest, RefusalsNeverShowAPasswordOrATemplatesKey) {
    WriteFile(m_dir / "proxy.ini", "[TileHosts]\nProxy=socks5://ann:s3cret@127.0.0.1:1\n");
    WriteFile(m_dir / "template.ini",
              "[TileHosts]\nEnglish_Server1=http://127.0.0.1:1/{z}/{x}/{nope}.png?key=s3cret\n");
    static const struct {
        const char* name;
        std::vector<std::string> args;
        const char* shown;
    } kCases[] = {
        {"--proxy", {"--proxy", "socks5://ann:s3cret@127.0.0.1:1"}, "socks5://ann:***@127.0.0.1:1"},
        {"--proxy with a path", {"--proxy", "http://ann:s3cret@127.0.0.1:1/x"}, "ann:***@"},
        {"Proxy=", {"--settings", "proxy.ini"}, "Proxy \"socks5://ann:***@127.0.0.1:1\" refused"},
        {"--url-template",
         {"--url-template", "http://127.0.0.1:1/{z}/{x}/{nope}.png?key=s3cret"},
         "{nope}.png?key=***"},
        {"a template of the file",
         {"--settings", "template.ini", "--language", "en"},
         "English_Server1 \"http://127.0.0.1:1/{z}/{x}/{nope}.png?key=***\" refused"},
    };
    for (const auto& c : kCases) {
        const CFetchRunResult result =
            RunFetch(m_dir, Join(Join(kFourTiles, c.args), {"-o", "maps", "--json"}));
        EXPECT_EQ(result.nExitCode, 2) << c.name << ": " << result.strErr;
        EXPECT_NE(result.strErr.find(c.shown), std::string::npos)
            << c.name << ": " << result.strErr;
        EXPECT_EQ((result.strErr + result.strOut).find("s3cret"), std::string::npos)
            << c.name << ": " << result.strErr << result.strOut;
    }
    EXPECT_FALSE(fs::exists(m_dir / "maps"));
}

TEST_F(FetchProxyTest, AMalformedProxyIsRefusedBeforeAnyRequest) {
    static const struct {
        const char* proxy;
        const char* message;
    } kCases[] = {
        {"127.0.0.1:3128",
         "--proxy: \"127.0.0.1:3128\" refused: it takes http://host:port or https://host:port"},
        {"http://proxy:99999",
         "--proxy: \"http://proxy:99999\" refused: the port must be a number from 1 to 65535"},
        {"http://proxy:3128/x", "refused: a proxy address has no path"},
    };
    for (const auto& c : kCases) {
        const CFetchRunResult result =
            RunFetch(m_dir, Join(kFourTiles, {"--url-template", Template("http", m_server.Port()),
                                              "--proxy", c.proxy, "-o", "maps"}));
        EXPECT_EQ(result.nExitCode, 2) << c.proxy;
        EXPECT_NE(result.strErr.find(c.message), std::string::npos)
            << c.proxy << ": " << result.strErr;
    }
    EXPECT_FALSE(fs::exists(m_dir / "maps"));
    EXPECT_TRUE(m_server.Requests().empty());
}

}  // namespace
