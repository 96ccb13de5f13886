// The thread kit: a thread that runs a work step over and over until it is asked to stop, with
// the stop wait bounded by a time-out. The object owns its thread's handle; the owner's thread
// calls Start, Stop, SetStopTimeout and the destructor, never concurrently with each other.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Lock.h"

class IThread {
public:
    virtual ~IThread() = default;

    virtual void SetStopTimeout(uint32_t dwTimeoutMs) = 0;

    // Starts the thread; pszName (may be null) prefixes its log folder. True when it runs.
    virtual bool Start(const wchar_t* pszName) = 0;

    // Asks the thread to stop, waits for it up to the stop time-out, ends it by force after
    // that, and releases its handle. False when no thread was running.
    virtual bool Stop() = 0;

    // Asks the thread to stop after its current step; does not wait. Any thread may call it.
    virtual void RequestStop() = 0;

    // True while the thread is active. Any thread may call it.
    virtual bool IsRunning() const = 0;

    // One step of the thread's work. Setting *pnStop to non-zero ends the thread after the
    // step; the result becomes the thread's exit code when it is the last step.
    virtual int32_t DoWork(int32_t* pnStop) = 0;
};

class CThreadHandle;

constexpr uint32_t kStillActive = 259;            // exit code reported while the thread runs
constexpr uint32_t kForcedExitCode = 0xFFFFFFFF;  // exit code of a thread ended by force

// Runs DoWork in a loop on a std::thread. Linux cannot kill a thread safely, so the forced end
// after the stop time-out interrupts the thread's step (by default: aborts its HTTP transfer in
// flight) and waits up to the forced-end time-out for the thread to leave; it ends with exit code
// kForcedExitCode. A thread that still has not left is left running, detached, if it is inside
// a part of its step run through RunLettingGo (for a download worker: the job's run, where a
// blocked write or a sleep may hold it); Stop then returns and the object may be destroyed. Such
// a thread owns only what that part holds (the job, and what the job keeps alive through
// shared_ptr) and its handle; it touches neither its object nor anything the object points to,
// and ends when the part returns. A thread that is in its object's own code (between such
// parts) is waited for until it leaves that code, which the object keeps short.
//
// Every derived class must call StopBeforeDestruction() in its own destructor: by the time
// ~CWin32Thread runs, the derived part (and with it the DoWork the thread may still be inside,
// whatever members it uses) is gone.
class CWin32Thread : public IThread {
public:
    static constexpr uint32_t kDefaultStopTimeoutMs = 600000;
    static constexpr uint32_t kDefaultForcedEndTimeoutMs = 5000;

    CWin32Thread();
    ~CWin32Thread() override;

    void SetStopTimeout(uint32_t dwTimeoutMs) override;
    bool Start(const wchar_t* pszName) override;
    bool Stop() override;
    void RequestStop() override;
    bool IsRunning() const override;

    // True once a stop has been requested (checked by the thread between steps).
    virtual bool IsStopRequested() const;

    // How long the forced end waits, after interrupting the step, before it leaves the thread
    // running. Owner's thread.
    void SetForcedEndTimeout(uint32_t dwTimeoutMs);

    // Begins the forced end now: interrupts the current step without waiting, so that the steps
    // of many threads are cut short together. The next Stop completes it (and logs it) as the
    // forced end after a stop time-out, waiting up to the forced-end time-out. Nothing when no
    // thread runs. Owner's thread.
    void InterruptNow();

    // Threads of the process that were left running by a forced end and have not ended yet.
    static int ThreadsLeftRunning();

    // The exit code of the current or last thread: kStillActive while it runs. False when
    // no thread has been started yet.
    bool GetExitCode(uint32_t& dwExitCode) const;

    // Waits up to dwTimeoutMs (INFINITE_WAIT: without limit) for the thread to end by itself;
    // true when no thread is active any more. Does not request a stop. The owner's thread only:
    // the handle it waits on is released by Stop, Start and the destructor.
    bool WaitForEnd(uint32_t dwTimeoutMs) const;

    // The start function: runs the steps of the CWin32Thread that pParam points to and gives
    // the exit code; 0xFFFFFFFF (-1) when pParam is null.
    static uint32_t ThreadEntry(void* pParam);

protected:
    // Stops a running thread and releases the handle of one that ended by itself.
    void StopBeforeDestruction();

    // Runs work, which must use nothing of this object, with the object let go (see the class
    // comment). False when the owner left the thread running meanwhile: the caller must then
    // return at once, touching no member, as the object may be gone; an exception of work is
    // dropped then, and passed on otherwise. Called from DoWork; outside a thread started by
    // Start it just runs work and gives true.
    static bool RunLettingGo(const std::function<void()>& work);

    // The forced end's way to cut the current step short, called on the stopping thread while
    // the thread is still active. By default nothing: what a step waits for is the subclass's.
    virtual void InterruptStep(uint32_t dwThreadId);

private:
    uint32_t RunSteps();
    void ReleaseEndedThread();
    int32_t CloseThreadHandle();

    std::shared_ptr<CThreadHandle> m_hThread;  // null when no thread exists
    int32_t m_bRun = 0;
    uint32_t m_dwStopTimeout = kDefaultStopTimeoutMs;
    uint32_t m_dwForcedEndTimeout = kDefaultForcedEndTimeoutMs;
    std::optional<uint32_t> m_dwLastExitCode;  // of the thread whose handle was released
    mutable CWin32Mutex m_lock;                // guards the five fields above and Start as a whole
    std::wstring m_strName;  // written by Start before the thread exists, then only read
};
