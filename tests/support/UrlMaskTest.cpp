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
