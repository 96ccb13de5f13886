#include "platform/ReplacingFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/FileSystem.h"
#include "platform/ThreadId.h"

namespace {

constexpr int kMaxNameAttempts = 100;

std::atomic<unsigned> g_nextSuffix{0};

// "<target>.<thread id>-<n>.tmp": unique among the writers of this process, and a leftover of a
// crashed run is not taken for a tile.
std::string TemporaryName(const std::string& target) {
    return target + "." + std::to_string(GetCurrentThreadId()) + "-" +
           std::to_string(g_nextSuffix.fetch_add(1)) + ".tmp";
}

}  // namespace

CReplacingFile::CReplacingFile(const std::wstring& targetPath)
    : m_strTargetPath(ToNativePath(targetPath)) {
    for (int attempt = 0; attempt < kMaxNameAttempts && m_fd < 0; ++attempt) {
        m_strTempPath = TemporaryName(m_strTargetPath);
        m_fd = ::open(m_strTempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (m_fd < 0) {
        m_strTempPath.clear();
    }
}

CReplacingFile::~CReplacingFile() {
    Discard();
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
    if (closed != 0 || std::rename(m_strTempPath.c_str(), m_strTargetPath.c_str()) != 0) {
        Discard();
        return false;
    }
    m_strTempPath.clear();
    return true;
}

void CReplacingFile::Discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_strTempPath.empty()) {
        ::unlink(m_strTempPath.c_str());
        m_strTempPath.clear();
    }
    m_bFailed = true;
}
