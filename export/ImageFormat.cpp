/*
 * Recognizes PNG, JPEG, GIF and WebP by their leading signature bytes, and names each format.
 */
#include "export/ImageFormat.h"

namespace {

// substr clamps to the bytes there are, so input shorter than the prefix compares unequal.
bool StartsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::optional<EImageFormat> DetectImageFormat(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (StartsWith(bytes, "\x89PNG\r\n\x1a\n"sv)) {
        return EImageFormat::Png;
    }
    if (StartsWith(bytes, "\xFF\xD8\xFF"sv)) {
        return EImageFormat::Jpeg;
    }
    if (StartsWith(bytes, "GIF87a"sv) || StartsWith(bytes, "GIF89a"sv)) {
        return EImageFormat::Gif;
    }
    // RIFF, four bytes of length, then WEBP.
    if (bytes.size() >= kImageSignatureBytes && StartsWith(bytes, "RIFF"sv) &&
        bytes.substr(8, 4) == "WEBP"sv) {
        // The length check runs first, so substr(8, 4) is only reached with all twelve signature
        // bytes present.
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
    // Reached only for a value outside the four enumerators.
    return "png";
}
