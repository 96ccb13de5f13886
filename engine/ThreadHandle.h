// The handle of one running CWin32Thread: the std::thread, its kernel id and its end state.
// Owned by the CWin32Thread; destroyed only after the thread has been joined.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class CThreadHandle {
public:
    CThreadHandle() = default;
    ~CThreadHandle();
    CThreadHandle(const CThreadHandle&) = delete;
    CThreadHandle& operator=(const CThreadHandle&) = delete;

    // Called once by the thread as its last act on this object.
    void MarkEnded(uint32_t dwExitCode);

    bool HasEnded() const;

    // True once the thread has ended; waits at most dwTimeoutMs (INFINITE_WAIT: no limit).
    bool WaitForEnd(uint32_t dwTimeoutMs) const;

    // Ends a thread that is still active: marks its exit code as forced, calls interrupt with
    // its kernel id to cut its step short, and waits for it to leave. 1 when it was forced, 0
    // when it had already ended.
    int32_t ForceEnd(const std::function<void(uint32_t)>& interrupt);

    // The exit code; kStillActive until the thread has ended.
    uint32_t ExitCode() const;

    // Joins the thread if it has not been joined yet.
    void Join();

    std::thread m_thread;
    uint32_t m_dwThreadId = 0;  // kernel id, set by Start before anyone else sees the handle

private:
    mutable std::mutex m_mutex;  // guards the three fields below
    mutable std::condition_variable m_ended;
    bool m_bEnded = false;
    bool m_bForced = false;
    uint32_t m_dwExitCode = 0;
};
