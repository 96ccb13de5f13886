#include "platform/FileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/Utf8.h"

std::string ToNativePath(const std::wstring& path) {
    return WideToUtf8(path);
}

bool CreateDirectoryW(const std::wstring& path) {
    return ::mkdir(ToNativePath(path).c_str(), 0777) == 0;
}

bool PathExists(const std::wstring& path) {
    struct stat st {};
    return ::stat(ToNativePath(path).c_str(), &st) == 0;
}

bool IsRegularFile(const std::wstring& path) {
    struct stat st {};
    return ::stat(ToNativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DeleteFileW(const std::wstring& path) {
    return ::unlink(ToNativePath(path).c_str()) == 0;
}

std::wstring GetExecutablePath() {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) {
        return {};
    }
    return Utf8ToWide(std::string_view(buffer.data(), static_cast<size_t>(n)));
}

std::optional<std::string> ReadFileBytes(const std::string& nativePath) {
    std::ifstream in(nativePath, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}
