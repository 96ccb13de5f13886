// The test server's tile versions for conditional requests: which validators its answers carry
// (an ETag, a Last-Modified, both or none), the version of each tile (0 until a test marks it
// changed; its Last-Modified is then the time it was marked, version 0's a fixed day in 2024), and
// whether a request's If-None-Match or If-Modified-Since finds a tile unchanged.
// Any thread.
#pragma once

#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

class CTileVersions {
public:
    void SetValidators(bool bETag, bool bLastModified);
    // The tile's next answers carry new bytes and new validators.
    void MarkChanged(int x, int y, int z);

    // What a 200 of the tile sends: its validator headers (empty ones are left out).
    struct CValidators {
        std::string strETag;
        std::string strLastModified;
    };
    CValidators ValidatorsOf(int x, int y, int z) const;
    int VersionOf(int x, int y, int z) const;

    // True when the request's validators (empty: not sent) match the tile as it is now: an
    // If-None-Match with its ETag, or, without If-None-Match, an If-Modified-Since not earlier
    // than its Last-Modified. Never without validators of the server's own.
    bool IsUnchanged(int x, int y, int z, const std::string& ifNoneMatch,
                     const std::string& ifModifiedSince) const;

    // The tile's PNG at this version: version 0 is the plain tile, later ones carry the version
    // in a text chunk, so that their bytes differ while they stay whole images.
    static std::string VersionedPng(const std::string& png, int version);

private:
    mutable std::mutex m_mutex;
    bool m_bETag = false;
    bool m_bLastModified = false;
    struct CVersion {
        int version = 0;
        std::time_t modified = 0;  // when it was marked changed
    };
    std::map<std::tuple<int, int, int>, CVersion> m_versions;  // tiles at version 0 are absent
};
