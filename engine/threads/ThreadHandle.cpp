#include "engine/threads/ThreadHandle.h"

#include <chrono>

#include "engine/threads/Thread.h"
#include "platform/Lock.h"

CThreadHandle::~CThreadHandle() {
    Join();
}

void CThreadHandle::HoldObject() {
    m_gate.lock();
}

void CThreadHandle::LetGoOfObject() {
    m_gate.unlock();
}

bool CThreadHandle::TakeBackObject() {
    m_gate.lock();
    if (m_bAbandoned) {
        m_gate.unlock();
        m_bToldLeftRunning = true;
        return false;
    }
    return true;
}

void CThreadHandle::ReleaseObjectAtEnd() {
    if (!m_bToldLeftRunning) {
        m_gate.unlock();
    }
}

void CThreadHandle::MarkEnded(uint32_t dwExitCode) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_dwExitCode = m_bForced ? kForcedExitCode : dwExitCode;
    m_bEnded = true;
    m_ended.notify_all();
}

bool CThreadHandle::HasEnded() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_bEnded || m_bLeftRunning;
}

bool CThreadHandle::WaitForEnd(uint32_t dwTimeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (dwTimeoutMs == INFINITE_WAIT) {
        m_ended.wait(lock, [this] { return m_bEnded; });
        return true;
    }
    return m_ended.wait_for(lock, std::chrono::milliseconds(dwTimeoutMs),
                            [this] { return m_bEnded; });
}

void CThreadHandle::BeginForcedEnd(const std::function<void(uint32_t)>& interrupt) {
    std::lock_guard<std::mutex> guard(m_mutex);
    BeginForcedEndLocked(interrupt);
}

void CThreadHandle::BeginForcedEndLocked(const std::function<void(uint32_t)>& interrupt) {
    if (m_bEnded || m_bForced) {
        return;
    }
    // While m_bEnded is false the thread has not left, so its kernel id is still its own.
    m_bForced = true;
    interrupt(m_dwThreadId);
}

bool CThreadHandle::WasForced() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_bForced;
}

EForcedEnd CThreadHandle::ForceEnd(const std::function<void(uint32_t)>& interrupt,
                                   uint32_t dwTimeoutMs) {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_bEnded) {
            return m_bForced ? EForcedEnd::Ended : EForcedEnd::AlreadyEnded;
        }
        BeginForcedEndLocked(interrupt);
        if (m_ended.wait_for(lock, std::chrono::milliseconds(dwTimeoutMs),
                             [this] { return m_bEnded; })) {
            return EForcedEnd::Ended;
        }
    }
    // The thread lets go of the gate only where it touches nothing of its object; holding the
    // gate, the owner knows the thread will not touch it again.
    std::lock_guard<std::mutex> gate(m_gate);
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_bEnded) {
            return EForcedEnd::Ended;
        }
        m_bLeftRunning = true;
    }
    m_bAbandoned = true;
    m_thread.detach();
    return EForcedEnd::LeftRunning;
}

uint32_t CThreadHandle::ExitCode() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_bLeftRunning) {
        return kForcedExitCode;
    }
    return m_bEnded ? m_dwExitCode : kStillActive;
}

void CThreadHandle::Join() {
    if (!m_thread.joinable()) {
        return;
    }
    // The thread may hold the last reference to its handle, and would then be the one here.
    if (m_thread.get_id() == std::this_thread::get_id()) {
        m_thread.detach();
        return;
    }
    m_thread.join();
}
