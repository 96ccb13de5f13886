/*
 * Runs a subclass's DoWork in steps on a std::thread until a stop is requested, and stops that
 * thread. Stopping first requests a stop and waits for a set time, then forces an end through the
 * thread's handle, which may leave the thread running. The handle is shared by this object and its
 * thread, so a thread left running keeps it after the object is gone. RunLettingGo marks the
 * stretch in which that may happen. m_lock guards the run flag, the timeouts and m_hThread; Stop
 * and WaitForEnd copy the handle under it and wait without it.
 */
#include "engine/threads/Thread.h"

#include <atomic>
#include <exception>
#include <future>
#include <system_error>

#include "engine/threads/ThreadHandle.h"
#include "platform/ThreadId.h"
#include "support/Log.h"

namespace {

// The handle of the calling thread when Start made it; null on any other thread.
thread_local CThreadHandle* t_pOwnHandle = nullptr;

// Counts threads a Stop left running that have not yet ended. Stop raises it, and each such thread
// lowers it itself when its entry returns.
std::atomic<int> g_nThreadsLeftRunning{0};

}  // namespace

CWin32Thread::CWin32Thread() = default;

CWin32Thread::~CWin32Thread() {
    StopBeforeDestruction();
}

void CWin32Thread::StopBeforeDestruction() {
    bool bActive = false;
    {
        CScopeLock lock(&m_lock);
        bActive = m_hThread && !m_hThread->HasEnded();
    }
    // Stop is called without m_lock held: it waits for the thread, which takes the lock at each of
    // its stop checks.
    if (bActive) {
        Stop();
    }
    CScopeLock lock(&m_lock);
    ReleaseEndedThread();
}

void CWin32Thread::SetStopTimeout(uint32_t dwTimeoutMs) {
    CScopeLock lock(&m_lock);
    m_dwStopTimeout = dwTimeoutMs;
}

bool CWin32Thread::Start(const wchar_t* pszName) {
    CScopeLock lock(&m_lock);
    if (IsRunning()) {
        ThreadLog() << L"Thread Already Run!!!!!!" << LogEndl;
        return true;
    }
    if (pszName) {
        m_strName = pszName;
    }
    // This is set before the thread exists, so its first stop check sees a run.
    m_bRun = 1;
    // A previous thread that has ended is released, so m_hThread can take the new one.
    ReleaseEndedThread();

    auto pHandle = std::make_shared<CThreadHandle>();
    std::promise<uint32_t> threadIdPromise;
    std::future<uint32_t> threadId = threadIdPromise.get_future();
    try {
        // The thread keeps its own reference to the handle: left running, it outlives this object.
        pHandle->m_thread = std::thread([this, pState = pHandle, &threadIdPromise] {
            // This is the first thing the thread does. Start blocks in threadId.get() for the
            // value, which keeps the promise, a local of Start captured by reference, alive until
            // it is set.
            threadIdPromise.set_value(GetCurrentThreadId());
            pState->HoldObject();
            t_pOwnHandle = pState.get();
            const uint32_t dwExitCode = ThreadEntry(this);
            t_pOwnHandle = nullptr;
            // This is read before MarkEnded, so the shared count is lowered only by a thread that
            // Stop counted as left running.
            const bool bLeftRunning = pState->IsLeftRunning();
            pState->MarkEnded(dwExitCode);
            pState->ReleaseObjectAtEnd();
            if (bLeftRunning) {
                g_nThreadsLeftRunning.fetch_sub(1);
            }
        });
    } catch (const std::system_error& error) {
        ThreadLog() << L"Thread Create fail!!! er: " << static_cast<uint32_t>(error.code().value())
                    << LogEndl;
        return false;
    }
    // The new thread waits on m_lock at its first stop check, so it cannot get far before
    // Start has logged its creation.
    pHandle->m_dwThreadId = threadId.get();
    m_hThread = std::move(pHandle);
    ThreadLog() << L"Create Thread! handle: " << LogHandle{m_hThread->m_thread.native_handle()}
                << L" ThreadId " << m_hThread->m_dwThreadId << LogEndl;
    return true;
}

uint32_t CWin32Thread::ThreadEntry(void* pParam) {
    if (!pParam) {
        // A null object gives the exit code static_cast<uint32_t>(-1).
        return static_cast<uint32_t>(-1);
    }
    return static_cast<CWin32Thread*>(pParam)->RunSteps();
}

uint32_t CWin32Thread::RunSteps() {
    // Each thread logs to its own file, named after its thread id, in a folder under the thread's
    // name.
    ThreadLog().Open(m_strName + std::wstring(kLogFolderName.begin(), kLogFolderName.end()) + L"\\",
                     L"thread" + std::to_wstring(GetCurrentThreadId()));
    int32_t nResult = 0;
    // A stop requested before the thread got going ends it without running a single step.
    if (!IsStopRequested()) {
        int32_t nStop = 0;
        do {
            nStop = 0;
            nResult = DoWork(&nStop);
            // t_pOwnHandle is null only on a thread that Start did not make, where no forced end
            // can leave the step running.
            if (t_pOwnHandle != nullptr && t_pOwnHandle->IsLeftRunning()) {
                return kForcedExitCode;  // this object may be gone: touch nothing of it
            }
        } while (nStop == 0 && !IsStopRequested());
    }
    // The exit code is the value the last DoWork returned.
    return static_cast<uint32_t>(nResult);
}

void CWin32Thread::RequestStop() {
    CScopeLock lock(&m_lock);
    m_bRun = 0;
}

bool CWin32Thread::IsStopRequested() const {
    CScopeLock lock(&m_lock);
    return m_bRun == 0;
}

bool CWin32Thread::IsRunning() const {
    CScopeLock lock(&m_lock);
    return m_hThread && !m_hThread->HasEnded();
}

bool CWin32Thread::Stop() {
    std::shared_ptr<CThreadHandle> pHandle;
    uint32_t dwTimeoutMs = 0;
    uint32_t dwForcedEndTimeoutMs = 0;
    {
        CScopeLock lock(&m_lock);
        pHandle = m_hThread;
        dwTimeoutMs = m_dwStopTimeout;
        dwForcedEndTimeoutMs = m_dwForcedEndTimeout;
    }
    // A thread whose forced end InterruptNow began is stopped by force, even if it has ended.
    const bool bForced = pHandle && pHandle->WasForced();
    // Without a forced end, a thread that is not running is left alone and false is returned.
    if (!bForced && !IsRunning()) {
        ThreadLog() << L"Thread Not Run!!!!!!" << LogEndl;
        return false;
    }
    RequestStop();
    // m_lock is not held while waiting: the thread needs it to see the request.
    if (bForced || !pHandle->WaitForEnd(dwTimeoutMs)) {
        ThreadLog() << L"Stop thread Timeout!!!!" << LogEndl;
        const LogHandle handle{pHandle->m_thread.native_handle()};
        // InterruptStep is passed so a subclass can cut the running step short. The result says
        // whether the thread ended within dwForcedEndTimeoutMs or was left running.
        const EForcedEnd eEnd = pHandle->ForceEnd(
            [this](uint32_t dwThreadId) { InterruptStep(dwThreadId); }, dwForcedEndTimeoutMs);
        ThreadLog() << L"Terminate thread, handle: " << handle << L" ret: "
                    << static_cast<int32_t>(eEnd == EForcedEnd::Ended ? 1 : 0) << LogEndl;
        if (eEnd == EForcedEnd::LeftRunning) {
            g_nThreadsLeftRunning.fetch_add(1);
            ThreadLog() << L"Thread left running: its step did not end within "
                        << dwForcedEndTimeoutMs << L" ms of the forced end" << LogEndl;
        }
    }
    // Every path past the checks ends here. The handle is dropped and its exit code kept for
    // GetExitCode.
    const int32_t nClosed = CloseThreadHandle();
    ThreadLog() << L"Win32 Thread Close Handle ret: " << nClosed << LogEndl;
    return true;
}

// The base has no step to cut short; CTaskThread overrides this.
void CWin32Thread::InterruptStep(uint32_t /*dwThreadId*/) {}

void CWin32Thread::SetForcedEndTimeout(uint32_t dwTimeoutMs) {
    CScopeLock lock(&m_lock);
    m_dwForcedEndTimeout = dwTimeoutMs;
}

void CWin32Thread::InterruptNow() {
    std::shared_ptr<CThreadHandle> pHandle;
    {
        CScopeLock lock(&m_lock);
        pHandle = m_hThread;
    }
    if (pHandle) {
        // This only begins the forced end. The Stop that follows sees WasForced and forces the end
        // without the graceful wait.
        pHandle->BeginForcedEnd([this](uint32_t dwThreadId) { InterruptStep(dwThreadId); });
    }
}

int CWin32Thread::ThreadsLeftRunning() {
    return g_nThreadsLeftRunning.load();
}

bool CWin32Thread::RunLettingGo(const std::function<void()>& work) {
    CThreadHandle* pHandle = t_pOwnHandle;
    // A thread that Start did not make has no handle to let go, so the work simply runs.
    if (pHandle == nullptr) {
        work();
        return true;
    }
    pHandle->LetGoOfObject();
    std::exception_ptr pError;
    // Any exception is held, so that TakeBackObject runs on every path.
    try {
        work();
    } catch (...) {
        pError = std::current_exception();
    }
    if (!pHandle->TakeBackObject()) {
        // When the thread was left running, the object may be gone. The held exception is dropped,
        // and the caller must touch nothing of the object.
        return false;
    }
    if (pError) {
        std::rethrow_exception(pError);
    }
    return true;
}

int32_t CWin32Thread::CloseThreadHandle() {
    CScopeLock lock(&m_lock);
    if (!m_hThread) {
        return 0;
    }
    m_hThread->Join();
    m_dwLastExitCode = m_hThread->ExitCode();
    m_hThread.reset();
    return 1;
}

void CWin32Thread::ReleaseEndedThread() {
    if (m_hThread && m_hThread->HasEnded()) {
        CloseThreadHandle();
    }
}

bool CWin32Thread::GetExitCode(uint32_t& dwExitCode) const {
    CScopeLock lock(&m_lock);
    if (m_hThread) {
        dwExitCode = m_hThread->ExitCode();
        return true;
    }
    // The exit code outlives the handle. A thread that returned 3 and was then closed still
    // reports 3.
    if (m_dwLastExitCode) {
        dwExitCode = *m_dwLastExitCode;
        return true;
    }
    return false;
}

bool CWin32Thread::WaitForEnd(uint32_t dwTimeoutMs) const {
    std::shared_ptr<CThreadHandle> pHandle;
    {
        CScopeLock lock(&m_lock);
        pHandle = m_hThread;
    }
    // With no thread there is nothing to wait for, so the answer is true at once.
    return !pHandle || pHandle->WaitForEnd(dwTimeoutMs);
}
