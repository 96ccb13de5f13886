// Request header lines a deployment adds to every request of a tile host ("Referer: ...",
// "X-Api-Key: ..."), as a plain value that a session sends after its own headers. The one rule
// for which lines may be sent lives here, for the command line, the settings file and the
// session alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

// Why this line cannot be sent as a request header, in a few words ("a header name is a token:
// letters, digits and !#$%&'*+-.^_`|~"); fine when it can. It must read "Name: value" with a
// name that is an RFC 7230 token other than Host, Content-Length and Transfer-Encoding (which
// only the client may set), and hold no CR or LF (which would add lines of its own).
CStatus HeaderLineRefusal(std::string_view line);

// The name of a line "Name: value", as written; the whole line when it has no colon.
std::string_view HeaderName(std::string_view line);

// Header lines in the order given, each name at most once.
class CHttpHeaderLines {
public:
    // Adds the line, replacing an earlier one of the same name (names ignore case); the reason
    // HeaderLineRefusal gives when it is refused, which adds nothing.
    CStatus Add(std::string_view line);

    // Adds every line of later, which replaces lines of the same names.
    void Merge(const CHttpHeaderLines& later);

    // "Name: value" each, with one space after the colon and no space around the value.
    const std::vector<std::string>& Lines() const { return m_lines; }
    bool IsEmpty() const { return m_lines.empty(); }

    bool operator==(const CHttpHeaderLines&) const = default;

private:
    std::vector<std::string> m_lines;
};

// The lines of a value that holds several separated by '|' ("Referer: https://a.example/|X-Key:
// abc"), as a settings file writes them; blank parts are left out.
std::vector<std::string> SplitHeaderList(std::string_view text);
