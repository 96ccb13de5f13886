// The one reading of URLs that tile hosts, URL templates, --connect-to and redirects share.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "http/Url.h"

namespace {

TEST(Url, ControlCharactersOfEveryRangeAndSpacesAreNamed) {
    static const struct {
        const char* name;
        std::string text;
        std::string reason;
    } kCases[] = {
        {"plain", "http://h:1/a?b=c", ""},
        {"C0 line feed", "http://h/\n", "control characters are not allowed"},
        {"DEL", "http://h/\x7F", "control characters are not allowed"},
        {"C1 next line (U+0085)", "http://h/\xC2\x85", "control characters are not allowed"},
        {"C1 first (U+0080)", "http://h/\xC2\x80", "control characters are not allowed"},
        {"space", "http://h/a b", "spaces are not allowed"},
        {"no-break space", "http://h/a\xC2\xA0", "spaces are not allowed"},
        {"ideographic space", "http://h/\xE3\x80\x80", "spaces are not allowed"},
        {"letters past C1 are text", "http://h/\xC2\xA9\xC3\xA9", ""},
    };
    for (const auto& c : kCases) {
        const CStatus status = ControlOrSpaceReason(c.text);
        EXPECT_EQ(status.Ok(), std::string_view(c.reason).empty()) << c.name;
        EXPECT_EQ(status.Reason(), c.reason) << c.name;
    }
}

TEST(Url, ParsesHttpUrlsIntoTheirPartsAndNamesWhyOthersAreRefused) {
    static const struct {
        const char* name;
        std::string url;
        std::string reason;  // empty: parsed into the parts below
        std::string scheme{};
        std::string host{};
        uint16_t port = 0;
        std::string path{};
        std::string query{};
    } kCases[] = {
        {"host only", "http://tiles.example.net", "", "http", "tiles.example.net", 0, "", ""},
        {"scheme in upper case", "HTTPS://h:8443/a/b.png?k=v#top", "", "https", "h", 8443,
         "/a/b.png", "k=v"},
        {"IPv6 literal", "http://[::1]:27600/vt/x", "", "http", "[::1]", 27600, "/vt/x", ""},
        {"highest port", "http://h:65535/", "", "http", "h", 65535, "/", ""},
        {"port 0", "http://h:0/", "the port must be a number from 1 to 65535"},
        {"port too high", "http://h:65536/", "the port must be a number from 1 to 65535"},
        {"user info", "http://me:pw@h/", "a user name is not allowed"},
        {"other scheme", "ftp://h/", "only http:// and https:// are allowed"},
        {"no scheme", "h:80/", "only http:// and https:// are allowed"},
        {"no host", "http:///a", "the host name is missing"},
        {"bad host", "http://h_1/",
         "not a host name (letters, digits, '-' and '.') or an IP address"},
        {"bad IPv6", "http://[1::2::3]/",
         "not a host name (letters, digits, '-' and '.') or an IP address"},
        {"control character", "http://h/\r\nX: y", "control characters are not allowed"},
    };
    for (const auto& c : kCases) {
        const CResult<CUrl> url = ParseUrl(c.url);
        EXPECT_EQ(url.Reason(), c.reason) << c.name;
        if (!url) {
            continue;
        }
        EXPECT_EQ(url->strScheme, c.scheme) << c.name;
        EXPECT_EQ(url->strHost, c.host) << c.name;
        EXPECT_EQ(url->nPort, c.port) << c.name;
        EXPECT_EQ(url->strPath, c.path) << c.name;
        EXPECT_EQ(url->strQuery, c.query) << c.name;
    }
}

}  // namespace
