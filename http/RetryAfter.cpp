/*
 * Turns a Retry-After value into milliseconds. A leading digit selects the delay-seconds form, and
 * anything else the HTTP-date form, which is measured from a given now.
 */
#include "http/RetryAfter.h"

#include <charconv>
#include <ctime>

namespace {

constexpr int64_t kMaxSeconds = int64_t{1} << 40;  // keeps the millisecond product in range

int64_t DelaySeconds(const std::string& value) {
    int64_t seconds = 0;
    const char* const end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, seconds);
    // All digits but too many for int64: capped like any huge delay rather than refused, e.g.
    // "99999999999999999999" gives 2^40 seconds.
    if (ec == std::errc::result_out_of_range && ptr == end) {
        return kMaxSeconds;
    }
    // Trailing text is refused: "120s" or "1.5" gives -1.
    if (ec != std::errc() || ptr != end || seconds < 0) {
        return -1;
    }
    return seconds < kMaxSeconds ? seconds : kMaxSeconds;
}

// "Sun, 06 Nov 1994 08:49:37 GMT", the only date form a server may send today.
int64_t DateSeconds(const std::string& value) {
    std::tm parts{};
    const char* const end = strptime(value.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
    // The whole text must match the format; timegm reads the parts as UTC, matching the GMT
    // suffix.
    if (end == nullptr || *end != '\0') {
        return -1;
    }
    return static_cast<int64_t>(timegm(&parts));
}

}  // namespace

int64_t RetryAfterMs(const std::string& value, int64_t nowUnixSeconds) {
    if (value.empty()) {
        return -1;
    }
    // Only a leading digit picks the seconds form, so " 120" or "-5" go to the date parser and
    // come back -1.
    if (value[0] >= '0' && value[0] <= '9') {
        const int64_t seconds = DelaySeconds(value);
        return seconds < 0 ? -1 : seconds * 1000;
    }
    const int64_t when = DateSeconds(value);
    if (when < 0) {
        return -1;
    }
    // e.g. now 1000 and a date of 1030 give 30000 ms; a date at or before now gives 0.
    return when <= nowUnixSeconds ? 0 : (when - nowUnixSeconds) * 1000;
}

int64_t RetryAfterMsFromNow(const std::string& value) {
    return RetryAfterMs(value, static_cast<int64_t>(std::time(nullptr)));
}
