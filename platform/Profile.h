// The profile functions: named values in an INI-form text file ("[section]" lines followed by
// "key=value" lines), stored as UTF-8. Section and key names match without regard to the case
// of ASCII letters; the first matching section and, within it, the first matching key count.
// The free functions open the file at each call and keep nothing between calls; CProfileFile
// reads it once for many look-ups, and WritePrivateProfileKeysW writes many keys in one go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Result.h"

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

// A whole profile file, read once: its look-ups read as the free functions above do and touch
// no file. A plain value; it does not follow later changes of the file.
class CProfileFile {
public:
    CProfileFile() = default;  // an empty file: every look-up gives its default

    // A missing file reads as an empty one; a file that exists but cannot be read is a failure.
    static CResult<CProfileFile> Read(const std::wstring& path);

    std::wstring GetString(const std::wstring& section, const std::wstring& key,
                           const std::wstring& defaultValue, size_t nBufferSize) const;
    uint32_t GetInt(const std::wstring& section, const std::wstring& key, int32_t nDefault) const;
    std::vector<std::wstring> GetKeys(const std::wstring& section) const;
    // False when the key's value holds bytes that are not UTF-8, which GetString gives as
    // U+FFFD (a name read so would be another name); true when it is sound or missing.
    bool IsValueUtf8(const std::wstring& section, const std::wstring& key) const;

private:
    // Reading's form of the key's value; false when the section or the key is missing.
    bool FindValue(const std::wstring& section, const std::wstring& key, std::string& value) const;

    std::vector<std::string> m_lines;  // each with its own terminator
};

// One key and its new value.
struct CProfileEntry {
    std::wstring strKey;
    std::wstring strValue;
};

// Sets the keys of the section in their order, as WritePrivateProfileStringW would one after the
// other, but reads the file once and replaces it once. An entry that call would refuse is
// skipped and named in the failure; the others are written all the same. A failure to read or
// replace the file leaves it as it was.
CStatus WritePrivateProfileKeysW(const std::wstring& section,
                                 const std::vector<CProfileEntry>& entries,
                                 const std::wstring& path);
