/*
 * Tests how CWin32Thread starts, stops, ends by itself, is ended by force after a stop timeout,
 * and is left running after its object is destroyed. Each test subclasses CWin32Thread and
 * overrides DoWork, and sometimes IsStopRequested or InterruptStep. It drives the thread with
 * Start, Stop, RequestStop and WaitForEnd, then checks IsRunning, GetExitCode and the log text
 * that CLogCapture records for the test's own thread. Promises make the worker and the test meet
 * at fixed points, so each timing case is reached on purpose.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "EngineTestSupport.h"
#include "engine/threads/Thread.h"
#include "platform/ThreadId.h"

namespace {

using engine_test::CHeldWork;
using engine_test::CLogCapture;
using engine_test::ContainsPattern;
using engine_test::kWaitLimitMs;
using engine_test::WaitUntil;

// Counts matches that may overlap, because each search resumes one character after the last match:
// "aa" occurs twice in "aaa".
size_t Occurrences(const std::wstring& text, const std::wstring& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::wstring::npos; at = text.find(piece, at + 1)) {
        ++n;
    }
    return n;
}

// Counts its steps; optionally sets the stop flag at every nStopEvery-th step, each step
// giving nResult.
class CCountingThread : public CWin32Thread {
public:
    // With nStopEvery 0 the step never sets the stop flag, so the thread runs until it is stopped
    // from outside; with 3, steps 3, 6, 9 and so on set it.
    explicit CCountingThread(int nStopEvery = 0, int32_t nResult = 0)
        : m_nStopEvery(nStopEvery), m_nResult(nResult) {}
    // Called in the derived destructor because the members that DoWork uses are destroyed once
    // this destructor returns.
    ~CCountingThread() override { StopBeforeDestruction(); }

    // m_nSteps is pre-incremented, so the first step counts as 1 and the modulo test first fires
    // on step nStopEvery. Every step returns nResult, whether or not it sets the flag.
    int32_t DoWork(int32_t* pnStop) override {
        const int nStep = ++m_nSteps;
        if (m_nStopEvery != 0 && nStep % m_nStopEvery == 0) {
            *pnStop = 1;
        }
        Sleep(1);
        return m_nResult;
    }

    // Atomic because the worker increments it while the test thread reads it.
    std::atomic<int> m_nSteps{0};

private:
    const int m_nStopEvery;
    const int32_t m_nResult;
};

using ThreadLifecycle = engine_test::CTempWorkDirTest;

TEST_F(ThreadLifecycle, StartTwiceKeepsTheFirstThreadAndStopTwiceFindsNothingToStop) {
    CLogCapture capture;
    CCountingThread thread;
    // Before any Start there is nothing to stop; this call and the final Stop produce the two
    // "Thread Not Run" lines.
    EXPECT_FALSE(thread.Stop()) << "never started";
    ASSERT_TRUE(thread.Start(nullptr));
    // The second Start still reports success, but it only logs "Thread Already Run" and creates no
    // second thread, as the single "Create Thread" line shows.
    EXPECT_TRUE(thread.Start(nullptr));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.Stop());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.Stop());

    // Only lines written on the test's own thread are taken, so anything the worker logs cannot
    // change these counts.
    const std::wstring owner = capture.TextOf(GetCurrentThreadId());
    EXPECT_EQ(Occurrences(owner, L"Create Thread! handle: "), 1u) << owner;
    EXPECT_EQ(Occurrences(owner, L"Thread Already Run!!!!!!\n"), 1u) << owner;
    EXPECT_EQ(Occurrences(owner, L"Thread Not Run!!!!!!\n"), 2u) << owner;
    EXPECT_EQ(Occurrences(owner, L"Win32 Thread Close Handle ret: 1\n"), 1u) << owner;
    // Each counting step returns after about a millisecond, so Stop never has to wait long enough
    // to reach its timeout path.
    EXPECT_EQ(owner.find(L"Timeout"), std::wstring::npos) << owner;
    EXPECT_TRUE(ContainsPattern(owner, L"Create Thread! handle: $ ThreadId #\n")) << owner;
    // Starting at 1 proves that GetExitCode wrote the 0.
    uint32_t dwExitCode = 1;
    ASSERT_TRUE(thread.GetExitCode(dwExitCode));
    EXPECT_EQ(dwExitCode, 0u);
}

// Blocks its first stop check until the test lets it go, so a stop can be requested before
// the thread has looked even once.
class CHeldStartThread : public CCountingThread {
public:
    ~CHeldStartThread() override { StopBeforeDestruction(); }

    // exchange returns false only on the first call, so only the first check waits on the promise
    // and later checks go straight to the base.
    bool IsStopRequested() const override {
        if (!m_bReleased.exchange(true)) {
            m_release.get_future().wait();
        }
        return CCountingThread::IsStopRequested();
    }

    // Mutable because the const IsStopRequested has to wait on the promise and flip the flag.
    mutable std::promise<void> m_release;
    mutable std::atomic<bool> m_bReleased{false};
};

TEST_F(ThreadLifecycle, StopRequestedBeforeTheFirstCheckRunsNoStepAndExitsWithZero) {
    CHeldStartThread thread;
    ASSERT_TRUE(thread.Start(nullptr));
    // The stop is requested while the worker is held inside its first check, so that check is sure
    // to see it.
    thread.RequestStop();
    thread.m_release.set_value();
    ASSERT_TRUE(thread.WaitForEnd(kWaitLimitMs));

    EXPECT_EQ(thread.m_nSteps, 0);
    EXPECT_FALSE(thread.IsRunning());
    uint32_t dwExitCode = 1;
    ASSERT_TRUE(thread.GetExitCode(dwExitCode));
    EXPECT_EQ(dwExitCode, 0u);
    // The thread opened its log before it looked at the request.
    const auto logs = LogFiles();
    ASSERT_EQ(logs.size(), 1u);
    const std::string name = logs.begin()->first;
    EXPECT_TRUE(ContainsPattern(std::wstring(name.begin(), name.end()), L"thread#-#.log")) << name;
    // Counts the '-' itself, the 14 characters after it and the 4 of ".log".
    EXPECT_EQ(name.size() - name.find('-'), 1 + 14 + 4u) << name;
}

TEST_F(ThreadLifecycle, StepThatSetsItsStopFlagEndsTheThreadWithTheStepsResult) {
    CLogCapture capture;
    // Steps 1 and 2 return 7 without stopping. Step 3 sets the flag, so the thread ends with 7 as
    // its exit code.
    CCountingThread thread(/*nStopEvery=*/3, /*nResult=*/7);
    ASSERT_TRUE(thread.Start(L"worker-"));
    ASSERT_TRUE(thread.WaitForEnd(kWaitLimitMs));

    EXPECT_EQ(thread.m_nSteps, 3);
    EXPECT_FALSE(thread.IsRunning());
    uint32_t dwExitCode = 0;
    ASSERT_TRUE(thread.GetExitCode(dwExitCode));
    EXPECT_EQ(dwExitCode, 7u);
    // The thread has already ended by itself, so Stop finds nothing and logs one "Thread Not Run".
    EXPECT_FALSE(thread.Stop());
    EXPECT_EQ(Occurrences(capture.TextOf(GetCurrentThreadId()), L"Thread Not Run!!!!!!\n"), 1u);
    // The name prefixes the log folder.
    EXPECT_TRUE(std::filesystem::is_directory(m_dir / "worker-log"));

    // A thread that ended by itself may be started again; the old handle is released first.
    ASSERT_TRUE(thread.Start(nullptr));
    ASSERT_TRUE(thread.WaitForEnd(kWaitLimitMs));
    // m_nSteps is not reset by Start, so counting resumes at 4 and the flag is set again at step
    // 6, since 6 % 3 == 0.
    EXPECT_EQ(thread.m_nSteps, 6);
}

TEST(ThreadEntry, WithoutAnObjectGivesMinusOne) {
    // 0xFFFFFFFF is -1 as a 32-bit unsigned exit code.
    EXPECT_EQ(CWin32Thread::ThreadEntry(nullptr), 0xFFFFFFFFu);
}

// A step that hangs until the forced end interrupts it, as an aborted transfer would.
class CHangingThread : public CWin32Thread {
public:
    ~CHangingThread() override { StopBeforeDestruction(); }

    // Records the thread running the step, signals that the step has begun, then waits until
    // InterruptStep releases it.
    int32_t DoWork(int32_t* /*pnStop*/) override {
        m_dwStepThreadId = GetCurrentThreadId();
        m_entered.set_value();
        m_interrupted.get_future().wait();
        return 5;
    }

    // Stores the id it is handed so the test can compare it with the thread that ran the step.
    void InterruptStep(uint32_t dwThreadId) override {
        m_dwInterruptedThreadId = dwThreadId;
        m_interrupted.set_value();
    }

    std::promise<void> m_entered;
    std::promise<void> m_interrupted;
    uint32_t m_dwStepThreadId = 0;
    uint32_t m_dwInterruptedThreadId = 0;
};

TEST_F(ThreadLifecycle, StepOutlastingTheStopTimeoutIsEndedByForce) {
    CLogCapture capture;
    CHangingThread thread;
    thread.SetStopTimeout(20);
    ASSERT_TRUE(thread.Start(nullptr));
    // Waiting until the step has begun makes sure Stop finds it blocked, so the 20 ms timeout is
    // certain to run out.
    thread.m_entered.get_future().wait();
    ASSERT_TRUE(thread.Stop());

    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.m_dwInterruptedThreadId, thread.m_dwStepThreadId);
    uint32_t dwExitCode = 0;
    ASSERT_TRUE(thread.GetExitCode(dwExitCode));
    // The forced end's -1 replaces the 5 that the interrupted step returns.
    EXPECT_EQ(dwExitCode, 0xFFFFFFFFu);
    const std::wstring owner = capture.TextOf(GetCurrentThreadId());
    EXPECT_TRUE(ContainsPattern(owner,
                                L"Stop thread Timeout!!!!\nTerminate thread, handle: $ "
                                L"ret: 1\nWin32 Thread Close Handle ret: 1\n"))
        << owner;
}

// A step whose work ignores the stop, run with the object let go: the work holds only what it
// shares with the test.
class CIgnoringThread : public CWin32Thread {
public:
    explicit CIgnoringThread(std::shared_ptr<CHeldWork> pWork) : m_pWork(std::move(pWork)) {}
    ~CIgnoringThread() override { StopBeforeDestruction(); }

    // The lambda captures its own copy of the shared pointer, so the work keeps the CHeldWork
    // alive even after this object is destroyed.
    int32_t DoWork(int32_t* /*pnStop*/) override {
        if (!RunLettingGo([pWork = m_pWork] { pWork->Do(); })) {
            return 0;  // left running: this object may be gone
        }
        // Reached only when RunLettingGo returns true, so a thread that was left running never
        // touches this object.
        ++m_nStepsEnded;
        return 0;
    }

    std::atomic<int> m_nStepsEnded{0};

private:
    std::shared_ptr<CHeldWork> m_pWork;
};

TEST_F(ThreadLifecycle, StepThatIgnoresTheForcedEndIsLeftRunningAndTheObjectCanGo) {
    CLogCapture capture;
    auto pWork = std::make_shared<CHeldWork>();
    auto pThread = std::make_unique<CIgnoringThread>(pWork);
    pThread->SetStopTimeout(20);
    // After the 20 ms stop timeout, the step gets 50 ms to end following the forced end before the
    // thread is left running.
    pThread->SetForcedEndTimeout(50);
    ASSERT_TRUE(pThread->Start(nullptr));
    pWork->begun.get_future().wait();
    ASSERT_TRUE(pThread->Stop());

    EXPECT_FALSE(pThread->IsRunning());
    // A process-wide count, so an exact 1 also needs every earlier test to have left no thread
    // running.
    EXPECT_EQ(CWin32Thread::ThreadsLeftRunning(), 1);
    uint32_t dwExitCode = 0;
    ASSERT_TRUE(pThread->GetExitCode(dwExitCode));
    EXPECT_EQ(dwExitCode, 0xFFFFFFFFu);
    const std::wstring owner = capture.TextOf(GetCurrentThreadId());
    EXPECT_TRUE(ContainsPattern(owner,
                                L"Stop thread Timeout!!!!\nTerminate thread, handle: $ ret: 0\n"
                                L"Thread left running: its step did not end within 50 ms of the "
                                L"forced end\nWin32 Thread Close Handle ret: 1\n"))
        << owner;
    EXPECT_EQ(pThread->m_nStepsEnded, 0);
    // Destroying the object here checks that a thread left running does not need it.
    pThread.reset();  // while its thread still runs

    // Only now does the held work finish; then the count of threads left running drops back to 0
    // and the work's bDone shows it completed.
    pWork->release.set_value();
    EXPECT_TRUE(WaitUntil([] { return CWin32Thread::ThreadsLeftRunning() == 0; }));
    EXPECT_TRUE(pWork->bDone);
}

}  // namespace
