// Which proxy addresses the settings file and --proxy take: a refused one never reaches libcurl,
// which would read a path, a scheme it knows or a stray '@' in ways of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <string_view>

#include "http/HttpOptions.h"

namespace {

TEST(ProxyAddress, TakesAHostWithPortAndCredentialsAndNamesWhyOthersAreRefused) {
    static const struct {
        const char* name;
        std::string proxy;
        std::string reason;
    } kCases[] = {
        {"host and port", "http://127.0.0.1:3128", ""},
        {"name without port", "http://proxy.example.net", ""},
        {"https proxy, trailing slash", "https://proxy.example.net:8443/", ""},
        {"credentials", "http://user:p%40ss@proxy:8080", ""},
        {"an '@' in the password", "http://user:p@ss@proxy:8080",
         "an '@' in the user name or password is written %40"},
        {"IPv6 literal", "http://[::1]:3128", ""},
        {"upper-case scheme", "HTTP://proxy:3128", ""},
        {"no scheme", "proxy:3128", "it takes http://host:port or https://host:port"},
        {"socks", "socks5://proxy:1080", "it takes http://host:port or https://host:port"},
        {"a path", "http://proxy:3128/pac", "a proxy address has no path"},
        {"a query", "http://proxy:3128?x=1", "a proxy address has no path"},
        {"port 0", "http://proxy:0", "the port must be a number from 1 to 65535"},
        {"port too large", "http://proxy:65536", "the port must be a number from 1 to 65535"},
        {"no host", "http://:3128", "the host name is missing"},
        {"no host after credentials", "http://user:pw@", "the host name is missing"},
        {"nothing before '@'", "http://@proxy:3128", "the user name is missing before '@'"},
        {"underscore in the host", "http://my_proxy:3128",
         "not a host name (letters, digits, '-' and '.') or an IP address"},
        {"line feed", "http://proxy:3128\r\nX: y", "control characters are not allowed"},
        {"space", "http://proxy :3128", "spaces are not allowed"},
    };
    for (const auto& c : kCases) {
        const CStatus status = ProxyRefusal(c.proxy);
        EXPECT_EQ(status.Ok(), std::string_view(c.reason).empty()) << c.name;
        EXPECT_EQ(status.Reason(), c.reason) << c.name;
    }
}

// The environment's values go through the same rule, except that libcurl reads one without a
// scheme as http://, so such a value is no mistake there.
TEST(ProxyAddress, EnvironmentValuesFollowTheSameRuleWithHttpAsTheDefaultScheme) {
    static const struct {
        const char* proxy;
        const char* reason;
    } kCases[] = {
        {"proxy:3128", ""},
        {"user:pw@proxy:3128", ""},
        {"http://proxy:3128", ""},
        {"socks5://user:pw@proxy:1080", "it takes http://host:port or https://host:port"},
        {"proxy:99999", "the port must be a number from 1 to 65535"},
        {"http://proxy:3128/pac", "a proxy address has no path"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(EnvironmentProxyRefusal(c.proxy).Reason(), c.reason) << c.proxy;
    }
}

TEST(ProxyAddress, A407SaysCredentialsWereRefusedOnlyWhenTheAddressGaveSome) {
    static const struct {
        const char* proxy;
        std::string_view reason;
    } kCases[] = {
        {"http://proxy:3128", kProxyWantsCredentials},
        {"", kProxyWantsCredentials},
        {"http://user:pw@proxy:3128", kProxyRefusedCredentials},
        {"user:pw@proxy:3128", kProxyRefusedCredentials},
        {"https://token@proxy", kProxyRefusedCredentials},
        {"http://proxy:3128/@x", kProxyWantsCredentials},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(ProxyCredentialsReason(c.proxy), c.reason) << c.proxy;
    }
}

// The variables a run checks and the one a request of each scheme goes through.
TEST(ProxyAddress, TheEnvironmentsProxiesAreReadAsLibcurlReadsThem) {
    const char* const kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                  "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    for (const char* szName : kNames) {
        ::unsetenv(szName);
    }
    EXPECT_TRUE(EnvironmentProxies().empty());
    EXPECT_EQ(EnvironmentProxy("http"), "");
    ::setenv("HTTP_PROXY", "http://upper:1", 1);
    ::setenv("ALL_PROXY", "http://all:1", 1);
    ::setenv("https_proxy", "http://secure:1", 1);
    const std::vector<CProxyVariable> variables = EnvironmentProxies();
    ASSERT_EQ(variables.size(), 3u);
    EXPECT_EQ(variables[0].strName, "HTTP_PROXY");
    EXPECT_EQ(variables[1].strName, "https_proxy");
    EXPECT_EQ(variables[2].strName, "ALL_PROXY");
    EXPECT_EQ(variables[2].strValue, "http://all:1");
    EXPECT_EQ(EnvironmentProxy("http"), "http://all:1");  // never HTTP_PROXY
    EXPECT_EQ(EnvironmentProxy("https"), "http://secure:1");
    ::setenv("no_proxy", "*", 1);
    EXPECT_TRUE(EnvironmentProxies().empty());
    EXPECT_EQ(EnvironmentProxy("https"), "");
    for (const char* szName : kNames) {
        ::unsetenv(szName);
    }
}

}  // namespace
