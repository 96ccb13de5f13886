#include "platform/ReplacingFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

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
    if (!SplitTarget(targetPath)) {
        return;
    }
    const int dirFd = ::open(m_strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        m_nErrno = errno;
        m_bFailed = true;
        return;
    }
    m_folder = std::make_shared<const CFolderHandle>(dirFd);
    m_dirFd = dirFd;
    RemoveLeftoverTemporariesOnceInARow(m_dirFd, m_strFolder);
    // Callers on their own learn of a refused target from IsOpen(), before they produce the
    // bytes.
    m_bTargetJudged = true;
    if (!TargetIsWritable(m_dirFd, m_strName) || !OpenTemporary()) {
        m_bFailed = true;
    }
}

CReplacingFile::CReplacingFile(const std::filesystem::path& targetPath, CFolderHandles& folders) {
    if (!SplitTarget(targetPath)) {
        return;
    }
    const std::filesystem::path folder(m_strFolder);
    if (!OpenTemporaryIn(folders.Acquire(folder)) && m_nErrno == ENOENT && m_folder != nullptr) {
        // The folder was removed after the cache opened it: nothing can be created there.
        OpenTemporaryIn(folders.Reopen(folder, m_folder));
    }
}

CReplacingFile::~CReplacingFile() {
    Discard();
}

// False when the path cannot name a file.
bool CReplacingFile::SplitTarget(const std::filesystem::path& targetPath) {
    const std::string& target = targetPath.native();
    if (target.find('\0') != std::string::npos) {
        m_bFailed = true;  // the system would see a shorter path: another file
        return false;
    }
    const size_t slash = target.rfind('/');
    m_strFolder = slash == std::string::npos ? "./" : target.substr(0, slash + 1);
    m_strName = slash == std::string::npos ? target : target.substr(slash + 1);
    return !m_strName.empty();  // else the path names a folder
}

// folder is nullptr, with errno set, when it could not be opened.
bool CReplacingFile::OpenTemporaryIn(FolderHandlePtr folder) {
    if (folder == nullptr) {
        m_nErrno = errno;
        m_folder.reset();
        m_dirFd = -1;
        m_bFailed = true;
        return false;
    }
    m_folder = std::move(folder);
    m_dirFd = m_folder->Fd();
    m_bFailed = !OpenTemporary();
    return !m_bFailed;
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
        // Most files are tiles, far below the gathering size; a block of 64 KB or more would
        // make the allocator consolidate its free lists each time it is given back.
        m_gathered.reserve(kFirstGatherBytes);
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
    if (closed != 0) {
        m_nErrno = errno;
        Discard();
        return false;
    }
    if (!RenameOverTarget()) {
        Discard();
        return false;
    }
    m_strTempName.clear();
    m_strTempPath.clear();
    return true;
}

// A new target, the common case, costs the one rename that will not replace anything; only a
// target found to exist is judged, by the rule the constructor on its own applies up front.
// A file system without that kind of rename has every target judged.
bool CReplacingFile::RenameOverTarget() {
    const char* temp = m_strTempName.c_str();
    const char* name = m_strName.c_str();
    if (!m_bTargetJudged) {
        if (::renameat2(m_dirFd, temp, m_dirFd, name, RENAME_NOREPLACE) == 0) {
            return true;
        }
        if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) {
            m_nErrno = errno;
            return false;
        }
        if (!TargetIsWritable(m_dirFd, m_strName)) {
            m_nErrno = EACCES;
            return false;
        }
    }
    if (::renameat(m_dirFd, temp, m_dirFd, name) != 0) {
        m_nErrno = errno;
        return false;
    }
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
