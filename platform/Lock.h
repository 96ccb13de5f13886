// The lock kit: a copy-forbidding base, the lock interface, the re-entrant timed lock every
// part of the system uses, and a guard that holds a lock for one scope.
#pragma once

#include <cstdint>
#include <mutex>

constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFF;

// Objects of derived classes cannot be copied or assigned.
class INoCopy {
public:
    INoCopy() = default;
    virtual ~INoCopy() = default;
    INoCopy(const INoCopy&) = delete;
    INoCopy& operator=(const INoCopy&) = delete;
};

class IMutex : public INoCopy {
public:
    // Waits at most dwTimeoutMs (INFINITE_WAIT: without limit); true when the caller now holds it.
    virtual bool Lock(uint32_t dwTimeoutMs) = 0;
    // Releases one hold of the calling thread; true on success.
    virtual bool Unlock() = 0;
};

// Thinly wraps std::recursive_timed_mutex: a holder may take it again and releases it once per
// take. Threads here always leave cooperatively, so a lock is never abandoned by its holder.
class CWin32Mutex : public IMutex {
public:
    bool Lock(uint32_t dwTimeoutMs) override;
    bool Unlock() override;

private:
    std::recursive_timed_mutex m_mutex;
};

// Takes the lock without limit for the life of the guard; does not own the lock.
class CScopeLock {
public:
    explicit CScopeLock(IMutex* pMutex);
    virtual ~CScopeLock();
    CScopeLock(const CScopeLock&) = delete;
    CScopeLock& operator=(const CScopeLock&) = delete;

private:
    IMutex* m_pMutex;
};
