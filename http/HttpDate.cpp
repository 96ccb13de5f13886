/*
 * Formats Unix seconds as an HTTP date using fixed English names, so the text never depends on the
 * locale.
 */
#include "http/HttpDate.h"

#include <cstdio>
#include <ctime>

std::string HttpDate(int64_t nUnixSeconds) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t seconds = static_cast<std::time_t>(nUnixSeconds);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    // The 40-byte buffer holds the 29 characters of a four-digit year plus the terminator.
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday],
                  utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return text;
}
