// Text conversion, path splitting, time stamps and folder creation. No state; every function
// may be called from any thread at any time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 bytes of a NUL-terminated wide text; empty for null or empty text. Invalid code points
// (lone surrogates, values above U+10FFFF) become U+FFFD.
std::string ToUtf8(const wchar_t* text);
inline std::string ToUtf8(const std::wstring& text) {
    return ToUtf8(text.c_str());
}

// The text in the process's narrow code page, which is UTF-8 here. On failure prints
// "WideCharToMultiByte errorCode = %d\n" to standard output and gives an empty string.
std::string ToAnsi(const std::wstring& text);

// The text with A-Z made a-z and every other character left as it is: for names and keys that
// are ASCII by definition, whatever the locale.
std::wstring LowerAscii(std::wstring text);
std::string LowerAscii(std::string text);

// The text without the spaces and tabs at its ends (an HTTP header's value, say).
std::string_view TrimmedBlanks(std::string_view text);

// Full path of the running executable; a path longer than 260 characters comes back cut short.
std::wstring GetModulePath();

// The executable's folder with '/' separators and a trailing '/'.
std::wstring GetModuleFolder();

// The five parts of one path, split once by the constructor; accepts '\' and '/'.
struct CPathParts {
    explicit CPathParts(const std::wstring& path);

    std::wstring fullPath;   // as passed in
    std::wstring fileName;   // after the last separator; the whole path when there is none
    std::wstring folder;     // up to and including the last separator, '\' made '/'; may be empty
    std::wstring baseName;   // fileName before its last '.'
    std::wstring extension;  // fileName after its last '.', without the dot
};

// '\' becomes '/', and a '/' is appended unless the text already ends in one; empty stays empty.
void NormalizeFolderPath(std::wstring& path);

// Local time of a moment (seconds since 1970 UTC) as 14 digits YYYYMMDDhhmmss; empty when the
// moment is negative or cannot be broken down.
std::wstring TimeToText(int64_t tUnix);

// Creates the folder and every missing folder above it. 0 when the last folder was created
// now, -1 otherwise (including when it already existed). Null or empty: 0.
int CreateFolderTree(const wchar_t* path);
inline int CreateFolderTree(const std::wstring& path) {
    return CreateFolderTree(path.c_str());
}
