// Dates as HTTP writes them (RFC 9110 IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"), for the
// If-Modified-Since of a conditional request.
#pragma once

#include <cstdint>
#include <string>

// The date of these seconds since 1970 (UTC), in English whatever the process's locale is.
std::string HttpDate(int64_t nUnixSeconds);
