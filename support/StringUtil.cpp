#include "support/StringUtil.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Utf8.h"

namespace {

// The longest executable path handed out, as the original fixed buffer allowed.
constexpr size_t kMaxModulePath = 260;

void UseForwardSlashes(std::wstring& path) {
    std::replace(path.begin(), path.end(), L'\\', L'/');
}

bool EndsWithSeparator(const std::wstring& path) {
    return !path.empty() && (path.back() == L'\\' || path.back() == L'/');
}

}  // namespace

std::string ToUtf8(const wchar_t* text) {
    if (text == nullptr || *text == L'\0') {
        return {};
    }
    return WideToUtf8(text);
}

std::string ToAnsi(const std::wstring& text) {
    // The narrow code page is UTF-8 here, so every code point converts; like the platform
    // converter, the text ends at its first NUL.
    return WideToUtf8(std::wstring_view(text.c_str()));
}

std::wstring GetModulePath() {
    std::wstring path = GetExecutablePath();
    if (path.size() > kMaxModulePath) {
        path.resize(kMaxModulePath);
    }
    return path;
}

std::wstring GetModuleFolder() {
    return CPathParts(GetModulePath()).folder;
}

CPathParts::CPathParts(const std::wstring& path) : fullPath(path) {
    std::wstring copy = path;
    UseForwardSlashes(copy);

    const size_t slash = copy.rfind(L'/');
    if (slash == std::wstring::npos) {
        fileName = copy;
    } else {
        fileName = copy.substr(slash + 1);
        folder = copy.substr(0, slash + 1);
    }

    const size_t dot = fileName.rfind(L'.');
    if (dot == std::wstring::npos) {
        baseName = fileName;
    } else {
        baseName = fileName.substr(0, dot);
        extension = fileName.substr(dot + 1);
    }
}

void NormalizeFolderPath(std::wstring& path) {
    if (path.empty()) {
        return;
    }
    UseForwardSlashes(path);
    if (path.back() != L'/') {
        path += L'/';
    }
}

std::wstring LowerAscii(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        }
    }
    return text;
}

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::wstring TimeToText(int64_t tUnix) {
    std::tm local{};
    if (!ToLocalCalendarTime(tUnix, local)) {
        return {};
    }
    // tm_year + 1900 overflows an int near the end of the calendar's range, and a year past
    // 9999 no longer fits the fourteen digits: neither moment has a text.
    const int64_t year = static_cast<int64_t>(local.tm_year) + 1900;
    if (year < 0 || year > 9999) {
        return {};
    }
    wchar_t text[64] = {};
    std::swprintf(text, sizeof(text) / sizeof(text[0]), L"%04d%02d%02d%02d%02d%02d",
                  static_cast<int>(year), local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec);
    return text;
}

int CreateFolderTree(const wchar_t* path) {
    if (path == nullptr || *path == L'\0') {
        return 0;
    }
    // Both separators mean the same folder boundary; the kernel knows only '/'.
    std::wstring target = path;
    UseForwardSlashes(target);

    std::wstring trimmed = target;
    if (EndsWithSeparator(trimmed)) {
        trimmed.pop_back();
    }
    // The parent is strictly shorter than the path, so the recursion ends. When another thread
    // creates the same folders meanwhile, our creation fails harmlessly and the folder exists
    // either way.
    const std::wstring parent = CPathParts(trimmed).folder;
    if (!parent.empty() && !PathExists(parent)) {
        CreateFolderTree(parent.c_str());
    }
    return CreateDirectoryW(target) ? 0 : -1;
}

std::string_view TrimmedBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}
