/*
 * Checks and splits http and https URLs. Control characters and spaces anywhere refuse the text,
 * and the scheme is lowercased and limited to http and https. The authority must be a host name,
 * IPv4 address or bracketed IPv6 literal, with an optional port from 1 to 65535 and no user part.
 * The rest is split into path and query, and any fragment is dropped. ParseUrl runs these checks
 * in that order and returns the first failing one's reason.
 */
#include "http/Url.h"

#include <algorithm>

namespace {

// 253 characters for a whole name and 63 for one label, counted after the optional final dot is
// removed.
constexpr size_t kMaxHostLength = 253;
constexpr size_t kMaxLabelLength = 63;

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// C1 controls and the no-break space are 0xC2 followed by 0x80-0x9F and 0xA0 in UTF-8.
bool IsC1Control(std::string_view text, size_t i) {
    // Reading past the end yields 0, which fails the range test, so a lone 0xC2 at the end is not
    // a control.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    return static_cast<unsigned char>(text[i]) == 0xC2 && next >= 0x80 && next < 0xA0;
}

bool IsWideSpace(std::string_view text, size_t i) {
    // The no-break space (0xC2 0xA0) and the ideographic space (0xE3 0x80 0x80); substr clips at
    // the end, so a truncated sequence never matches.
    return text.substr(i, 2) == "\xC2\xA0" || text.substr(i, 3) == "\xE3\x80\x80";
}

// A name of letters, digits and '-' in dot-separated parts (a final dot allowed), or a dotted
// IPv4 address (which has the same characters).
bool IsHostName(std::string_view host) {
    // The root's empty label written out: "tiles.example." is the same fully qualified name.
    if (host.size() > 1 && host.back() == '.') {
        host.remove_suffix(1);
    }
    if (host.empty() || host.size() > kMaxHostLength) {
        return false;
    }
    size_t nLabelStart = 0;
    // The loop runs to i == size so the last label is checked like the others; e.g. "a..b" fails
    // on its empty middle label, "-a.b" on the leading hyphen, and a lone "." keeps its dot and
    // fails as an empty label.
    for (size_t i = 0; i <= host.size(); ++i) {
        if (i < host.size() && host[i] != '.') {
            if (!IsAsciiLetter(host[i]) && !IsDigit(host[i]) && host[i] != '-') {
                return false;
            }
            continue;
        }
        const std::string_view label = host.substr(nLabelStart, i - nLabelStart);
        if (label.empty() || label.size() > kMaxLabelLength || label.front() == '-' ||
            label.back() == '-') {
            return false;
        }
        nLabelStart = i + 1;
    }
    return true;
}

// "[...]": hexadecimal groups separated by ':', at most one "::", an IPv4 tail allowed.
bool IsIpv6Literal(std::string_view host) {
    // Four characters is the shortest literal, "[::]".
    if (host.size() < 4 || host.front() != '[' || host.back() != ']') {
        return false;
    }
    const std::string_view inside = host.substr(1, host.size() - 2);
    size_t nColons = 0;
    for (char c : inside) {
        if (!IsHexDigit(c) && c != ':' && c != '.') {
            return false;
        }
        nColons += c == ':' ? 1 : 0;
    }
    const size_t nDouble = inside.find("::");
    const bool bOneDouble = nDouble == std::string_view::npos ||
                            inside.find("::", nDouble + 1) == std::string_view::npos;
    // e.g. "[::1]" has 2 colons and one "::", "[1:2:3:4:5:6:7:8]" has 7, and anything containing
    // ":::" is refused.
    return nColons >= 2 && nColons <= 7 && bOneDouble &&
           inside.find(":::") == std::string_view::npos;
}

// The port's number; 0 when the text is not one from 1 to 65535.
uint16_t PortNumber(std::string_view port) {
    // More than five digits is refused before the sum, so nValue never exceeds 99999 and cannot
    // overflow; "0" and "65536" also give 0.
    if (port.empty() || port.size() > 5) {
        return 0;
    }
    unsigned nValue = 0;
    for (char c : port) {
        if (!IsDigit(c)) {
            return 0;
        }
        nValue = nValue * 10 + static_cast<unsigned>(c - '0');
    }
    return nValue <= 65535 ? static_cast<uint16_t>(nValue) : 0;
}

// Cuts host[:port] at the port's colon (the one after a [v6] literal's bracket).
size_t PortColon(std::string_view authority) {
    // e.g. "[::1]:8080" gives 5, since that colon follows the bracket at 4; "[::1]" gives npos,
    // its last colon being inside; "host:80" gives 4.
    const size_t nBracketEnd = authority.rfind(']');
    const size_t nColon = authority.rfind(':');
    if (nColon != std::string_view::npos &&
        (nBracketEnd == std::string_view::npos || nColon > nBracketEnd)) {
        return nColon;
    }
    return std::string_view::npos;
}

}  // namespace

bool HasControlCharacter(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C0 controls (below 0x20), DEL, and the UTF-8 C1 range; other bytes above 0x7F pass, so
        // UTF-8 text is not refused here.
        if (c < 0x20 || c == 0x7F || IsC1Control(text, i)) {
            return true;
        }
    }
    return false;
}

CStatus ControlOrSpaceReason(std::string_view text) {
    // Control characters are checked first, so text with both reports them rather than the space.
    if (HasControlCharacter(text)) {
        return CStatus::Failure("control characters are not allowed");
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ' || IsWideSpace(text, i)) {
            return CStatus::Failure("spaces are not allowed");
        }
    }
    return COk{};
}

std::string UrlScheme(std::string_view url) {
    // The first "://" anywhere in the text ends the scheme; without one the scheme is empty, which
    // IsFetchableScheme refuses.
    const size_t nEnd = url.find("://");
    if (nEnd == std::string_view::npos) {
        return {};
    }
    std::string scheme(url.substr(0, nEnd));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return scheme;
}

bool IsFetchableScheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https";
}

CStatus AuthorityReason(std::string_view authority) {
    std::string_view host = authority;
    const size_t nColon = PortColon(authority);
    if (nColon != std::string_view::npos) {
        host = authority.substr(0, nColon);
    }
    if (host.empty()) {
        return CStatus::Failure("the host name is missing");
    }
    if (nColon != std::string_view::npos && PortNumber(authority.substr(nColon + 1)) == 0) {
        return CStatus::Failure("the port must be a number from 1 to 65535");
    }
    // A leading '[' commits to the IPv6 check; anything else, IPv4 included, goes through the
    // host-name rules.
    if (host.front() == '[' ? !IsIpv6Literal(host) : !IsHostName(host)) {
        return CStatus::Failure("not a host name (letters, digits, '-' and '.') or an IP address");
    }
    return COk{};
}

CResult<CUrl> ParseUrl(std::string_view url) {
    if (CStatus status = ControlOrSpaceReason(url); !status) {
        return CResult<CUrl>::Failure(status.Reason());
    }
    CUrl parsed;
    parsed.strScheme = UrlScheme(url);
    if (!IsFetchableScheme(parsed.strScheme)) {
        return CResult<CUrl>::Failure("only http:// and https:// are allowed");
    }
    // The scheme check passed, so "://" is present and this search finds it.
    std::string_view rest = url.substr(url.find("://") + 3);
    const size_t nAuthorityEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, nAuthorityEnd);
    // Checked on the whole authority before it is split, so any '@' refuses the URL.
    if (authority.find('@') != std::string_view::npos) {
        return CResult<CUrl>::Failure("a user name is not allowed");
    }
    if (CStatus status = AuthorityReason(authority); !status) {
        return CResult<CUrl>::Failure(status.Reason());
    }
    const size_t nColon = PortColon(authority);
    // The host keeps an IPv6 literal's brackets, its case and any final dot, as written.
    parsed.strHost = std::string(authority.substr(0, nColon));
    if (nColon != std::string_view::npos) {
        // AuthorityReason has already accepted this same port text, so this never gives 0 here.
        parsed.nPort = PortNumber(authority.substr(nColon + 1));
    }
    // When no '/', '?' or '#' follows, the authority is all of rest and nothing is left: the path
    // is empty and no query is taken.
    rest.remove_prefix(authority.size());
    rest = rest.substr(0, rest.find('#'));
    const size_t nQuery = rest.find('?');
    parsed.strPath = std::string(rest.substr(0, nQuery));
    if (nQuery != std::string_view::npos) {
        parsed.strQuery = std::string(rest.substr(nQuery + 1));
    }
    return parsed;
}
