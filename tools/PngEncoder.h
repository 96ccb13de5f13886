// A minimal PNG writer for palette images: the pixel data goes into "stored" (uncompressed)
// deflate blocks, which cost next to nothing to make and are the same bytes every time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CPaletteImage {
    int nWidth = 0;
    int nHeight = 0;
    int nBitDepth = 8;             // 1, 2, 4 or 8 bits per pixel
    std::vector<uint8_t> palette;  // RGB triples, at most 2^nBitDepth of them
    std::vector<uint8_t> pixels;   // packed rows, nothing between them
    size_t RowBytes() const { return (static_cast<size_t>(nWidth) * nBitDepth + 7) / 8; }
};

// The complete PNG file (signature, IHDR, PLTE, IDAT, IEND).
std::string EncodePng(const CPaletteImage& image);

// The bytes of the IEND chunk that ends every PNG file: length, type, CRC.
constexpr size_t kPngEndBytes = 12;

// The 32-bit value in network byte order, as PNG stores lengths, sizes and CRCs.
void AppendBigEndian(std::string& out, uint32_t value);

// CRC-32 as PNG uses it (zlib's), continuing from crc.
uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc = 0);
