// The profile functions: named values in an INI-form text file ("[section]" lines followed by
// "key=value" lines), stored as UTF-8. Section and key names match without regard to the case
// of ASCII letters; the first matching section and, within it, the first matching key count.
// The functions open the file at each call and keep nothing between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The value of the key, with blanks around it removed and one pair of enclosing quotes (' or ")
// stripped, cut to nBufferSize - 1 characters: nBufferSize counts characters including the
// terminator a fixed buffer would need, so 20 gives at most 19. When the file, the section or
// the key is missing, the default (its trailing blanks removed) is given instead, cut likewise.
std::wstring GetPrivateProfileStringW(const std::wstring& section, const std::wstring& key,
                                      const std::wstring& defaultValue, size_t nBufferSize,
                                      const std::wstring& path);

// The key's value read as a decimal integer: leading blanks, an optional sign, then digits up
// to the first other character, wrapping modulo 2^32; 0 when no digit follows. nDefault (as an
// unsigned number) when the file, the section or the key is missing or the value is empty.
uint32_t GetPrivateProfileIntW(const std::wstring& section, const std::wstring& key,
                               int32_t nDefault, const std::wstring& path);

// Sets the key's value, creating the file and the section when missing. Only the key's line is
// replaced (or one line added); every other line keeps its bytes. The new file is written
// beside the old one and renamed over it, so a reader never sees half a file. Refuses, leaving
// the file unchanged: a line break in any argument, an empty section or key, ']' in the section,
// '=' in the key or a key beginning with '['. A value that reading would alter (blanks at its
// ends, or enclosing quotes) is written in quotes so that it reads back unchanged.
// False when refused or when the file could not be read or replaced.
bool WritePrivateProfileStringW(const std::wstring& section, const std::wstring& key,
                                const std::wstring& value, const std::wstring& path);

// The key names of the section, in file order as written; empty when the file or the section is
// missing. Lets a reader name keys it does not know (a mistyped one, say).
std::vector<std::wstring> GetPrivateProfileKeysW(const std::wstring& section,
                                                 const std::wstring& path);
