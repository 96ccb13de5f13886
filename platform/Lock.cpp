#include "platform/Lock.h"

#include <chrono>

bool CWin32Mutex::Lock(uint32_t dwTimeoutMs) {
    if (dwTimeoutMs == INFINITE_WAIT) {
        m_mutex.lock();
        return true;
    }
    if (dwTimeoutMs == 0) {
        return m_mutex.try_lock();
    }
    // Against the system clock the wait goes through pthread_mutex_timedlock. The steady-clock
    // wait of try_lock_for uses pthread_mutex_clocklock, which the thread sanitizer of g++ 12
    // does not see: it then reports the matching Unlock as unpaired and loses the ordering.
    return m_mutex.try_lock_until(std::chrono::system_clock::now() +
                                  std::chrono::milliseconds(dwTimeoutMs));
}

bool CWin32Mutex::Unlock() {
    m_mutex.unlock();
    return true;
}

CScopeLock::CScopeLock(IMutex* pMutex) : m_pMutex(pMutex) {
    if (m_pMutex) {
        m_pMutex->Lock(INFINITE_WAIT);
    }
}

CScopeLock::~CScopeLock() {
    if (m_pMutex) {
        m_pMutex->Unlock();
    }
}
