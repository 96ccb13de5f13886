/*
 * Takes an flock on the folder's own descriptor by polling without blocking. After each failed
 * attempt it checks bStop, calls onWait on the first failure only, and sleeps kRetryMs. Held stays
 * false when the folder cannot be opened, flock fails for another reason, or a stop is asked for.
 * The destructor closes the descriptor either way.
 */
#include "platform/DirectoryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ThreadId.h"

namespace {

// How often a waiting holder tries again: a stop is seen within this.
constexpr uint32_t kRetryMs = 100;

}  // namespace

CDirectoryLock::CDirectoryLock(const std::string& strFolder, const std::function<bool()>& bStop,
                               const std::function<void()>& onWait) {
    m_fd = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        return;
    }
    bool bWaiting = false;
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        // EINTR is retried like contention. Any other flock error gives up at once with the lock
        // not held.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return;
        }
        if (bStop && bStop()) {
            return;
        }
        if (!bWaiting && onWait) {
            onWait();
        }
        bWaiting = true;
        Sleep(kRetryMs);
    }
    m_bHeld = true;
}

CDirectoryLock::~CDirectoryLock() {
    if (m_fd >= 0) {
        ::close(m_fd);  // frees the lock
    }
}
