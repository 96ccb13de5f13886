/*
 * Encodes a palette image as JPEG through libjpeg into a memory buffer. Each packed row is
 * expanded to RGB triples in one buffer that is reused for every row, and each row is handed to
 * libjpeg as a single scanline. Once compression finishes, the library's buffer is copied into the
 * returned string and then freed.
 */
#include "tools/JpegEncoder.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kQuality = 85;

// One row of the palette image as RGB triples.
void ExpandRow(const CPaletteImage& image, int y, std::vector<uint8_t>& rgb) {
    const uint8_t* row = image.pixels.data() + image.RowBytes() * static_cast<size_t>(y);
    const int perByte = 8 / image.nBitDepth;
    const int mask = (1 << image.nBitDepth) - 1;
    for (int x = 0; x < image.nWidth; ++x) {
        // Pixels are packed from the high bits down. At bit depth 2, perByte is 4, so for x = 5
        // the shift is 8 - 2 * 2 = 4 and the pixel is bits 5..4 of byte 1.
        const int shift = 8 - image.nBitDepth * (x % perByte + 1);
        const size_t index = static_cast<size_t>((row[x / perByte] >> shift) & mask) * 3;
        for (size_t c = 0; c < 3; ++c) {
            // A palette index with no entry behind it gives black rather than reading past the
            // palette.
            rgb[static_cast<size_t>(x) * 3 + c] =
                index + c < image.palette.size() ? image.palette[index + c] : 0;
        }
    }
}

}  // namespace

std::string EncodeJpeg(const CPaletteImage& image) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows the buffer itself; after jpeg_finish_compress, buffer and size
    // describe the whole file, and the buffer is released with free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(image.nWidth);
    info.image_height = static_cast<JDIMENSION>(image.nHeight);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // TRUE keeps the quantisation tables within baseline JPEG limits.
    jpeg_set_quality(&info, kQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> rgb(static_cast<size_t>(image.nWidth) * 3);
    for (int y = 0; y < image.nHeight; ++y) {
        ExpandRow(image, y, rgb);
        JSAMPROW row = rgb.data();
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}
