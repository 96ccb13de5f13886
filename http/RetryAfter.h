// Reads a Retry-After header value: either a number of seconds or an HTTP date. Pure function
// of its text and the current time, so the date form is exercised without a clock.
#pragma once

#include <cstdint>
#include <string>

// Milliseconds to wait from nowUnixSeconds; 0 for a date already past; -1 when the value is
// neither form (empty, negative, garbage).
int64_t RetryAfterMs(const std::string& value, int64_t nowUnixSeconds);

// The same against the system's clock.
int64_t RetryAfterMsFromNow(const std::string& value);
