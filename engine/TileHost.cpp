/*
 * Checks text a deployment gives as a tile host. It first rejects forbidden characters, then takes
 * an optional http or https scheme and an optional trailing slash, and refuses any path. Last, it
 * checks host[:port], where the host is a dotted name, a dotted IPv4 address or a bracketed IPv6
 * literal. Parse builds the base as the lower-case scheme, "://", then the authority as written,
 * and each rejection sets a short reason. Two of the checks are also exposed on their own, as
 * ControlOrSpaceReason and TileHostAuthorityReason.
 */
#include "engine/TileHost.h"

#include <string_view>

#include "support/StringUtil.h"

namespace {

// The usual DNS limits, for a whole name and for one dot-separated label.
constexpr size_t kMaxHostLength = 253;
constexpr size_t kMaxLabelLength = 63;

bool IsAsciiLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

bool IsHexDigit(wchar_t c) {
    return IsDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

// Characters that could change what a request line or a URL means are named first, so the
// reason points at what the user typed rather than at a later rule.
const wchar_t* ForbiddenCharacterReason(std::wstring_view text) {
    if (const wchar_t* reason = ControlOrSpaceReason(text)) {
        return reason;
    }
    // Text before an '@' would be read as user information in a URL, so the host would differ from
    // what it seems.
    if (text.find(L'@') != std::wstring_view::npos) {
        return L"a user name is not allowed";
    }
    if (text.find_first_of(L"?#") != std::wstring_view::npos) {
        return L"a query or fragment is not allowed";
    }
    return nullptr;
}

// A name of letters, digits and '-' in dot-separated parts, or a dotted IPv4 address (which
// has the same characters).
bool IsHostName(std::wstring_view host) {
    if (host.empty() || host.size() > kMaxHostLength) {
        return false;
    }
    size_t nLabelStart = 0;
    // The loop runs one past the end, so the end of the text closes the last label just as a dot
    // does. "a..b", ".a" and "a." each yield an empty label and fail, and "-a.b" fails on its
    // leading '-'.
    for (size_t i = 0; i <= host.size(); ++i) {
        if (i < host.size() && host[i] != L'.') {
            if (!IsAsciiLetter(host[i]) && !IsDigit(host[i]) && host[i] != L'-') {
                return false;
            }
            continue;
        }
        const std::wstring_view label = host.substr(nLabelStart, i - nLabelStart);
        if (label.empty() || label.size() > kMaxLabelLength || label.front() == L'-' ||
            label.back() == L'-') {
            return false;
        }
        nLabelStart = i + 1;
    }
    return true;
}

// "[...]": hexadecimal groups separated by ':', at most one "::", an IPv4 tail allowed.
bool IsIpv6Literal(std::wstring_view host) {
    // "[::]" is the shortest literal that can pass, at four characters.
    if (host.size() < 4 || host.front() != L'[' || host.back() != L']') {
        return false;
    }
    const std::wstring_view inside = host.substr(1, host.size() - 2);
    size_t nColons = 0;
    for (wchar_t c : inside) {
        if (!IsHexDigit(c) && c != L':' && c != L'.') {
            return false;
        }
        nColons += c == L':' ? 1 : 0;
    }
    const size_t nDouble = inside.find(L"::");
    const bool bOneDouble = nDouble == std::wstring_view::npos ||
                            inside.find(L"::", nDouble + 1) == std::wstring_view::npos;
    // Between 2 and 7 colons: "[::1]" has 2, and a full eight-group address has 7. bOneDouble is
    // false when a second "::" starts after the first one.
    return nColons >= 2 && nColons <= 7 && bOneDouble &&
           inside.find(L":::") == std::wstring_view::npos;
}

bool IsPort(std::wstring_view port) {
    // More than five digits are rejected before summing, so nValue stays below 100000. "0" and
    // "65536" then fail the range check.
    if (port.empty() || port.size() > 5) {
        return false;
    }
    unsigned nValue = 0;
    for (wchar_t c : port) {
        if (!IsDigit(c)) {
            return false;
        }
        nValue = nValue * 10 + static_cast<unsigned>(c - L'0');
    }
    return nValue >= 1 && nValue <= 65535;
}

// host[:port] without scheme or path; the reason when it is not one.
const wchar_t* AuthorityReason(std::wstring_view authority) {
    std::wstring_view host = authority;
    std::wstring_view port;
    bool bHasPort = false;
    const size_t nBracketEnd = authority.rfind(L']');
    // Only the last ':' after any ']' splits off a port. "[::1]:8080" gives host "[::1]" and port
    // "8080"; "[::1]" has no port, since its colons lie inside the brackets; "h:" gives an empty
    // port and fails.
    const size_t nColon = authority.rfind(L':');
    if (nColon != std::wstring_view::npos &&
        (nBracketEnd == std::wstring_view::npos || nColon > nBracketEnd)) {
        host = authority.substr(0, nColon);
        port = authority.substr(nColon + 1);
        bHasPort = true;
    }
    if (host.empty()) {
        return L"the host name is missing";
    }
    if (bHasPort && !IsPort(port)) {
        return L"the port must be a number from 1 to 65535";
    }
    // A leading '[' selects the IPv6 check; anything else must pass as a host name.
    if (host.front() == L'[' ? !IsIpv6Literal(host) : !IsHostName(host)) {
        return L"not a host name (letters, digits, '-' and '.') or an IP address";
    }
    return nullptr;
}

}  // namespace

const wchar_t* ControlOrSpaceReason(std::wstring_view text) {
    for (wchar_t c : text) {
        // Rejects C0 controls, DEL and the C1 range 0x80–0x9F.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
            return L"control characters are not allowed";
        }
    }
    // This loop runs after the control check, so a text with both gets the control reason. 0xA0 is
    // the no-break space and 0x3000 the ideographic space.
    for (wchar_t c : text) {
        if (c == L' ' || c == 0xA0 || c == 0x3000) {
            return L"spaces are not allowed";
        }
    }
    return nullptr;
}

std::optional<CTileHost> CTileHost::Parse(const std::wstring& text, std::wstring& strReason) {
    strReason.clear();
    if (const wchar_t* reason = ForbiddenCharacterReason(text)) {
        strReason = reason;
        return std::nullopt;
    }
    std::wstring_view rest = text;
    std::wstring scheme = L"http";
    const size_t nSchemeEnd = rest.find(L"://");
    if (nSchemeEnd != std::wstring_view::npos) {
        scheme = LowerAscii(std::wstring(rest.substr(0, nSchemeEnd)));
        if (scheme != L"http" && scheme != L"https") {
            strReason = L"only http:// and https:// are allowed";
            return std::nullopt;
        }
        rest.remove_prefix(nSchemeEnd + 3);
    }
    // The root path alone is what a browser's address bar shows; it adds nothing.
    if (rest.size() > 1 && rest.back() == L'/') {
        rest.remove_suffix(1);
    }
    // A backslash is refused as a path separator too.
    if (rest.find_first_of(L"/\\") != std::wstring_view::npos) {
        strReason = L"a path is not allowed";
        return std::nullopt;
    }
    if (const wchar_t* reason = AuthorityReason(rest)) {
        strReason = reason;
        return std::nullopt;
    }
    // The host and port keep the case and form they were written in.
    return CTileHost(scheme + L"://" + std::wstring(rest));
}

const wchar_t* TileHostAuthorityReason(std::wstring_view authority) {
    return AuthorityReason(authority);
}
