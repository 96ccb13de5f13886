/*
 * Holds the end state of one thread. The thread sets it once through MarkEnded; other threads read
 * or wait for it under the mutex and condition variable.
 */
#include "engine/ThreadHandle.h"

#include <chrono>

#include "engine/Thread.h"
#include "platform/Lock.h"

CThreadHandle::~CThreadHandle() {
    Join();
}

void CThreadHandle::MarkEnded(uint32_t dwExitCode) {
    std::lock_guard<std::mutex> guard(m_mutex);
    // ForceEnd sets m_bForced before the thread can mark itself ended, so a forced end replaces
    // the thread's own code with kForcedExitCode.
    m_dwExitCode = m_bForced ? kForcedExitCode : dwExitCode;
    m_bEnded = true;
    m_ended.notify_all();
}

bool CThreadHandle::HasEnded() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_bEnded;
}

bool CThreadHandle::WaitForEnd(uint32_t dwTimeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // INFINITE_WAIT waits without limit; any other value is a limit in milliseconds.
    if (dwTimeoutMs == INFINITE_WAIT) {
        m_ended.wait(lock, [this] { return m_bEnded; });
        return true;
    }
    return m_ended.wait_for(lock, std::chrono::milliseconds(dwTimeoutMs),
                            [this] { return m_bEnded; });
}

int32_t CThreadHandle::ForceEnd(const std::function<void(uint32_t)>& interrupt) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // An ended thread is left alone and interrupt is not called.
    if (m_bEnded) {
        return 0;
    }
    // While m_bEnded is false the thread has not left, so its kernel id is still its own.
    m_bForced = true;
    // interrupt runs with the lock held, so MarkEnded cannot complete until the wait below
    // releases it.
    interrupt(m_dwThreadId);
    m_ended.wait(lock, [this] { return m_bEnded; });
    return 1;
}

uint32_t CThreadHandle::ExitCode() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_bEnded ? m_dwExitCode : kStillActive;
}

void CThreadHandle::Join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}
