// The handle of one running CWin32Thread: the std::thread, its kernel id, its end state, and the
// gate that says whether the thread may touch its CWin32Thread object. Shared (std::shared_ptr)
// by the CWin32Thread and the thread itself, so a thread left running by a forced end keeps it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// What the forced end achieved.
enum class EForcedEnd {
    AlreadyEnded,  // the thread had ended before it was forced
    Ended,         // the thread ended after its step was interrupted
    LeftRunning,   // the thread did not end in time and was detached (see CWin32Thread)
};

class CThreadHandle {
public:
    CThreadHandle() = default;
    ~CThreadHandle();
    CThreadHandle(const CThreadHandle&) = delete;
    CThreadHandle& operator=(const CThreadHandle&) = delete;

    // The thread's side of the gate. It holds the gate from its start while it runs code of its
    // object, lets go of it for work that uses none, and takes it back afterwards; TakeBack is
    // false when the owner left the thread running meanwhile: the object may be gone then, and
    // the gate is not held. ReleaseAtEnd lets go of a gate still held.
    void HoldObject();
    void LetGoOfObject();
    bool TakeBackObject();
    void ReleaseObjectAtEnd();
    // The thread's own question: whether a TakeBackObject has failed. The calling thread only.
    bool IsLeftRunning() const { return m_bToldLeftRunning; }

    // Called once by the thread as its last act on this object's end state.
    void MarkEnded(uint32_t dwExitCode);

    // True once the thread has ended or has been left running.
    bool HasEnded() const;

    // True once the thread has ended; waits at most dwTimeoutMs (INFINITE_WAIT: no limit).
    bool WaitForEnd(uint32_t dwTimeoutMs) const;

    // The forced end's first half: marks the exit code as forced and calls interrupt with the
    // kernel id to cut the current step short. Nothing when the thread has ended or was forced
    // before. Owner's thread only.
    void BeginForcedEnd(const std::function<void(uint32_t)>& interrupt);
    bool WasForced() const;

    // Begins the forced end (unless it was begun) and waits up to dwTimeoutMs for it to end. When
    // it has not, waits until it is outside its object's code (the gate), marks it left running and
    // detaches it. Owner's thread only.
    EForcedEnd ForceEnd(const std::function<void(uint32_t)>& interrupt, uint32_t dwTimeoutMs);

    // The exit code; kStillActive until the thread has ended, kForcedExitCode once it was left
    // running.
    uint32_t ExitCode() const;

    // Joins the thread if it has not been joined or detached yet.
    void Join();

    std::thread m_thread;       // the owner's thread alone touches it after Start
    uint32_t m_dwThreadId = 0;  // kernel id, set by Start before anyone else sees the handle

private:
    void BeginForcedEndLocked(const std::function<void(uint32_t)>& interrupt);

    mutable std::mutex m_mutex;  // guards the four fields below
    mutable std::condition_variable m_ended;
    bool m_bEnded = false;
    bool m_bForced = false;
    bool m_bLeftRunning = false;
    uint32_t m_dwExitCode = 0;

    std::mutex m_gate;                // held by the thread while it runs its object's code
    bool m_bAbandoned = false;        // guarded by m_gate: the owner no longer waits for the thread
    bool m_bToldLeftRunning = false;  // the thread's own copy, once it found the gate abandoned
};
