// The one reading of URLs and their parts for everything that sends requests or checks what a
// user wrote: tile hosts, URL templates, --connect-to and redirect targets. Text is UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Result.h"

// An absolute http(s) URL cut into its parts; the host keeps the brackets of an IPv6 literal.
struct CUrl {
    std::string strScheme;  // in lower case: "http" or "https"
    std::string strHost;
    uint16_t nPort = 0;    // 0 when the URL names none
    std::string strPath;   // from the first '/' up to the query; may be empty
    std::string strQuery;  // after '?', without it; empty when there is none
};

// Whether the text holds a C0 control, DEL or a C1 control: none may reach a request line, where
// it could forge headers.
bool HasControlCharacter(std::string_view text);

// Why the text cannot stand in a URL when it holds a control character (C0, DEL or C1) or a
// space (also no-break and ideographic ones), in a few words; fine when it holds neither.
CStatus ControlOrSpaceReason(std::string_view text);

// The scheme in front of "://" in lower case; empty when the text has none.
std::string UrlScheme(std::string_view url);

// Whether requests may go to this scheme: http and https only.
bool IsFetchableScheme(std::string_view scheme);

// Why host[:port] (no scheme, user or path) is not one a request may name; fine when it is. A
// host is a name of letters, digits, '-' and '.', a dotted IPv4 address or a [v6] literal; a
// port is a number from 1 to 65535.
CStatus AuthorityReason(std::string_view authority);

// The URL read as an absolute http(s) URL; the reason when it is not one (a control
// character, another scheme, a user name, a bad host or port).
CResult<CUrl> ParseUrl(std::string_view url);
