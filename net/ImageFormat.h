// What kind of image a tile's bytes hold, read from their first bytes alone (the file name says
// nothing: every tile is saved as .png whatever its server sent). The one home of the formats'
// marks, names and content types: the body check of a download, the packs and serve use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class EImageFormat { Png, Jpeg, Webp, Gif };

inline constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
inline constexpr std::string_view kPngEnd{"IEND\xae\x42\x60\x82", 8};  // the last chunk, whole
inline constexpr std::string_view kJpegStart{"\xff\xd8\xff", 3};
inline constexpr std::string_view kJpegEnd{"\xff\xd9", 2};
// WebP: "RIFF", the length of what follows these 8 bytes (little-endian), "WEBP".
inline constexpr std::string_view kRiffTag = "RIFF";
inline constexpr std::string_view kWebpTag = "WEBP";
inline constexpr std::string_view kGif87Signature = "GIF87a";
inline constexpr std::string_view kGif89Signature = "GIF89a";
inline constexpr char kGifTrailer = ';';

// Bytes DetectImageFormat needs to see to tell every format apart.
inline constexpr size_t kImageSignatureBytes = 12;

// The format whose signature the bytes start with; nullopt for anything else (text, an error
// page, random bytes, an empty file, too few bytes to tell).
std::optional<EImageFormat> DetectImageFormat(std::string_view bytes);

// The name MBTiles metadata and file extensions use: "png", "jpg", "webp", "gif".
const char* ImageFormatName(EImageFormat eFormat);

// The content type a server sends it with: "image/png", "image/jpeg", "image/webp", "image/gif".
const char* ImageContentType(EImageFormat eFormat);

// The image's width in pixels from its header (PNG, JPEG, GIF); nullopt for other formats or a
// header cut short.
std::optional<int32_t> ImageWidth(std::string_view bytes);
