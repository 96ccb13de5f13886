/*
 * POSIX versions of the path helpers. They take wide paths and convert them to UTF-8 through
 * ToNativePath. ReadRegularFile checks the path, then reads in 1 MiB blocks under a byte limit,
 * polling for a stop. ReadWholeFile appends a whole file with no limit. FolderWriteProblem creates
 * the folder and proves it writable with a temporary file.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/Utf8.h"

std::string ToNativePath(const std::wstring& path) {
    return WideToUtf8(path);
}

bool CreateDirectoryW(const std::wstring& path) {
    // mkdir's mode is reduced by the umask. The call also gives false when the path already
    // exists.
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

std::string FolderInPlaceOfFile(const std::filesystem::path& path, const std::string& strWhat) {
    std::error_code error;
    // The error_code overload never throws: a path that cannot be checked counts as not a folder,
    // and the empty string means no problem.
    return std::filesystem::is_directory(path, error) ? "is a folder, not " + strWhat : "";
}

CStatus ReadRegularFile(const std::filesystem::path& path, const std::string& strWhat,
                        uint64_t nMaxBytes, const std::function<bool()>& isStopRequested,
                        std::string& bytes) {
    constexpr size_t kBlockBytes = 1 << 20;
    // The folder check comes first because opening a folder read-only succeeds on Linux and would
    // only be caught later by fstat.
    if (std::string folder = FolderInPlaceOfFile(path, strWhat); !folder.empty()) {
        return CStatus::Failure(folder);
    }
    // Without O_NONBLOCK a named pipe would hold the open until some writer came.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return CStatus::Failure("cannot be read");
    }
    // CCloser closes fd on every return below, including the early failures.
    struct CCloser {
        int fd;
        ~CCloser() { ::close(fd); }
    } const closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return CStatus::Failure("cannot be read");
    }
    if (!S_ISREG(st.st_mode)) {
        return CStatus::Failure(S_ISDIR(st.st_mode)
                                    ? "is a folder, not " + strWhat
                                    : "is a device, pipe or socket, not " + strWhat);
    }
    // The MB figure is truncated: nMaxBytes 3670016 gives "has more than 3 MB".
    const std::string tooLarge = "has more than " + std::to_string(nMaxBytes >> 20) +
                                 " MB, more than " + strWhat + " may have";
    if (static_cast<uint64_t>(st.st_size) > nMaxBytes) {
        return CStatus::Failure(tooLarge);
    }
    std::string text;
    text.reserve(static_cast<size_t>(st.st_size));
    std::vector<char> block(kBlockBytes);
    for (;;) {
        // The stop is checked before each block, so it is noticed after at most one more 1 MiB
        // read.
        if (isStopRequested && isStopRequested()) {
            return CStatus::Failure("reading stopped", EFailure::Interrupted);
        }
        const ssize_t nRead = ::read(fd, block.data(), block.size());
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead < 0) {
            return CStatus::Failure("cannot be read");
        }
        if (nRead == 0) {
            break;
        }
        // A file that grows while it is read is held to the same limit.
        if (text.size() + static_cast<size_t>(nRead) > nMaxBytes) {
            return CStatus::Failure(tooLarge);
        }
        text.append(block.data(), static_cast<size_t>(nRead));
    }
    bytes = std::move(text);
    return COk{};
}

bool DeleteFileW(const std::wstring& path) {
    return ::unlink(ToNativePath(path).c_str()) == 0;
}

std::wstring GetExecutablePath() {
    std::vector<char> buffer(4096);
    // readlink writes no terminator, so n is used as the length. Failure gives an empty path.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) {
        return {};
    }
    return Utf8ToWide(std::string_view(buffer.data(), static_cast<size_t>(n)));
}

// Appends to bytes without clearing it first. On Failed, bytes keeps whatever was read before the
// error.
EReadResult ReadWholeFile(const std::string& nativePath, std::string& bytes) {
    const int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR, a file where a folder of the path should be, also counts as Missing.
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
    // A NUL would silently cut the path at the C calls below, so it is refused first.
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
    // mkstemp replaces XXXXXX with unique characters and creates the file exclusively. The probe
    // is closed and unlinked at once, so a successful check leaves nothing behind.
    std::string probe = native + "/.orvelle-write-check-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        return CStatus::Failure(std::strerror(errno));
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return COk{};
}
