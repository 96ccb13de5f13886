#include "http/HttpResponseHead.h"

#include <algorithm>
#include <charconv>

#include "http/RetryAfter.h"

namespace {

std::string_view TrimmedValue(std::string_view text) {
    const char* const blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool IsNamed(std::string_view name, std::string_view lowerCase) {
    return std::equal(name.begin(), name.end(), lowerCase.begin(), lowerCase.end(),
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
}

// "HTTP/1.1 404 Not Found" gives 404; 0 when the line has no number there.
int StatusOfLine(std::string_view line) {
    const size_t start = line.find(' ');
    if (start == std::string_view::npos) {
        return 0;
    }
    int nStatus = 0;
    const char* first = line.data() + start + 1;
    std::from_chars(first, line.data() + line.size(), nStatus);
    return nStatus;
}

// The statuses that send the client elsewhere. Any other status is final, a Location header
// notwithstanding (a 304 or 300 may carry one).
bool IsRedirectStatus(int code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

}  // namespace

CHttpResponseHeadParser::EHead CHttpResponseHeadParser::TakeLine(std::string_view line) {
    if (line.substr(0, 5) == "HTTP/") {
        m_response = CHttpResponse{};
        m_response.nStatus = StatusOfLine(line);
        m_strRetryAfter.clear();
        m_bHasLocation = false;
        return EHead::Incomplete;
    }
    if (line == "\r\n" || line == "\n") {
        const int code = m_response.nStatus;
        if (code >= 100 && code < 200) {
            return EHead::Interim;
        }
        if (IsRedirectStatus(code) && m_bHasLocation) {
            return EHead::Redirect;
        }
        m_response.nRetryAfterMs = RetryAfterMsFromNow(m_strRetryAfter);
        return EHead::Final;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return EHead::Incomplete;
    }
    const std::string_view name = TrimmedValue(line.substr(0, colon));
    const std::string_view value = TrimmedValue(line.substr(colon + 1));
    m_response.headers.emplace_back(name, value);
    if (IsNamed(name, "location")) {
        m_bHasLocation = !value.empty();
    } else if (IsNamed(name, "content-type")) {
        m_response.bHasContentType = true;
        m_response.strContentType = value;
    } else if (IsNamed(name, "retry-after")) {
        m_strRetryAfter = value;
    } else if (IsNamed(name, "etag")) {
        m_response.strETag = value;
    } else if (IsNamed(name, "last-modified")) {
        m_response.strLastModified = value;
    }
    return EHead::Incomplete;
}
