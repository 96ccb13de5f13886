// A tile host as a deployment names it: "host", "host:port", "http://host[:port]" or
// "https://host[:port]". Only the scheme and the host of a tile URL come from it; the path and
// query stay as the URL table builds them. A CTileHost exists only for text that passed the check.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/Result.h"

class CTileHost {
public:
    // The UTF-8 text read as a tile host; the failure says why in a few words ("a path is not
    // allowed").
    static CResult<CTileHost> Parse(std::string_view text);

    // "http://127.0.0.1:27600": the scheme in lower case, then the host and port as written.
    const std::string& Base() const { return m_strBase; }
    bool operator==(const CTileHost& other) const = default;

private:
    explicit CTileHost(std::string strBase) : m_strBase(std::move(strBase)) {}

    std::string m_strBase;
};
