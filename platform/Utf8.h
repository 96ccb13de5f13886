// Conversion between wide text (UTF-32 code points in std::wstring), UTF-8 bytes and paths.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Encodes each code point; lone surrogates and values above U+10FFFF become U+FFFD.
std::string WideToUtf8(std::wstring_view text);

// Decodes UTF-8; every malformed or truncated sequence becomes one U+FFFD.
std::wstring Utf8ToWide(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no stray, overlong or truncated sequence), so that
// Utf8ToWide and WideToUtf8 give them back unchanged.
bool IsValidUtf8(std::string_view bytes);

// Paths and text, never through the process locale: in the "C" locale the standard library's
// own wide conversions of a path throw for any character outside ASCII.

// The path of UTF-8 text: its bytes as they are, as the kernel takes them.
std::filesystem::path PathOfUtf8(std::string_view text);

// The path of wide text, encoded with WideToUtf8.
std::filesystem::path PathOfWide(std::wstring_view text);

// The UTF-8 text of a path (its bytes); the wide text of a path, decoded with Utf8ToWide.
std::string Utf8OfPath(const std::filesystem::path& path);
std::wstring WideOfPath(const std::filesystem::path& path);
