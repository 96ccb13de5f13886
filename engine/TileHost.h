// A tile host as a deployment names it: "host", "host:port", "http://host[:port]" or
// "https://host[:port]". Only the scheme and the host of a tile URL come from it; the path and
// query stay as the URL table builds them. A CTileHost exists only for text that passed the check.
#pragma once

#include <optional>
#include <string>

class CTileHost {
public:
    // The text read as a tile host; nullopt when it is not one, with strReason saying why in a
    // few words ("a path is not allowed").
    static std::optional<CTileHost> Parse(const std::wstring& text, std::wstring& strReason);

    // "http://127.0.0.1:27600": the scheme in lower case, then the host and port as written.
    const std::wstring& Base() const { return m_strBase; }
    bool operator==(const CTileHost& other) const = default;

private:
    explicit CTileHost(std::wstring strBase) : m_strBase(std::move(strBase)) {}

    std::wstring m_strBase;
};
