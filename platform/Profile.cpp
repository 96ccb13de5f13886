#include "platform/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/ProfileText.h"
#include "platform/Utf8.h"

namespace {

std::string NativeProfilePath(const std::wstring& path) {
    std::wstring slashed = path;
    for (wchar_t& c : slashed) {
        if (c == L'\\') {
            c = L'/';
        }
    }
    return ToNativePath(slashed);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Writes the bytes to a fresh file beside the target and renames it into place. The temporary
// name carries the process id and a counter, so concurrent writers never share one.
bool ReplaceFileContents(const std::string& nativePath, std::string_view bytes) {
    static std::atomic<unsigned> s_nTempCounter{0};
    const std::string tempPath = nativePath + ".~" + std::to_string(::getpid()) + "-" +
                                 std::to_string(s_nTempCounter.fetch_add(1));
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    struct stat existing {};
    bool bOk = true;
    if (::stat(nativePath.c_str(), &existing) == 0) {
        bOk = ::fchmod(fd, existing.st_mode & 07777) == 0;
    }
    bOk = bOk && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    bOk = ::close(fd) == 0 && bOk;
    bOk = bOk && ::rename(tempPath.c_str(), nativePath.c_str()) == 0;
    if (!bOk) {
        ::unlink(tempPath.c_str());
    }
    return bOk;
}

bool HasLineBreak(const std::wstring& text) {
    return text.find_first_of(L"\r\n") != std::wstring::npos;
}

bool IsAcceptableWrite(const std::string& section, const std::string& key,
                       const std::wstring& value) {
    return !section.empty() && !key.empty() && section.find(']') == std::string::npos &&
           key.find('=') == std::string::npos && key.front() != '[' && !HasLineBreak(value);
}

// The value as reading finds it, or nothing when the file, section or key is missing.
bool FindValue(const std::wstring& section, const std::wstring& key, const std::wstring& path,
               std::string& value) {
    std::string bytes;
    if (ReadWholeFile(NativeProfilePath(path), bytes) != EReadResult::Read) {
        return false;
    }
    const std::vector<std::string> lines = SplitProfileLines(bytes);
    const CProfileKeyPlace place =
        LocateProfileKey(lines, TrimBlanks(WideToUtf8(section)), TrimBlanks(WideToUtf8(key)));
    if (place.nKeyLine < 0) {
        return false;
    }
    value = ProfileLineValue(lines[static_cast<size_t>(place.nKeyLine)]);
    return true;
}

std::wstring CutToBuffer(std::wstring text, size_t nBufferSize) {
    if (nBufferSize == 0) {
        return {};
    }
    if (text.size() > nBufferSize - 1) {
        text.resize(nBufferSize - 1);
    }
    return text;
}

uint32_t ParseProfileInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') {
        ++i;
    }
    bool bNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        bNegative = text[i] == '-';
        ++i;
    }
    uint32_t nValue = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        nValue = nValue * 10u + static_cast<uint32_t>(text[i] - '0');
    }
    return bNegative ? 0u - nValue : nValue;
}

}  // namespace

std::wstring GetPrivateProfileStringW(const std::wstring& section, const std::wstring& key,
                                      const std::wstring& defaultValue, size_t nBufferSize,
                                      const std::wstring& path) {
    std::string value;
    if (FindValue(section, key, path, value)) {
        return CutToBuffer(Utf8ToWide(value), nBufferSize);
    }
    std::wstring fallback = defaultValue;
    while (!fallback.empty() && (fallback.back() == L' ' || fallback.back() == L'\t')) {
        fallback.pop_back();
    }
    return CutToBuffer(std::move(fallback), nBufferSize);
}

std::vector<std::wstring> GetPrivateProfileKeysW(const std::wstring& section,
                                                 const std::wstring& path) {
    std::vector<std::wstring> keys;
    std::string bytes;
    if (ReadWholeFile(NativeProfilePath(path), bytes) != EReadResult::Read) {
        return keys;
    }
    for (const std::string& key :
         ProfileSectionKeys(SplitProfileLines(bytes), TrimBlanks(WideToUtf8(section)))) {
        keys.push_back(Utf8ToWide(key));
    }
    return keys;
}

uint32_t GetPrivateProfileIntW(const std::wstring& section, const std::wstring& key,
                               int32_t nDefault, const std::wstring& path) {
    std::string value;
    if (!FindValue(section, key, path, value) || value.empty()) {
        return static_cast<uint32_t>(nDefault);
    }
    return ParseProfileInteger(value);
}

bool WritePrivateProfileStringW(const std::wstring& section, const std::wstring& key,
                                const std::wstring& value, const std::wstring& path) {
    if (HasLineBreak(section) || HasLineBreak(key)) {
        return false;
    }
    const std::string sectionName = TrimBlanks(WideToUtf8(section));
    const std::string keyName = TrimBlanks(WideToUtf8(key));
    if (!IsAcceptableWrite(sectionName, keyName, value)) {
        return false;
    }
    const std::string nativePath = NativeProfilePath(path);
    std::string bytes;
    if (ReadWholeFile(nativePath, bytes) == EReadResult::Failed) {
        return false;
    }
    std::vector<std::string> lines = SplitProfileLines(bytes);
    SetProfileKey(lines, sectionName, keyName, WideToUtf8(value));
    std::string updated;
    updated.reserve(bytes.size() + keyName.size() + value.size() + 8);
    for (const std::string& line : lines) {
        updated += line;
    }
    return ReplaceFileContents(nativePath, updated);
}
