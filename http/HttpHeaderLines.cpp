#include "http/HttpHeaderLines.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::string_view kTokenPunctuation = "!#$%&'*+-.^_`|~";
// Framing and routing are the client's: a second Host or length would make the request mean
// something else to each proxy and server on the way.
constexpr std::array<std::string_view, 3> kReservedNames = {"host", "content-length",
                                                            "transfer-encoding"};

bool IsTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kTokenPunctuation.find(c) != std::string_view::npos;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20);
           });
}

// "Name: value" with the value trimmed; the line is known to pass the rule.
std::string Normalised(std::string_view line) {
    const size_t colon = line.find(':');
    return std::string(line.substr(0, colon)) + ": " + std::string(Trimmed(line.substr(colon + 1)));
}

}  // namespace

std::string_view HeaderName(std::string_view line) {
    return line.substr(0, line.find(':'));
}

CStatus HeaderLineRefusal(std::string_view line) {
    if (line.find_first_of("\r\n") != std::string_view::npos) {
        return CStatus::Failure("a header may not hold a line break (CR or LF)");
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return CStatus::Failure("a header is written \"Name: value\"");
    }
    const std::string_view name = line.substr(0, colon);
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsTokenChar)) {
        return CStatus::Failure("a header name is a token: letters, digits and " +
                                std::string(kTokenPunctuation));
    }
    for (std::string_view reserved : kReservedNames) {
        if (SameName(name, reserved)) {
            return CStatus::Failure(std::string(name) +
                                    " is set by the program and cannot be given");
        }
    }
    const std::string_view value = line.substr(colon + 1);
    if (std::any_of(value.begin(), value.end(), [](char c) {
            return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
        })) {
        return CStatus::Failure("control characters are not allowed in a header value");
    }
    return COk{};
}

CStatus CHttpHeaderLines::Add(std::string_view line) {
    CStatus refusal = HeaderLineRefusal(line);
    if (!refusal) {
        return refusal;
    }
    std::string normalised = Normalised(line);
    const std::string_view name = HeaderName(normalised);
    const auto same = std::find_if(m_lines.begin(), m_lines.end(), [&](const std::string& kept) {
        return SameName(HeaderName(kept), name);
    });
    if (same != m_lines.end()) {
        *same = std::move(normalised);
    } else {
        m_lines.push_back(std::move(normalised));
    }
    return COk{};
}

void CHttpHeaderLines::Merge(const CHttpHeaderLines& later) {
    for (const std::string& line : later.m_lines) {
        Add(line);
    }
}

std::vector<std::string> SplitHeaderList(std::string_view text) {
    std::vector<std::string> parts;
    while (!text.empty()) {
        const size_t bar = text.find('|');
        const std::string_view part = Trimmed(text.substr(0, bar));
        text = bar == std::string_view::npos ? std::string_view() : text.substr(bar + 1);
        if (!part.empty()) {
            parts.emplace_back(part);
        }
    }
    return parts;
}
