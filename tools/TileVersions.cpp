/*
 * Keeps the validator switches and a version record for each tile under one mutex. From them it
 * derives the ETag and Last-Modified of a tile's 200, and whether a conditional request finds the
 * tile unchanged. IsUnchanged sees the tile only through ValidatorsOf, so both always judge the
 * same current version. VersionedPng is static and takes no lock: it builds a version's bytes from
 * the PNG and the number alone.
 */
#include "tools/TileVersions.h"

#include <ctime>

#include "tools/PngEncoder.h"

namespace {

// Version 0 was last modified at 2024-01-01 00:00:00 UTC.
constexpr std::time_t kFirstModified = 1704067200;

// gmtime_r is the reentrant form, so concurrent answers never share a static tm. The format yields
// 29 characters, well inside the 40-byte buffer.
std::string HttpDateOf(std::time_t seconds) {
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

// Accepts only the exact form HttpDateOf writes: trailing text or another date form gives nullopt,
// which makes IsUnchanged answer false. timegm reads the fields as UTC, matching the GMT suffix.
std::optional<std::time_t> ParseHttpDate(const std::string& text) {
    std::tm utc{};
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &utc);
    if (end == nullptr || *end != '\0') {
        return std::nullopt;
    }
    return timegm(&utc);
}

}  // namespace

void CTileVersions::SetValidators(bool bETag, bool bLastModified) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bETag = bETag;
    m_bLastModified = bLastModified;
}

void CTileVersions::MarkChanged(int x, int y, int z) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // operator[] inserts a version-0 record for a tile marked for the first time, and the
    // increment makes it 1. The time is set right after, so its initial 0 is never seen.
    CVersion& version = m_versions[{x, y, z}];
    ++version.version;
    version.modified = std::time(nullptr);
}

int CTileVersions::VersionOf(int x, int y, int z) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_versions.find({x, y, z});
    return it == m_versions.end() ? 0 : it->second.version;
}

CTileVersions::CValidators CTileVersions::ValidatorsOf(int x, int y, int z) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_versions.find({x, y, z});
    // An absent tile is version 0 at the fixed first time.
    const CVersion version = it == m_versions.end() ? CVersion{0, kFirstModified} : it->second;
    CValidators validators;
    if (m_bETag) {
        // For example, x 3, y 5, z 2 at version 1 gives "2-3-5-v1", quotes included, and
        // IsUnchanged compares those quotes too.
        validators.strETag = "\"" + std::to_string(z) + "-" + std::to_string(x) + "-" +
                             std::to_string(y) + "-v" + std::to_string(version.version) + "\"";
    }
    if (m_bLastModified) {
        validators.strLastModified = HttpDateOf(version.modified);
    }
    return validators;
}

bool CTileVersions::IsUnchanged(int x, int y, int z, const std::string& ifNoneMatch,
                                const std::string& ifModifiedSince) const {
    // ValidatorsOf takes the lock itself, and std::mutex is not recursive, so this method must not
    // lock first.
    const CValidators current = ValidatorsOf(x, y, z);
    // A sent If-None-Match decides alone and If-Modified-Since is then ignored. Only an exact
    // string match counts, so a list of tags gives false.
    if (!ifNoneMatch.empty()) {
        return !current.strETag.empty() && ifNoneMatch == current.strETag;
    }
    if (ifModifiedSince.empty() || current.strLastModified.empty()) {
        return false;
    }
    const std::optional<std::time_t> since = ParseHttpDate(ifModifiedSince);
    const std::optional<std::time_t> modified = ParseHttpDate(current.strLastModified);
    // Both sides are compared as seconds. A since time equal to or later than the modified time
    // counts as unchanged.
    return since && modified && *since >= *modified;
}

std::string CTileVersions::VersionedPng(const std::string& png, int version) {
    if (version == 0 || png.size() < kPngEndBytes) {
        return png;
    }
    // The tEXt data is the keyword, a NUL and the text. For example, version 2 gives 9 bytes.
    const std::string data = std::string("Version") + '\0' + std::to_string(version);
    std::string chunk;
    // The length field counts only the data, while the CRC covers the type and the data.
    AppendBigEndian(chunk, static_cast<uint32_t>(data.size()));
    const std::string typed = "tEXt" + data;
    chunk += typed;
    AppendBigEndian(chunk, Crc32(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()));
    std::string versioned = png;
    // The chunk goes in front of the last kPngEndBytes bytes, never after them.
    versioned.insert(versioned.size() - kPngEndBytes, chunk);
    return versioned;
}
