// Reads the heads of the responses of one exchange (interim ones, redirects, the final one) as
// libcurl hands over their lines, and says when a head is complete and what kind it is. Used by
// the transfer thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the final response said about itself, as a plain value.
struct CHttpResponse {
    int nStatus = 0;  // such as 200; 0 when the status line had no number
    bool bHasContentType = false;
    std::string strContentType;
    std::string strETag;          // empty when the response has none
    std::string strLastModified;  // empty when the response has none
    // How long the response asks the client to wait before asking again (its Retry-After
    // header) in milliseconds; -1 when it has no readable one.
    int64_t nRetryAfterMs = -1;
    // Every header of the response (name as sent, value trimmed), for a caller that looks for
    // one of its own choosing.
    std::vector<std::pair<std::string, std::string>> headers;
};

class CHttpResponseHeadParser {
public:
    enum class EHead {
        Incomplete,  // more lines of this head are to come
        Interim,     // a 1xx response; the real one follows
        Redirect,    // a redirect with a Location: its body is dropped, the next hop follows
        Final,       // the response whose body is the answer
    };

    // One header line as libcurl gives it, with its line end.
    EHead TakeLine(std::string_view line);

    // The head read so far; whole once TakeLine said Final.
    const CHttpResponse& Response() const { return m_response; }

private:
    CHttpResponse m_response;
    std::string m_strRetryAfter;
    bool m_bHasLocation = false;
};
