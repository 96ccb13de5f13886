// Conversion between wide text (UTF-32 code points in std::wstring) and UTF-8 bytes.
#pragma once

#include <string>
#include <string_view>

// Encodes each code point; lone surrogates and values above U+10FFFF become U+FFFD.
std::string WideToUtf8(std::wstring_view text);

// Decodes UTF-8; every malformed or truncated sequence becomes one U+FFFD.
std::wstring Utf8ToWide(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no stray, overlong or truncated sequence), so that
// Utf8ToWide and WideToUtf8 give them back unchanged.
bool IsValidUtf8(std::string_view bytes);
