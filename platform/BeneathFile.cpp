/*
 * Reads a file named by a relative path without leaving an open folder. ReadFile rejects paths
 * with empty, "." or ".." components. OpenBeneath then opens the file with openat2 restricted
 * beneath the folder, falling back to an openat walk, one component at a time, when the kernel
 * lacks that syscall. The descriptor is checked with fstat for a regular file within the byte
 * limit before pread copies it, and the errno of a failed open is mapped to Missing, Refused or
 * Failed.
 */
#include "platform/BeneathFile.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace {

// O_NONBLOCK: opening a FIFO for reading then returns at once instead of waiting for a writer.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

int OpenAt2(int nFolder, const char* relative) {
    open_how how{};
    how.flags = static_cast<uint64_t>(kOpenFlags);
    // These resolve flags keep resolution below nFolder and refuse a symbolic or magic link on any
    // component, not only on the last as O_NOFOLLOW alone would.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, nFolder, relative, &how, sizeof how));
}

// For kernels without openat2: one component at a time, none of them followed when a link.
int OpenByComponents(int nFolder, const std::string& relative) {
    // The folder descriptor is duplicated so the loop can close fd at every step without closing
    // m_fd. If dup fails, the loop is skipped and -1 comes back. Example: "a/b/c.png" opens "a",
    // then "b" inside it, both with O_DIRECTORY, then "c.png". errno is restored after close so
    // the caller sees openat's error.
    int fd = ::dup(nFolder);
    size_t nStart = 0;
    while (fd >= 0) {
        const size_t nSlash = relative.find('/', nStart);
        const std::string name = relative.substr(nStart, nSlash - nStart);
        const bool bLast = nSlash == std::string::npos;
        const int nNext = ::openat(fd, name.c_str(), bLast ? kOpenFlags : kOpenFlags | O_DIRECTORY);
        const int nErrno = errno;
        ::close(fd);
        errno = nErrno;
        fd = nNext;
        if (bLast) {
            break;
        }
        nStart = nSlash + 1;
    }
    return fd;
}

bool PlainRelative(const std::string& relative) {
    // Examples: "/a", "a/", "a//b", "./a" and "a/../b" give false, while "z/1/2.png" gives true.
    if (relative.empty() || relative.front() == '/' || relative.back() == '/') {
        return false;
    }
    size_t nStart = 0;
    for (;;) {
        const size_t nSlash = relative.find('/', nStart);
        const std::string_view name = std::string_view(relative).substr(
            nStart, nSlash == std::string::npos ? std::string::npos : nSlash - nStart);
        if (name.empty() || name == "." || name == "..") {
            return false;
        }
        if (nSlash == std::string::npos) {
            return true;
        }
        nStart = nSlash + 1;
    }
}

}  // namespace

COpenFolder::COpenFolder(const std::filesystem::path& folder)
    : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

COpenFolder::~COpenFolder() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool COpenFolder::Removed() const {
    struct stat info {};
    // A folder removed while held open has a link count of 0. A descriptor that never opened or
    // cannot be stat'ed also counts as removed.
    return m_fd < 0 || ::fstat(m_fd, &info) != 0 || info.st_nlink == 0;
}

int COpenFolder::OpenBeneath(const std::string& relative) const {
    const int fd = OpenAt2(m_fd, relative.c_str());
    // Any openat2 result other than ENOSYS is final, including ELOOP for a link or EXDEV for an
    // escape. The component walk runs only where the syscall does not exist.
    if (fd >= 0 || errno != ENOSYS) {
        return fd;
    }
    return OpenByComponents(m_fd, relative);
}

EBeneathRead COpenFolder::ReadFile(const std::string& relative, size_t nMaxBytes,
                                   std::string& bytes) const {
    if (!PlainRelative(relative)) {
        return EBeneathRead::Refused;
    }
    const int fd = OpenBeneath(relative);
    if (fd < 0) {
        switch (errno) {
            case ENOENT:
            case ENOTDIR:
                return EBeneathRead::Missing;
            case ELOOP:
            case EXDEV:
            case ENXIO:  // a socket
                return EBeneathRead::Refused;
            default:
                return EBeneathRead::Failed;
        }
    }
    struct stat info {};
    EBeneathRead eResult = EBeneathRead::Failed;
    if (::fstat(fd, &info) == 0) {
        // A FIFO or device, opened without blocking thanks to O_NONBLOCK, is refused here. The
        // size is taken once, so a file that grows afterwards is read only up to this size.
        eResult = !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > nMaxBytes
                      ? EBeneathRead::Refused
                      : EBeneathRead::Read;
    }
    std::string read;
    if (eResult == EBeneathRead::Read) {
        read.resize(static_cast<size_t>(info.st_size));
        size_t nDone = 0;
        while (nDone < read.size()) {
            const ssize_t n =
                ::pread(fd, read.data() + nDone, read.size() - nDone, static_cast<off_t>(nDone));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A zero read before the expected size means the file shrank while being read, which
            // counts as Failed. pread at explicit offsets needs no file position.
            if (n <= 0) {
                eResult = EBeneathRead::Failed;
                break;
            }
            nDone += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    // bytes is assigned only on Read. Every other result leaves the caller's bytes untouched.
    if (eResult == EBeneathRead::Read) {
        bytes = std::move(read);
    }
    return eResult;
}
