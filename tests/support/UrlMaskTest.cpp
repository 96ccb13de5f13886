// Query values a template writes itself are masked; what it fills in per tile stays readable.
#include <gtest/gtest.h>

#include "support/UrlMask.h"

TEST(UrlMask, MasksTheTemplatesOwnQueryValues) {
    static const struct {
        const char* url;
        const char* urlTemplate;
        const char* shown;
    } kCases[] = {
        {"https://h/3/1/2.png?key=abc", "https://h/{z}/{x}/{y}.png?key=abc",
         "https://h/3/1/2.png?key=***"},
        {"https://h/t?x=1&key=abc&y=2&lang=en&z=3", "https://h/t?x={x}&key=abc&y={y}&lang=en&z={z}",
         "https://h/t?x=1&key=***&y=2&lang=***&z=3"},
        {"https://h/t?token123&x=1", "https://h/t?token123&x={x}", "https://h/t?***&x=1"},
        {"https://h/t?key=&x=1", "https://h/t?key=&x={x}", "https://h/t?key=***&x=1"},
        {"https://h/t?v=a1&x=1#top", "https://h/t?v=a{x}&x={x}#top", "https://h/t?v=a1&x=1#top"},
        {"https://h/t?key=abc#key=abc", "https://h/t?key=abc#key=abc",
         "https://h/t?key=***#key=abc"},
        // The built-in hosts' paths carry no query: nothing to mask.
        {"http://h/vt/lyrs=m@196000000&x=1&y=2&z=3&s=Galileo",
         "http://h/vt/lyrs=m@196000000&x={x}&y={y}&z={z}&s=Galileo",
         "http://h/vt/lyrs=m@196000000&x=1&y=2&z=3&s=Galileo"},
        {"https://h/t?", "https://h/t?", "https://h/t?"},
        // Without the template, every value.
        {"https://h/t?x=1&key=abc&bare", "", "https://h/t?x=***&key=***&***"},
        {"https://h/t/1/2", "", "https://h/t/1/2"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(MaskQueryValues(c.url, c.urlTemplate), c.shown) << c.url;
    }
}

// Credentials are masked wherever a URL the user wrote is shown: a proxy of any form, a
// template, or a library's message that quotes one.
TEST(UrlMask, MasksCredentialsAndKeysOfAnyUrl) {
    static const struct {
        const char* url;
        const char* urlTemplate;
        const char* shown;
    } kCases[] = {
        {"http://ann:s3cret@proxy:3128", "", "http://ann:***@proxy:3128"},
        {"http://ann:s3cret@proxy:3128/", "", "http://ann:***@proxy:3128/"},
        {"socks5h://ann:pa:ss@proxy", "", "socks5h://ann:***@proxy"},
        // A lone name in that place is a token as often as a name.
        {"https://tok3n@proxy:8080", "", "https://***@proxy:8080"},
        // An '@' the password should have written %40: everything before the last one.
        {"http://ann:p@ss@proxy:1", "", "http://ann:***@proxy:1"},
        // An environment's proxy may come without a scheme.
        {"ann:s3cret@proxy:3128", "", "ann:***@proxy:3128"},
        {"proxy:3128", "", "proxy:3128"},
        {"http://proxy:3128", "", "http://proxy:3128"},
        {"https://h/{z}/{x}/{y}.png?key=abc", "https://h/{z}/{x}/{y}.png?key=abc",
         "https://h/{z}/{x}/{y}.png?key=***"},
        {"https://u:p@h/t?key=abc&x={x}", "https://u:p@h/t?key=abc&x={x}",
         "https://u:***@h/t?key=***&x={x}"},
        // An '@' in the path is no credential.
        {"http://h/vt/lyrs=m@196000000", "", "http://h/vt/lyrs=m@196000000"},
        {"", "", ""},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(MaskUrl(c.url, c.urlTemplate), c.shown) << c.url;
    }
    EXPECT_EQ(MaskCredentials("Unsupported proxy scheme for 'socks9://ann:s3cret@proxy:1' and "
                              "\"http://bob:pw@other/\" tried"),
              "Unsupported proxy scheme for 'socks9://ann:***@proxy:1' and "
              "\"http://bob:***@other/\" tried");
    EXPECT_EQ(MaskCredentials("mail ann@example.net, no URL"), "mail ann@example.net, no URL");
}
