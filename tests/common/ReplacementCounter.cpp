/*
 * Watches the file's folder through inotify for entries moved into it and counts the events naming
 * the file. The descriptor is non-blocking, so Count drains whatever events are queued and returns
 * the running total without waiting.
 */
#include "tests/common/ReplacementCounter.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace test_files {

CReplacementCounter::CReplacementCounter(const std::filesystem::path& file)
    : m_strName(file.filename().string()) {
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0) {
        // A bare file name has an empty parent path, so the current folder is watched then.
        const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
        m_watch = ::inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_TO);
    }
}

CReplacementCounter::~CReplacementCounter() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int CReplacementCounter::Count() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t nRead = ::read(m_fd, buffer, sizeof buffer);
        if (nRead <= 0) {
            return m_nCount;
        }
        // Events have variable length: a fixed header, then len bytes of padded name. The header
        // is copied out of the byte buffer, and the offset advances past both parts.
        for (ssize_t at = 0; at < nRead;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* szName = buffer + at + sizeof event;
            if (event.len > 0 && m_strName == szName) {
                ++m_nCount;
            }
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
}

}  // namespace test_files
