#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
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

EReadResult ReadWholeFile(const std::string& nativePath, std::string& bytes) {
    const int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT || errno == ENOTDIR ? EReadResult::Missing : EReadResult::Failed;
    }
    char chunk[8192];
    EReadResult result = EReadResult::Read;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            bytes.append(chunk, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            result = EReadResult::Failed;
            break;
        }
    }
    ::close(fd);
    return result;
}

CStatus FolderWriteProblem(const std::filesystem::path& folder) {
    const std::string& native = folder.native();
    if (native.find('\0') != std::string::npos) {
        return CStatus::Failure("the name holds a NUL character");
    }
    std::error_code error;
    if (std::filesystem::exists(native, error) && !std::filesystem::is_directory(native, error)) {
        return CStatus::Failure("it is a file, not a folder");
    }
    std::filesystem::create_directories(native, error);
    if (error) {
        return CStatus::Failure(error.message());
    }
    std::string probe = native + "/.orvelle-write-check-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        return CStatus::Failure(std::strerror(errno));
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return COk{};
}
