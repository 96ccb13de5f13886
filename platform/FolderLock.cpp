#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/FileSystem.h"

namespace {

long ReadPid(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

// Padded to one width, so that shared holders writing at once leave one whole number.
void WritePid(int fd) {
    std::string text = std::to_string(static_cast<long>(::getpid()));
    text.resize(20, ' ');
    text += '\n';
    if (::pwrite(fd, text.data(), text.size(), 0) < 0) {
        return;  // the lock holds without it; a refused run then names no process
    }
}

}  // namespace

CFolderLock::CFolderLock(const std::filesystem::path& lockFile, EMode eMode, bool bWait) {
    // Never through a link: a link planted in the folder would have the pid written over
    // whatever it points to.
    m_fd = ::open(lockFile.c_str(),
                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0644);
    struct stat info {};
    if (m_fd < 0) {
        m_nErrno = errno;
        m_bPlaceTaken = ::lstat(lockFile.c_str(), &info) == 0;
        return;
    }
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        m_nErrno = EINVAL;  // a fifo or a device in the lock's place is no lock
        m_bPlaceTaken = true;
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    const int nOperation = (eMode == EMode::Exclusive ? LOCK_EX : LOCK_SH) | (bWait ? 0 : LOCK_NB);
    int nResult = 0;
    do {
        nResult = ::flock(m_fd, nOperation);
    } while (nResult != 0 && errno == EINTR && bWait);
    if (nResult != 0) {
        m_bBusy = errno == EWOULDBLOCK || errno == EINTR;
        m_nHolderPid = ReadPid(m_fd);
        return;
    }
    m_bHeld = true;
    WritePid(m_fd);
}

CFolderLock::~CFolderLock() {
    if (m_fd >= 0) {
        ::close(m_fd);  // frees the lock
    }
}

std::string CFolderLock::OpenProblem() const {
    if (m_nErrno == ELOOP) {
        return "it is a symbolic link";
    }
    if (m_nErrno == EINVAL) {
        return "it is not a regular file";
    }
    return m_nErrno == 0 ? std::string() : std::string(std::strerror(m_nErrno));
}
