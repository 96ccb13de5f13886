// A lock on a lock file, taken with flock so that the kernel frees it when its process ends,
// however it ends (a crash or SIGKILL leaves no stale lock). Exclusive holders exclude every
// other holder; shared holders (the shards of one run) exclude only exclusive ones. Each holder
// writes its process id into the file, so that a refused one can name who holds it. The object
// owns the file descriptor; the lock goes with it.
#pragma once

#include <filesystem>
#include <string>

#include "platform/Lock.h"

class CFolderLock : public INoCopy {
public:
    enum class EMode { Exclusive, Shared };

    // Takes the lock on strLockFile (made when missing). Without bWait a lock held by another
    // process is refused at once; with it, the call waits for it.
    CFolderLock(const std::filesystem::path& lockFile, EMode eMode, bool bWait);
    ~CFolderLock() override;

    bool Held() const { return m_bHeld; }
    // Another process holds the lock (as opposed to a file that could not be made at all).
    bool Busy() const { return m_bBusy; }
    // The process id the holder wrote into the file; 0 when it could not be read.
    long HolderPid() const { return m_nHolderPid; }
    // Something that is no lock file of ours sits at its path (a link, a folder, a file that
    // cannot be opened), as opposed to a folder that cannot hold the file at all.
    bool PlaceTaken() const { return m_bPlaceTaken; }
    // Why the lock file could not be opened (a link, a folder, no permission); empty when it was.
    std::string OpenProblem() const;

private:
    int m_fd = -1;
    bool m_bHeld = false;
    bool m_bBusy = false;
    long m_nHolderPid = 0;
    int m_nErrno = 0;  // of the failed open
    bool m_bPlaceTaken = false;
};
