#include "platform/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileSystem.h"

CLogFile::~CLogFile() {
    Close();
}

bool CLogFile::OpenForAppend(const std::wstring& path) {
    return OpenWithFlags(path, O_WRONLY | O_CREAT | O_APPEND);
}

bool CLogFile::OpenEmptied(const std::wstring& path) {
    // O_APPEND here too: should another process lengthen the file, we still never write into
    // the middle of it.
    return OpenWithFlags(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND);
}

bool CLogFile::OpenWithFlags(const std::wstring& path, int nFlags) {
    Close();
    // 0666 before the umask: other users and processes may read the log while it grows. Never
    // through a link, which would have the run write into whatever file it points to.
    m_nFd = ::open(ToNativePath(path).c_str(), nFlags | O_CLOEXEC | O_NOFOLLOW, 0666);
    return m_nFd >= 0;
}

void CLogFile::Close() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
    }
}

int64_t CLogFile::Length() const {
    struct stat st {};
    if (m_nFd < 0 || ::fstat(m_nFd, &st) != 0) {
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

bool CLogFile::Write(std::string_view bytes) {
    if (m_nFd < 0) {
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_nFd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}
