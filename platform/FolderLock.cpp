#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

CFolderLock::CFolderLock(const std::wstring& strLockFile, EMode eMode, bool bWait) {
    m_fd = ::open(ToNativePath(strLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (m_fd < 0) {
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
