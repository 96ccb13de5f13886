// The one rule for extra request headers, and the list that replaces a line of the same name.
#include <gtest/gtest.h>

#include <string>

#include "http/HttpDate.h"
#include "http/HttpHeaderLines.h"

namespace {

// Each case either passes the rule (an empty refusal) or fails with a reason that contains the
// given words. Matching a part lets one phrase such as "is set by the program" cover Host in any
// letter case, Content-Length and Transfer-Encoding.
TEST(HttpHeaderLines, TheRuleRefusesWhatWouldChangeTheRequestsFraming) {
    // The control-character case is built with an explicit length of 8 because its NUL would
    // otherwise end the literal: "X-A: 1" is six characters, then the NUL, then "2".
    const struct {
        const char* name;
        std::string line;
        const char* refusal;  // empty: sent
    } cases[] = {
        {"a plain line", "Referer: https://maps.example.net/", ""},
        {"token punctuation in the name", "X-!#$%&'*+.^_`|~: 1", ""},
        {"an empty value", "X-Empty:", ""},
        {"a tab in the value", "X-Tab: a\tb", ""},
        {"Host", "Host: other.example", "Host is set by the program and cannot be given"},
        {"Host in another case", "hOST: other.example", "is set by the program"},
        {"Content-Length", "Content-Length: 0", "is set by the program"},
        {"Transfer-Encoding", "Transfer-Encoding: chunked", "is set by the program"},
        {"a line feed", "X-A: 1\nX-B: 2", "a header may not hold a line break (CR or LF)"},
        {"a carriage return", "X-A: 1\r", "a header may not hold a line break (CR or LF)"},
        {"a space in the name", "X A: 1", "a header name is a token"},
        {"a space before the colon", "X-A : 1", "a header name is a token"},
        {"an empty name", ": 1", "a header name is a token"},
        {"a name that is not ASCII", "X-\xc3\xa9: 1", "a header name is a token"},
        {"no colon", "X-A", "a header is written \"Name: value\""},
        {"a control character in the value",
         std::string("X-A: 1\0"
                     "2",
                     8),
         "control characters are not allowed in a header value"},
    };
    for (const auto& c : cases) {
        const CStatus refusal = HeaderLineRefusal(c.line);
        if (std::string(c.refusal).empty()) {
            EXPECT_TRUE(refusal) << c.name << ": " << refusal.Reason();
        } else {
            EXPECT_FALSE(refusal) << c.name;
            // A refusal passes when its reason holds the expected words anywhere, so the reason
            // may carry more text around them.
            EXPECT_NE(refusal.Reason().find(c.refusal), std::string::npos)
                << c.name << ": " << refusal.Reason();
        }
    }
}

// Add stores a line as "Name: value" with one space and the value trimmed, so "X-Key:abc" comes
// back as "X-Key: abc", and a refused line is not kept. Merge matches names without regard to
// case: "referer" takes the first place, held by "Referer", and the new name X-New goes to the
// end.
TEST(HttpHeaderLines, ALaterLineReplacesOneOfTheSameNameInItsPlace) {
    CHttpHeaderLines lines;
    EXPECT_TRUE(lines.Add("Referer:   https://a.example/  "));
    EXPECT_TRUE(lines.Add("X-Key:abc"));
    EXPECT_EQ(lines.Add("Host: b.example").Reason(),
              "Host is set by the program and cannot be given");
    CHttpHeaderLines later;
    later.Add("referer: https://b.example/");
    later.Add("X-New: 1");
    lines.Merge(later);
    EXPECT_EQ(lines.Lines(),
              (std::vector<std::string>{"referer: https://b.example/", "X-Key: abc", "X-New: 1"}));
}

// Parts between bars are trimmed and blank ones dropped, including the empty part inside "||" and
// the one after the last bar. An all-blank input gives no lines.
TEST(HttpHeaderLines, AListSplitsAtBarsAndLeavesBlankPartsOut) {
    EXPECT_EQ(SplitHeaderList(" Referer: https://a.example/ || X-Key: abc |"),
              (std::vector<std::string>{"Referer: https://a.example/", "X-Key: abc"}));
    EXPECT_TRUE(SplitHeaderList("  ").empty());
}

// Seconds since the epoch become a fixed English form ending in GMT, with the day padded to two
// digits and midnight written as 00:00:00.
TEST(HttpDate, DatesAreWrittenAsHttpDoesInAnyLocale) {
    EXPECT_EQ(HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(HttpDate(1704067200), "Mon, 01 Jan 2024 00:00:00 GMT");
}

}  // namespace
