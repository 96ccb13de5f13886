// An exclusive flock on a folder itself, for writers that must take turns in it without leaving
// a lock file beside what they write. The kernel frees it when its process ends, however it
// ends. The object owns the folder's descriptor; the lock goes with it.
#pragma once

#include <functional>
#include <string>

#include "platform/Lock.h"

class CDirectoryLock : public INoCopy {
public:
    // Takes the lock on the folder (native path), waiting while another holder has it: asks
    // bStop now and then, and onWait once when the wait begins.
    CDirectoryLock(const std::string& strFolder, const std::function<bool()>& bStop,
                   const std::function<void()>& onWait);
    ~CDirectoryLock() override;

    bool Held() const { return m_bHeld; }

private:
    int m_fd = -1;
    bool m_bHeld = false;
};
