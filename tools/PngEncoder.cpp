#include "tools/PngEncoder.h"

#include <algorithm>
#include <array>

namespace {

constexpr size_t kMaxStoredBlock = 65535;

std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

void AppendBigEndian(std::string& out, uint32_t value) {
    out += static_cast<char>(value >> 24);
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

void AppendChunk(std::string& out, const char* type, const std::string& data) {
    AppendBigEndian(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.append(type, 4);
    out += data;
    const auto* bytes = reinterpret_cast<const uint8_t*>(out.data() + start);
    AppendBigEndian(out, Crc32(bytes, out.size() - start));
}

std::string HeaderChunk(const CPaletteImage& image) {
    std::string data;
    AppendBigEndian(data, static_cast<uint32_t>(image.nWidth));
    AppendBigEndian(data, static_cast<uint32_t>(image.nHeight));
    data += static_cast<char>(image.nBitDepth);
    data += static_cast<char>(3);  // colour type: palette
    data += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
    return data;
}

// Every row gets filter type 0 (none) in front of it.
std::string FilteredRows(const CPaletteImage& image) {
    const size_t rowBytes = image.RowBytes();
    std::string raw;
    raw.reserve((rowBytes + 1) * static_cast<size_t>(image.nHeight));
    for (int y = 0; y < image.nHeight; ++y) {
        raw += '\0';
        const auto* row = image.pixels.data() + rowBytes * static_cast<size_t>(y);
        raw.append(reinterpret_cast<const char*>(row), rowBytes);
    }
    return raw;
}

// A zlib stream of stored deflate blocks.
std::string StoredZlibStream(const std::string& raw) {
    std::string out = "\x78\x01";
    size_t offset = 0;
    do {
        const size_t length = std::min(kMaxStoredBlock, raw.size() - offset);
        const bool last = offset + length == raw.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(length & 0xFF);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(~length & 0xFF);
        out += static_cast<char>((~length >> 8) & 0xFF);
        out.append(raw, offset, length);
        offset += length;
    } while (offset < raw.size());
    AppendBigEndian(out, Adler32(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()));
    return out;
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc) {
    static const std::array<uint32_t, 256> s_table = MakeCrcTable();
    crc = ~crc;
    for (size_t i = 0; i < length; ++i) {
        crc = s_table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

uint32_t Adler32(const uint8_t* data, size_t length) {
    constexpr uint32_t kModulus = 65521;
    uint32_t a = 1;
    uint32_t b = 0;
    for (size_t i = 0; i < length; ++i) {
        a = (a + data[i]) % kModulus;
        b = (b + a) % kModulus;
    }
    return (b << 16) | a;
}

std::string EncodePng(const CPaletteImage& image) {
    std::string png = "\x89PNG\r\n\x1a\n";
    AppendChunk(png, "IHDR", HeaderChunk(image));
    AppendChunk(
        png, "PLTE",
        std::string(reinterpret_cast<const char*>(image.palette.data()), image.palette.size()));
    AppendChunk(png, "IDAT", StoredZlibStream(FilteredRows(image)));
    AppendChunk(png, "IEND", std::string());
    return png;
}
