#include "platform/FolderHandles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/TemporaryNames.h"

CFolderHandle::~CFolderHandle() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

CFolderHandles::CFolderHandles(size_t nMaxOpen) : m_nMaxOpen(nMaxOpen > 0 ? nMaxOpen : 1) {}

FolderHandlePtr CFolderHandles::Acquire(const std::filesystem::path& folder) {
    const std::string& strFolder = folder.native();
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        const auto found = m_byFolder.find(strFolder);
        if (found != m_byFolder.end()) {
            m_recent.splice(m_recent.begin(), m_recent, found->second);
            return found->second->second;
        }
    }
    return OpenAndCache(strFolder);
}

FolderHandlePtr CFolderHandles::Reopen(const std::filesystem::path& folder,
                                       const FolderHandlePtr& stale) {
    const std::string& strFolder = folder.native();
    FolderHandlePtr dropped;  // closed, if nothing else holds it, once the lock is released
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        const auto found = m_byFolder.find(strFolder);
        if (found != m_byFolder.end()) {
            if (found->second->second != stale) {
                return found->second->second;  // another file has opened it afresh already
            }
            dropped = std::move(found->second->second);
            m_recent.erase(found->second);
            m_byFolder.erase(found);
        }
    }
    return OpenAndCache(strFolder);
}

size_t CFolderHandles::CachedCount() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_byFolder.size();
}

FolderHandlePtr CFolderHandles::OpenAndCache(const std::string& strFolder) {
    const int fd = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    auto opened = std::make_shared<const CFolderHandle>(fd);
    std::vector<FolderHandlePtr> evicted;  // closed outside the lock
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        const auto found = m_byFolder.find(strFolder);
        if (found != m_byFolder.end()) {
            m_recent.splice(m_recent.begin(), m_recent, found->second);
            return found->second->second;  // the other thread's handle; ours closes unused
        }
        m_recent.emplace_front(strFolder, opened);
        m_byFolder.emplace(strFolder, m_recent.begin());
        while (m_recent.size() > m_nMaxOpen) {
            evicted.push_back(std::move(m_recent.back().second));
            m_byFolder.erase(m_recent.back().first);
            m_recent.pop_back();
        }
    }
    // Only the thread that put the folder in scans it; the others may already write there,
    // which is safe since a live writer's file is never taken for a leftover.
    RemoveLeftoverTemporaries(fd);
    return opened;
}
