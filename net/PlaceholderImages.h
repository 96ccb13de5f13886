// The images a tile server answers in place of a tile it does not have ("no data here"), known
// by their bytes, and the response header that marks such an answer. A body that is one of them
// is not a tile: a download does not save it, a check of saved tiles counts it apart. Filled
// before a run, then only read (any thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Result.h"

class CPlaceholderImages {
public:
    // The file's bytes as one placeholder; fails naming the file when it cannot be read or is
    // empty.
    CStatus AddFile(const std::filesystem::path& file);
    void AddBytes(std::string bytes);

    // "Name: value": an answer carrying this header (name in any case, value exact) is a
    // placeholder whatever its body. Fails for a line without a name and a colon.
    CStatus AddHeader(const std::string& strLine);

    bool Empty() const { return m_byHash.empty() && m_headers.empty(); }
    bool HasImages() const { return !m_byHash.empty(); }

    // Whether a body of this many bytes could be one of the images: most bodies are ruled out
    // by their length before they are hashed.
    bool MayBeOfSize(uint64_t nBytes) const;
    // Whether one of the images has at least this many bytes.
    bool MayBeAsLongAs(uint64_t nBytes) const { return nBytes <= m_nLongest; }

    // The bytes are one of the images.
    bool IsPlaceholder(std::string_view bytes) const;

    // The header is one that marks a placeholder.
    bool IsMarkingHeader(std::string_view name, std::string_view value) const;

private:
    struct CHeader {
        std::string strName;  // lower case
        std::string strValue;
    };

    std::unordered_map<uint64_t, std::vector<std::string>> m_byHash;
    std::vector<uint64_t> m_sizes;
    uint64_t m_nLongest = 0;
    std::vector<CHeader> m_headers;
};
