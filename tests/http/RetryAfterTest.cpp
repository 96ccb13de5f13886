#include <gtest/gtest.h>

#include "http/RetryAfter.h"

namespace {

TEST(RetryAfter, SecondsAndDatesTable) {
    const int64_t kNow = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    static const struct {
        const char* value;
        int64_t nMs;
    } kCases[] = {
        {"0", 0},
        {"120", 120000},
        {"Sun, 06 Nov 1994 08:49:47 GMT", 10000},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 0},
        {"Sat, 05 Nov 1994 08:49:37 GMT", 0},  // already past
        {"", -1},
        {"-5", -1},
        {"12s", -1},
        {"soon", -1},
        {"Sun, 06 Nov 1994 08:49:47", -1},                       // no zone
        {"99999999999999999999999", (int64_t{1} << 40) * 1000},  // capped, no overflow
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(RetryAfterMs(c.value, kNow), c.nMs) << c.value;
    }
}

}  // namespace
