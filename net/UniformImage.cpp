/*
 * Decides whether an image's bytes show a single colour. IsOneColourImage detects the format and
 * hands PNG, JPEG or WebP bytes to a decoder, which produces packed 8-bit RGBA pixels. OneColour
 * then compares every pixel with the first one. A GIF, bytes of no known format, and any decoding
 * failure all give nullopt. JPEG decoding reports errors through setjmp/longjmp rather than return
 * codes.
 */
#include "net/UniformImage.h"

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/ImageFormat.h"

namespace {

// One colour over RGBA pixels; a pixel of alpha 0 is as any other of alpha 0.
bool OneColour(const uint8_t* pixels, size_t nPixels) {
    // Each pixel is read as four bytes into a uint32_t through memcpy, so no alignment is needed.
    // A pixel whose alpha byte is 0 maps to 0, which makes (255,0,0,0) and (0,0,255,0) compare
    // equal.
    const auto pixel = [pixels](size_t i) {
        uint32_t value = 0;
        std::memcpy(&value, pixels + 4 * i, 4);
        return pixels[4 * i + 3] == 0 ? 0u : value;
    };
    // With no pixels, first is 0 and the loop never runs, so an empty image counts as one colour.
    const uint32_t first = nPixels > 0 ? pixel(0) : 0;
    for (size_t i = 1; i < nPixels; ++i) {
        if (pixel(i) != first) {
            return false;
        }
    }
    return true;
}

std::optional<bool> PngOneColour(std::string_view bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        return std::nullopt;
    }
    // The format is set after begin_read, so libpng converts whatever the file holds (palette,
    // grey, 16-bit) to 8-bit RGBA. PNG_IMAGE_SIZE then sizes the buffer for that format, and a row
    // stride of 0 means packed rows.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return OneColour(pixels.data(), static_cast<size_t>(image.width) * image.height);
}

std::optional<bool> WebpOneColour(std::string_view bytes) {
    int nWidth = 0;
    int nHeight = 0;
    // WebPDecodeRGBA allocates the pixel buffer itself, and it is released with WebPFree once the
    // pixels have been compared.
    uint8_t* pPixels = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                      &nWidth, &nHeight);
    if (pPixels == nullptr) {
        return std::nullopt;
    }
    const bool bOne = OneColour(pPixels, static_cast<size_t>(nWidth) * nHeight);
    WebPFree(pPixels);
    return bOne;
}

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back.
struct CJpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error_exit. This cast works only because manager is the first member
// of CJpegError, so pInfo->err also points at the jmp_buf beside it.
void JumpBack(j_common_ptr pInfo) {
    std::longjmp(reinterpret_cast<CJpegError*>(pInfo->err)->jump, 1);
}

// Decoded in plain C style: nothing with a destructor may live across the jump.
bool DecodeJpeg(std::string_view bytes, std::vector<uint8_t>& rgba) {
    jpeg_decompress_struct info;
    CJpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JumpBack;
    // setjmp returns 0 when first called. A nonzero return means a libjpeg call below failed and
    // jumped back here, so the decompressor is destroyed and false is returned.
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // JCS_EXT_RGBA makes libjpeg-turbo emit four bytes per pixel with opaque alpha, the same
    // layout the PNG and WebP paths give to OneColour.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    rgba.resize(static_cast<size_t>(info.output_width) * info.output_height * 4);
    // Reads one scanline per call into its place in rgba: row y starts at y*width*4 bytes, so with
    // width 256 row 3 starts at byte 3072.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            rgba.data() + static_cast<size_t>(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

std::optional<bool> JpegOneColour(std::string_view bytes) {
    std::vector<uint8_t> rgba;
    if (!DecodeJpeg(bytes, rgba)) {
        return std::nullopt;
    }
    return OneColour(rgba.data(), rgba.size() / 4);
}

}  // namespace

std::optional<bool> IsOneColourImage(std::string_view bytes) {
    const std::optional<EImageFormat> eFormat = DetectImageFormat(bytes);
    if (!eFormat) {
        return std::nullopt;
    }
    switch (*eFormat) {
        case EImageFormat::Png:
            return PngOneColour(bytes);
        case EImageFormat::Jpeg:
            return JpegOneColour(bytes);
        case EImageFormat::Webp:
            return WebpOneColour(bytes);
        // GIF is detected but never decoded, so it falls through to nullopt, as does any format
        // added to the enum without a case here.
        case EImageFormat::Gif:
            break;
    }
    return std::nullopt;
}
