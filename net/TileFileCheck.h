// A saved tile judged as a download judges a body (CTileBodyCheck), read from its file as cheaply
// as the judgement allows: one read for a tile of usual size, the two ends only for a larger one.
// Keeps one buffer across files; used by one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "net/TileBodyCheck.h"

class CTileFileCheck {
public:
    // Files up to this size are read whole in one call (nearly every tile).
    static constexpr size_t kWholeReadBytes = 64 * 1024;

    // The verdict on the file; bReadable false (and no verdict) when it cannot be opened or read.
    CTileBodyCheck::CVerdict Check(const std::filesystem::path& file, bool& bReadable);

    // The file's bytes when the last Check read it whole; empty otherwise.
    std::string_view WholeBytes() const { return m_bWhole ? std::string_view(m_buffer) : ""; }
    uint64_t Size() const { return m_nSize; }

private:
    std::string m_buffer;
    bool m_bWhole = false;
    uint64_t m_nSize = 0;
};

// The verdict on a tile's bytes held whole, such as a pack's.
CTileBodyCheck::CVerdict CheckTileBytes(std::string_view bytes);
