#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/TaskThread.h"

namespace {

using engine_test::kWaitLimitMs;
using engine_test::WaitUntil;

enum class EOutcome { Succeeds, Fails, Throws };

class CFakeTask : public ITask {
public:
    CFakeTask(int32_t nId, EOutcome outcome, std::vector<int32_t>* pRuns)
        : m_nId(nId), m_outcome(outcome), m_pRuns(pRuns) {}

    bool Run() override {
        m_pRuns->push_back(m_nId);
        if (m_outcome == EOutcome::Throws) {
            throw std::runtime_error("tile broke");
        }
        return m_outcome == EOutcome::Succeeds;
    }

    CTileIndex GetTileIndex() const override { return {m_nId, 0, 0}; }

private:
    int32_t m_nId;
    EOutcome m_outcome;
    std::vector<int32_t>* m_pRuns;  // written by the one worker of these tests
};

// Hands out one task per outcome, then nothing; records what comes back and how often it
// was asked.
class CFakeSource : public ITaskManage {
public:
    explicit CFakeSource(std::vector<EOutcome> outcomes) : m_outcomes(std::move(outcomes)) {}

    ITask* GetNextTask() override {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_nAsked;
        m_changed.notify_all();
        if (m_nHandedOut == m_outcomes.size()) {
            return nullptr;
        }
        const int32_t nId = static_cast<int32_t>(m_nHandedOut);
        return new CFakeTask(nId, m_outcomes[m_nHandedOut++], &m_runs);
    }

    void OnTaskFinished(ITask* pTask) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_returned.push_back(pTask->GetTileIndex().m_nX);
        delete pTask;
        m_changed.notify_all();
    }

    // Waits until every task came back and the source was asked again at least twice after.
    bool WaitUntilIdle() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitLimitMs), [this] {
            return m_returned.size() == m_outcomes.size() && m_nAsked >= m_outcomes.size() + 2;
        });
    }

    std::vector<int32_t> Runs() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_runs;
    }

    std::vector<int32_t> Returned() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_returned;
    }

private:
    std::mutex m_mutex;  // guards every field below
    std::condition_variable m_changed;
    std::vector<EOutcome> m_outcomes;
    size_t m_nHandedOut = 0;
    size_t m_nAsked = 0;
    std::vector<int32_t> m_runs;
    std::vector<int32_t> m_returned;
};

using TaskThread = engine_test::CTempWorkDirTest;

TEST_F(TaskThread, RunsEveryJobOnceAndHandsEachBackWhateverItsOutcome) {
    CFakeSource source({EOutcome::Succeeds, EOutcome::Fails, EOutcome::Throws, EOutcome::Succeeds});
    CTaskThread worker(&source);
    ASSERT_TRUE(worker.Start(nullptr));
    // Once idle the worker keeps asking; a stop then ends it between two polls.
    ASSERT_TRUE(source.WaitUntilIdle());
    EXPECT_TRUE(worker.Stop());

    EXPECT_EQ(source.Runs(), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(source.Returned(), (std::vector<int32_t>{0, 1, 2, 3}));
    uint32_t dwExitCode = 1;
    ASSERT_TRUE(worker.GetExitCode(dwExitCode));
    EXPECT_EQ(dwExitCode, 0u);
    // The thrown job left its reason in the worker's log.
    const auto logs = LogFiles();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs.begin()->second.find("Task run fail!!! tile broke\n"), std::string::npos);
}

TEST_F(TaskThread, DeletingARunningWorkerStopsItBeforeItsPartsAreGone) {
    CFakeSource source({EOutcome::Succeeds});
    auto pWorker = std::make_unique<CTaskThread>(&source);
    ASSERT_TRUE(pWorker->Start(nullptr));
    ASSERT_TRUE(source.WaitUntilIdle());
    pWorker.reset();  // no Stop first: the destructor must stop it while DoWork still exists
    EXPECT_EQ(source.Returned(), (std::vector<int32_t>{0}));
}

// Never has work; counts the asks.
class CEmptySource : public ITaskManage {
public:
    ITask* GetNextTask() override {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_nAsked;
        m_changed.notify_all();
        return nullptr;
    }
    void OnTaskFinished(ITask* pTask) override { delete pTask; }

    bool WaitForAsks(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitLimitMs),
                                  [&] { return m_nAsked >= n; });
    }
    size_t Asked() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_nAsked;
    }

private:
    std::mutex m_mutex;  // guards m_nAsked
    std::condition_variable m_changed;
    size_t m_nAsked = 0;
};

// An idle worker sleeps 1 ms between two asks, so it cannot ask more often than once per
// millisecond however the machine is loaded; a busy loop would ask millions of times.
TEST_F(TaskThread, IdleWorkerAsksAtMostOncePerMillisecond) {
    CEmptySource source;
    CTaskThread worker(&source);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(worker.Start(nullptr));
    ASSERT_TRUE(source.WaitForAsks(20));
    ASSERT_TRUE(worker.Stop());
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    EXPECT_LE(source.Asked(), static_cast<size_t>(elapsedMs) + 1);
}

// What the held job shares with the test: its work, and whether it has been deleted.
struct CHeldJobState {
    engine_test::CHeldWork work;
    std::atomic<bool> bJobDeleted{false};
};

class CHeldJob : public ITask {
public:
    explicit CHeldJob(std::shared_ptr<CHeldJobState> pState) : m_pState(std::move(pState)) {}
    ~CHeldJob() override { m_pState->bJobDeleted = true; }
    bool Run() override {
        m_pState->work.Do();
        return true;
    }
    CTileIndex GetTileIndex() const override { return {1, 2, 3}; }

private:
    std::shared_ptr<CHeldJobState> m_pState;
};

// Hands out one job that ignores every stop; notes whether it came back.
class CHeldJobSource : public ITaskManage {
public:
    explicit CHeldJobSource(std::shared_ptr<CHeldJobState> pState) : m_pState(std::move(pState)) {}

    ITask* GetNextTask() override {
        return m_bHandedOut.exchange(true) ? nullptr : new CHeldJob(m_pState);
    }
    void OnTaskFinished(ITask* pTask) override {
        m_bReturned = true;
        delete pTask;
    }

    std::atomic<bool> m_bReturned{false};

private:
    std::shared_ptr<CHeldJobState> m_pState;
    std::atomic<bool> m_bHandedOut{false};
};

TEST_F(TaskThread, JobThatIgnoresTheStopStaysWithItsWorkerWhichDeletesItAfterTheSourceIsGone) {
    auto pWork = std::make_shared<CHeldJobState>();
    auto pSource = std::make_unique<CHeldJobSource>(pWork);
    auto pWorker = std::make_unique<CTaskThread>(pSource.get());
    pWorker->SetStopTimeout(20);
    pWorker->SetForcedEndTimeout(50);
    ASSERT_TRUE(pWorker->Start(nullptr));
    pWork->work.begun.get_future().wait();
    ASSERT_TRUE(pWorker->Stop());
    pWorker.reset();
    EXPECT_FALSE(pSource->m_bReturned) << "a worker left running never hands its job back";
    pSource.reset();

    pWork->work.release.set_value();
    EXPECT_TRUE(WaitUntil([] { return CWin32Thread::ThreadsLeftRunning() == 0; }));
    EXPECT_TRUE(pWork->bJobDeleted);
}

}  // namespace
