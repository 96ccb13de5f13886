#include "platform/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileSystem.h"
#include "platform/TemporaryNames.h"

namespace {

constexpr int kMaxNameAttempts = 100;

// Whether an earlier file of the name may be replaced: none, or one that can be opened for
// writing. A file without any write permission counts as read-only even for a user whom the
// system would let write it anyway.
bool TargetIsWritable(int dirFd, const std::string& name) {
    struct stat info {};
    if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    if (S_ISLNK(info.st_mode)) {
        return true;  // the rename replaces the link itself, never what it points to
    }
    if (S_ISDIR(info.st_mode) || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return false;
    }
    // Opened without truncation and closed at once: the earlier content stays until the rename.
    const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

}  // namespace

CReplacingFile::CReplacingFile(const std::wstring& targetPath)
    : CReplacingFile(std::filesystem::path(ToNativePath(targetPath))) {}

CReplacingFile::CReplacingFile(const std::filesystem::path& targetPath) {
    const std::string& target = targetPath.native();
    if (target.find('\0') != std::string::npos) {
        m_bFailed = true;  // the system would see a shorter path: another file
        return;
    }
    const size_t slash = target.rfind('/');
    m_strFolder = slash == std::string::npos ? "./" : target.substr(0, slash + 1);
    m_strName = slash == std::string::npos ? target : target.substr(slash + 1);
    if (m_strName.empty()) {
        return;  // the path names a folder
    }
    m_dirFd = ::open(m_strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_dirFd >= 0) {
        RemoveLeftoverTemporaries(m_dirFd, m_strFolder);
    }
    if (m_dirFd < 0 || !TargetIsWritable(m_dirFd, m_strName) || !OpenTemporary()) {
        m_bFailed = true;
    }
}

CReplacingFile::~CReplacingFile() {
    Discard();
    if (m_dirFd >= 0) {
        ::close(m_dirFd);
    }
}

bool CReplacingFile::OpenTemporary() {
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        const std::string name = TemporaryFileName();
        m_fd = ::openat(m_dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0666);
        if (m_fd >= 0) {
            m_strTempName = name;
            m_strTempPath = m_strFolder + name;
            return true;
        }
        if (errno != EEXIST) {
            m_nErrno = errno;
            return false;
        }
    }
    return false;
}

bool CReplacingFile::Write(const void* data, size_t size) {
    if (m_bFailed || m_fd < 0) {
        m_bFailed = true;
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    if (m_gathered.capacity() == 0) {
        m_gathered.reserve(kGatherBytes);
    }
    if (m_gathered.size() + size <= kGatherBytes) {
        m_gathered.insert(m_gathered.end(), bytes, bytes + size);
        return true;
    }
    if (!FlushGathered()) {
        return false;
    }
    if (size >= kGatherBytes) {
        return WriteOut(bytes, size);
    }
    m_gathered.assign(bytes, bytes + size);
    return true;
}

bool CReplacingFile::FlushGathered() {
    const bool bWritten = WriteOut(m_gathered.data(), m_gathered.size());
    m_gathered.clear();
    return bWritten;
}

bool CReplacingFile::WriteOut(const char* bytes, size_t size) {
    while (!m_bFailed && size > 0) {
        if (m_fd < 0) {
            m_bFailed = true;
            break;
        }
        const ssize_t written = ::write(m_fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            m_nErrno = written == 0 ? ENOSPC : errno;
            m_bFailed = true;
            break;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return !m_bFailed;
}

// No fsync: a tile lost to a power cut is fetched again by the next download, and the rename
// already keeps readers from seeing half a file.
bool CReplacingFile::Commit() {
    if (m_fd < 0 || m_bFailed || !FlushGathered()) {
        Discard();
        return false;
    }
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0 ||
        ::renameat(m_dirFd, m_strTempName.c_str(), m_dirFd, m_strName.c_str()) != 0) {
        m_nErrno = errno;
        Discard();
        return false;
    }
    m_strTempName.clear();
    m_strTempPath.clear();
    return true;
}

bool CReplacingFile::IsOutOfSpace() const {
    return m_nErrno == ENOSPC || m_nErrno == EDQUOT;
}

void CReplacingFile::Discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_strTempName.empty()) {
        ::unlinkat(m_dirFd, m_strTempName.c_str(), 0);
        m_strTempName.clear();
        m_strTempPath.clear();
    }
    m_bFailed = true;
}
