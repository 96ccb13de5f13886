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
