// Which proxy addresses the settings file and --proxy take: a refused one never reaches libcurl,
// which would read a path, a scheme it knows or a stray '@' in ways of its own.
#include <gtest/gtest.h>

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

}  // namespace
