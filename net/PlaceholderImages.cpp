/*
 * Keeps the placeholder images bucketed by ContentHash, along with their lengths and the longest
 * length. IsPlaceholder can then rule most bodies out by length before hashing, and compares bytes
 * only within one bucket. Header rules are a separate list of lower-cased names with their values.
 */
#include "net/PlaceholderImages.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "net/ContentHash.h"
#include "platform/Utf8.h"
#include "support/StringUtil.h"

namespace {

// Lowers ASCII letters only and leaves every other byte as it is, so stored names and looked-up
// names are lowered alike.
std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return lower;
}

}  // namespace

CStatus CPlaceholderImages::AddFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return CStatus::Failure(Utf8OfPath(file) + ": cannot be read");
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || bytes.empty()) {
        return CStatus::Failure(Utf8OfPath(file) +
                                (in.bad() ? ": cannot be read" : ": is empty, not an image"));
    }
    AddBytes(std::move(bytes));
    return COk{};
}

void CPlaceholderImages::AddBytes(std::string bytes) {
    // An image already held is not added again, so a duplicate file leaves one copy and one entry
    // in m_sizes.
    if (IsPlaceholder(bytes)) {
        return;
    }
    m_sizes.push_back(bytes.size());
    m_nLongest = std::max<uint64_t>(m_nLongest, bytes.size());
    m_byHash[ContentHash(bytes)].push_back(std::move(bytes));
}

CStatus CPlaceholderImages::AddHeader(const std::string& strLine) {
    // Without a colon the name is empty and the line fails, which also keeps colon + 1 in range
    // below.
    const size_t colon = strLine.find(':');
    const std::string_view name = colon == std::string::npos
                                      ? std::string_view()
                                      : TrimmedBlanks(std::string_view(strLine).substr(0, colon));
    if (name.empty() || name.find_first_of(" \t") != std::string_view::npos) {
        return CStatus::Failure("give the header as \"Name: value\"");
    }
    m_headers.push_back(
        {Lower(name), std::string(TrimmedBlanks(std::string_view(strLine).substr(colon + 1)))});
    return COk{};
}

bool CPlaceholderImages::MayBeOfSize(uint64_t nBytes) const {
    // A linear scan over the lengths, which costs less than hashing the body.
    return std::find(m_sizes.begin(), m_sizes.end(), nBytes) != m_sizes.end();
}

bool CPlaceholderImages::IsPlaceholder(std::string_view bytes) const {
    if (!MayBeOfSize(bytes.size())) {
        return false;
    }
    // An equal hash is not taken as proof: each image in the bucket is compared byte for byte.
    const auto found = m_byHash.find(ContentHash(bytes));
    if (found == m_byHash.end()) {
        return false;
    }
    return std::any_of(found->second.begin(), found->second.end(),
                       [bytes](const std::string& image) { return image == bytes; });
}

bool CPlaceholderImages::IsMarkingHeader(std::string_view name, std::string_view value) const {
    if (m_headers.empty()) {
        return false;
    }
    const std::string lower = Lower(name);
    // The value goes through the same TrimmedBlanks as in AddHeader and must then match
    // case-sensitively; only the name is lowered.
    const std::string_view trimmed = TrimmedBlanks(value);
    return std::any_of(m_headers.begin(), m_headers.end(), [&](const CHeader& header) {
        return header.strName == lower && header.strValue == trimmed;
    });
}
