// Gzip members in memory, for the parts of packed files that their formats compress (the
// directories and metadata of PMTiles). Pure functions of bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The bytes as one gzip member at zlib's best compression: written once, read many times.
std::string GzipBytes(std::string_view bytes);

// The bytes a gzip member holds; nullopt for bytes that are not one whole member, or that would
// inflate to more than nLimit bytes (a damaged or hostile file must not take all memory).
std::optional<std::string> GunzipBytes(std::string_view bytes, size_t nLimit);
