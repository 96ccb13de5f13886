// Open folders shared by the replacing files of one download run, so that a tile costs no open
// and close of its folder. The cache owns its descriptors; a file that took one shares it until
// the file is done, even when the cache has closed its own reference to make room.
#pragma once

#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/Lock.h"

// One open folder; the descriptor closes with the last owner.
class CFolderHandle : public INoCopy {
public:
    explicit CFolderHandle(int fd) : m_fd(fd) {}
    ~CFolderHandle() override;

    int Fd() const { return m_fd; }

private:
    const int m_fd;
};

using FolderHandlePtr = std::shared_ptr<const CFolderHandle>;

// Keyed by the folder's path as given: the same folder spelt two ways takes two places, and a
// relative path is taken against the working directory of its first use. A folder is looked at
// for leftover temporary files when it enters the cache, so a run scans each folder once (again
// only when it comes back after being closed to make room). Safe to share between threads;
// a lookup of a cached folder makes no system call.
class CFolderHandles : public INoCopy {
public:
    static constexpr size_t kDefaultMaxOpen = 256;

    explicit CFolderHandles(size_t nMaxOpen = kDefaultMaxOpen);

    // The open folder; nullptr with errno set when it cannot be opened.
    FolderHandlePtr Acquire(const std::filesystem::path& folder);

    // For a folder whose descriptor stopped leading anywhere (the folder was removed, maybe made
    // again): forgets stale if the cache still holds it and opens the folder afresh.
    FolderHandlePtr Reopen(const std::filesystem::path& folder, const FolderHandlePtr& stale);

    // The number of folders the cache holds open (files may hold more that it let go).
    size_t CachedCount() const;

private:
    using CEntry = std::pair<std::string, FolderHandlePtr>;

    // Opens the folder outside the lock (a scan may take a while) and caches it, unless another
    // thread got there first: then its handle wins and this one is closed unused.
    FolderHandlePtr OpenAndCache(const std::string& strFolder);

    const size_t m_nMaxOpen;
    mutable std::mutex m_mutex;
    std::list<CEntry> m_recent;  // most recently used first
    std::unordered_map<std::string, std::list<CEntry>::iterator> m_byFolder;
};
