/*
 * Uses steady_clock for the tick, system_clock for Unix seconds, and localtime_r, which writes
 * into the caller's tm instead of shared storage.
 */
#include "platform/Clock.h"

#include <chrono>

uint64_t GetTickCount64() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t CurrentUnixTime() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool ToLocalCalendarTime(int64_t tUnix, std::tm& out) {
    // A negative moment is refused before conversion, even though time_t could hold it.
    if (tUnix < 0) {
        return false;
    }
    const std::time_t t = static_cast<std::time_t>(tUnix);
    return localtime_r(&t, &out) != nullptr;
}
