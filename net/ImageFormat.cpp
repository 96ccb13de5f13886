/*
 * Tells a tile's format from its leading signature bytes, maps each format to its name and content
 * type, and reads the pixel width from PNG, JPEG and GIF headers. The width readers rely on
 * DetectImageFormat's choice.
 */
#include "net/ImageFormat.h"

std::optional<EImageFormat> DetectImageFormat(std::string_view bytes) {
    if (bytes.starts_with(kPngSignature)) {
        return EImageFormat::Png;
    }
    if (bytes.starts_with(kJpegStart)) {
        return EImageFormat::Jpeg;
    }
    if (bytes.starts_with(kGif87Signature) || bytes.starts_with(kGif89Signature)) {
        return EImageFormat::Gif;
    }
    // WebP needs all 12 bytes, since its tag sits at offsets 8 to 11, after "RIFF" and the length.
    if (bytes.size() >= kImageSignatureBytes && bytes.starts_with(kRiffTag) &&
        bytes.substr(8, 4) == kWebpTag) {
        return EImageFormat::Webp;
    }
    return std::nullopt;
}

const char* ImageFormatName(EImageFormat eFormat) {
    switch (eFormat) {
        case EImageFormat::Png:
            return "png";
        case EImageFormat::Jpeg:
            return "jpg";
        case EImageFormat::Webp:
            return "webp";
        case EImageFormat::Gif:
            return "gif";
    }
    // Reached only for a value outside the enumerators.
    return "png";
}

const char* ImageContentType(EImageFormat eFormat) {
    switch (eFormat) {
        case EImageFormat::Png:
            return "image/png";
        case EImageFormat::Jpeg:
            return "image/jpeg";
        case EImageFormat::Webp:
            return "image/webp";
        case EImageFormat::Gif:
            return "image/gif";
    }
    return "image/png";
}

namespace {

// Reads nCount bytes from nAt as one big-endian number; the caller must make sure they exist.
// Bytes 00 00 01 00 give 256.
uint32_t BigEndian(std::string_view bytes, size_t nAt, size_t nCount) {
    uint32_t nValue = 0;
    for (size_t i = nAt; i < nAt + nCount; ++i) {
        nValue = (nValue << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return nValue;
}

// A JPEG's width is in its start-of-frame segment, after any number of others.
std::optional<int32_t> JpegWidth(std::string_view bytes) {
    size_t nAt = 2;
    // Nine bytes hold a frame header up to its width: marker 2, length 2, precision 1, height 2,
    // width 2. A byte other than FF ends the walk with nullopt.
    while (nAt + 9 <= bytes.size() && static_cast<unsigned char>(bytes[nAt]) == 0xFF) {
        const auto nMarker = static_cast<unsigned char>(bytes[nAt + 1]);
        // SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC).
        if (nMarker >= 0xC0 && nMarker <= 0xCF && nMarker != 0xC4 && nMarker != 0xC8 &&
            nMarker != 0xCC) {
            return static_cast<int32_t>(BigEndian(bytes, nAt + 7, 2));
        }
        // The segment length counts itself but not the marker: an APP0 at 2 with length 16 puts
        // the next marker at 20.
        nAt += 2 + BigEndian(bytes, nAt + 2, 2);
    }
    return std::nullopt;
}

}  // namespace

std::optional<int32_t> ImageWidth(std::string_view bytes) {
    // Unrecognized bytes fall into the WebP case, which yields nullopt.
    switch (DetectImageFormat(bytes).value_or(EImageFormat::Webp)) {
        case EImageFormat::Png:
            // The IHDR chunk comes first: its length and name, then the width.
            return bytes.size() >= 20 ? std::optional(static_cast<int32_t>(BigEndian(bytes, 16, 4)))
                                      : std::nullopt;
        case EImageFormat::Jpeg:
            return JpegWidth(bytes);
        case EImageFormat::Gif:
            // The width follows the 6-byte signature as a little-endian 16-bit number.
            return bytes.size() >= 8 ? std::optional(static_cast<int32_t>(
                                           static_cast<unsigned char>(bytes[6]) |
                                           (static_cast<unsigned char>(bytes[7]) << 8)))
                                     : std::nullopt;
        case EImageFormat::Webp:
            break;
    }
    return std::nullopt;
}
