#include "support/UrlMask.h"

#include <set>
#include <vector>

namespace {

constexpr std::string_view kMask = "***";

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// The query of a URL or template: after its first '?', up to a '#'.
std::string_view QueryOf(std::string_view url, size_t* pStart = nullptr) {
    const size_t question = url.find('?');
    if (question == std::string_view::npos) {
        return {};
    }
    const size_t end = url.find('#', question);
    if (pStart != nullptr) {
        *pStart = question + 1;
    }
    return url.substr(question + 1, end == std::string_view::npos ? end : end - question - 1);
}

// What the template's query writes literally: its parameters by name ("key" of "key=abc"), and
// whole parameters that have no name ("abc123").
struct CLiterals {
    std::set<std::string_view> names;
    std::set<std::string_view> bare;
};

CLiterals LiteralsOf(std::string_view urlTemplate) {
    CLiterals literals;
    const std::string_view query = QueryOf(urlTemplate);
    if (query.empty()) {
        return literals;
    }
    for (const std::string_view parameter : Split(query, '&')) {
        const size_t equals = parameter.find('=');
        if (parameter.find('{', equals == std::string_view::npos ? 0 : equals) !=
            std::string_view::npos) {
            continue;
        }
        if (equals == std::string_view::npos) {
            literals.bare.insert(parameter);
        } else {
            literals.names.insert(parameter.substr(0, equals));
        }
    }
    return literals;
}

// The credentials of the authority that starts at nStart masked; the end of the authority in
// shown is given back, so that a text's next URL is looked for after it.
size_t MaskAuthority(std::string& shown, size_t nStart) {
    size_t nEnd = shown.find_first_of("/?#\"' <>\t\r\n", nStart);
    if (nEnd == std::string::npos) {
        nEnd = shown.size();
    }
    const size_t nAt = shown.rfind('@', nEnd == 0 ? 0 : nEnd - 1);
    if (nAt == std::string::npos || nAt < nStart || nAt >= nEnd) {
        return nEnd;
    }
    const size_t nColon = shown.find(':', nStart);
    const size_t nSecret = nColon != std::string::npos && nColon < nAt ? nColon + 1 : nStart;
    shown.replace(nSecret, nAt - nSecret, kMask);
    return nSecret + kMask.size() + (nEnd - nAt);
}

}  // namespace

std::string MaskCredentials(std::string_view text) {
    std::string shown(text);
    for (size_t nAt = shown.find("://"); nAt != std::string::npos; nAt = shown.find("://", nAt)) {
        nAt = MaskAuthority(shown, nAt + 3);
    }
    return shown;
}

std::string MaskUrl(std::string_view url, std::string_view urlTemplate) {
    std::string shown(url);
    if (shown.find("://") == std::string::npos) {
        MaskAuthority(shown, 0);
    } else {
        shown = MaskCredentials(shown);
    }
    return MaskQueryValues(shown, urlTemplate);
}

std::string MaskQueryValues(std::string_view url, std::string_view urlTemplate) {
    size_t nQueryStart = 0;
    const std::string_view query = QueryOf(url, &nQueryStart);
    if (query.empty()) {
        return std::string(url);
    }
    const bool bAll = urlTemplate.empty();
    const CLiterals literals = LiteralsOf(urlTemplate);
    std::string shown(url.substr(0, nQueryStart));
    bool bFirst = true;
    for (const std::string_view parameter : Split(query, '&')) {
        shown += bFirst ? "" : "&";
        bFirst = false;
        const size_t equals = parameter.find('=');
        if (equals == std::string_view::npos) {
            shown += bAll || literals.bare.contains(parameter) ? kMask : parameter;
        } else if (bAll || literals.names.contains(parameter.substr(0, equals))) {
            shown += std::string(parameter.substr(0, equals + 1)) + std::string(kMask);
        } else {
            shown += parameter;
        }
    }
    shown += url.substr(nQueryStart + query.size());
    return shown;
}

std::string MaskHeaderValue(std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return std::string(kMask);
    }
    return std::string(line.substr(0, colon)) + ": " + std::string(kMask);
}
