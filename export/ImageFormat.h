// What kind of image a tile's bytes hold, read from their first bytes alone (the file name
// says nothing: every tile is saved as .png whatever its server sent).
#pragma once

#include <optional>
#include <string_view>

enum class EImageFormat { Png, Jpeg, Webp, Gif };

// The format whose signature the bytes start with; nullopt for anything else (text, an error
// page, random bytes, an empty file).
std::optional<EImageFormat> DetectImageFormat(std::string_view bytes);

// The name MBTiles metadata and file extensions use: "png", "jpg", "webp", "gif".
const char* ImageFormatName(EImageFormat eFormat);

// Bytes DetectImageFormat needs to see to tell every format apart.
inline constexpr size_t kImageSignatureBytes = 12;
