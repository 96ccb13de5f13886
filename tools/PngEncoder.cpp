#include "tools/PngEncoder.h"

#include <zlib.h>

#include <algorithm>

namespace {

constexpr size_t kMaxStoredBlock = 65535;

// Appends a chunk whose data the writer puts into the string itself, so that the pixel rows
// are copied once; the length and CRC are filled in around it.
template <typename WriteData>
void AppendChunk(std::string& out, const char* type, WriteData writeData) {
    const size_t lengthAt = out.size();
    AppendBigEndian(out, 0);
    out.append(type, 4);
    writeData(out);
    const size_t dataLength = out.size() - lengthAt - 8;
    for (int i = 0; i < 4; ++i) {
        out[lengthAt + i] = static_cast<char>(dataLength >> (24 - 8 * i));
    }
    const auto* typeAndData = reinterpret_cast<const uint8_t*>(out.data() + lengthAt + 4);
    AppendBigEndian(out, Crc32(typeAndData, dataLength + 4));
}

void AppendHeader(std::string& out, const CPaletteImage& image) {
    AppendBigEndian(out, static_cast<uint32_t>(image.nWidth));
    AppendBigEndian(out, static_cast<uint32_t>(image.nHeight));
    out += static_cast<char>(image.nBitDepth);
    out += static_cast<char>(3);  // colour type: palette
    out += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
}

// A zlib stream of stored deflate blocks holding the rows, each behind its filter type 0.
void AppendStoredRows(std::string& out, const CPaletteImage& image) {
    const size_t rowBytes = image.RowBytes();
    const size_t rawSize = (rowBytes + 1) * static_cast<size_t>(image.nHeight);
    out += "\x78\x01";
    uLong adler = adler32_z(0, nullptr, 0);
    size_t blockLeft = 0;
    size_t rawLeft = rawSize;
    // Walks the raw stream byte run by byte run: a filter byte, then a row, split where a
    // stored block (at most 65535 bytes) ends.
    auto emit = [&](const char* bytes, size_t count) {
        while (count > 0) {
            if (blockLeft == 0) {
                blockLeft = std::min(kMaxStoredBlock, rawLeft);
                out += static_cast<char>(blockLeft == rawLeft ? 1 : 0);
                out += static_cast<char>(blockLeft & 0xFF);
                out += static_cast<char>(blockLeft >> 8);
                out += static_cast<char>(~blockLeft & 0xFF);
                out += static_cast<char>((~blockLeft >> 8) & 0xFF);
            }
            const size_t run = std::min(count, blockLeft);
            out.append(bytes, run);
            adler = adler32_z(adler, reinterpret_cast<const Bytef*>(bytes), run);
            bytes += run;
            count -= run;
            blockLeft -= run;
            rawLeft -= run;
        }
    };
    if (rawSize == 0) {
        out += std::string("\x01\x00\x00\xff\xff", 5);  // an empty last block
    }
    const char filterNone = '\0';
    for (int y = 0; y < image.nHeight; ++y) {
        emit(&filterNone, 1);
        emit(reinterpret_cast<const char*>(image.pixels.data()) + rowBytes * static_cast<size_t>(y),
             rowBytes);
    }
    AppendBigEndian(out, static_cast<uint32_t>(adler));
}

}  // namespace

void AppendBigEndian(std::string& out, uint32_t value) {
    out += static_cast<char>(value >> 24);
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc) {
    return static_cast<uint32_t>(crc32_z(crc, data, length));
}

std::string EncodePng(const CPaletteImage& image) {
    const size_t rawSize = (image.RowBytes() + 1) * static_cast<size_t>(image.nHeight);
    const size_t blocks = rawSize / kMaxStoredBlock + 1;
    std::string png;
    png.reserve(8 + 25 + 12 + image.palette.size() + 12 + 6 + 5 * blocks + rawSize + 12);
    png = "\x89PNG\r\n\x1a\n";
    AppendChunk(png, "IHDR", [&](std::string& out) { AppendHeader(out, image); });
    AppendChunk(png, "PLTE", [&](std::string& out) {
        out.append(reinterpret_cast<const char*>(image.palette.data()), image.palette.size());
    });
    AppendChunk(png, "IDAT", [&](std::string& out) { AppendStoredRows(out, image); });
    AppendChunk(png, "IEND", [](std::string&) {});
    return png;
}
