#include "platform/Lock.h"

#include <chrono>

bool CWin32Mutex::Lock(uint32_t dwTimeoutMs) {
    if (dwTimeoutMs == INFINITE_WAIT) {
        m_mutex.lock();
        return true;
    }
    return m_mutex.try_lock_for(std::chrono::milliseconds(dwTimeoutMs));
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
