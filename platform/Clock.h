// Time services: a monotonic millisecond tick, the wall clock and local calendar time.
#pragma once

#include <cstdint>
#include <ctime>

// Milliseconds since an arbitrary fixed point (steady clock); never goes backwards.
uint64_t GetTickCount64();

// Seconds since 1970-01-01 00:00 UTC.
int64_t CurrentUnixTime();

// Breaks tUnix down into local time (time zone and daylight saving of the process).
// False for a negative moment or one the C library cannot represent; out is then unspecified.
bool ToLocalCalendarTime(int64_t tUnix, std::tm& out);
