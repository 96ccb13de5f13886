/*
 * Checks the conversions between wide strings and UTF-8 in both directions, and that each invalid
 * code point or broken byte sequence turns into U+FFFD instead of being dropped or passed through.
 */
#include "platform/Utf8.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    std::wstring wide;
    std::string utf8;
};

TEST(Utf8, EncodesEachCodePointAndReplacesInvalidOnes) {
    const Case cases[] = {
        {"empty", L"", ""},
        {"ascii", L"tile-12.png", "tile-12.png"},
        {"two bytes", L"\u00e9", "\xc3\xa9"},
        {"three bytes", L"\u4e2d\u6587", "\xe4\xb8\xad\xe6\x96\x87"},
        {"four bytes", std::wstring(1, static_cast<wchar_t>(0x1F5FA)), "\xf0\x9f\x97\xba"},
        {"lone surrogate", std::wstring(1, static_cast<wchar_t>(0xD800)), "\xef\xbf\xbd"},
        {"above U+10FFFF", std::wstring(1, static_cast<wchar_t>(0x110000)), "\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8) << c.name;
    }
}

TEST(Utf8, DecodesValidTextAndReplacesEachBrokenSequence) {
    EXPECT_EQ(Utf8ToWide("\xe4\xb8\xad/a"), L"\u4e2d/a");
    // Each byte of a broken sequence becomes its own U+FFFD, as the counts of the three cases
    // below show: two bytes give two replacements and three bytes give three.
    EXPECT_EQ(Utf8ToWide("a\xe4\xb8"), L"a\ufffd\ufffd");          // cut short
    EXPECT_EQ(Utf8ToWide("\xc0\xaf"), L"\ufffd\ufffd");            // overlong '/'
    EXPECT_EQ(Utf8ToWide("\xed\xa0\x80"), L"\ufffd\ufffd\ufffd");  // encoded surrogate
}

}  // namespace
