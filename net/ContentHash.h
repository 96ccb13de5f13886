// A 64-bit hash of a tile's bytes (FNV-1a) for finding identical tiles: the packs' dedup, serve's
// tags, placeholder images. Equal hashes still need the bytes compared.
#pragma once

#include <cstdint>
#include <string_view>

inline uint64_t ContentHash(std::string_view bytes) {
    uint64_t nHash = 14695981039346656037ull;
    for (const char c : bytes) {
        nHash = (nHash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    }
    return nHash;
}
