// Whether a tile's image is all one colour (a blank sea, an empty transparent tile), decoded
// with the system's PNG, JPEG and WebP libraries. Every fully transparent pixel counts as the
// same colour whatever its colour channels say. Pure function of the bytes; any thread.
#pragma once

#include <optional>
#include <string_view>

// True when every pixel has one colour; nullopt when the bytes cannot be decoded (a GIF, a
// damaged image).
std::optional<bool> IsOneColourImage(std::string_view bytes);
