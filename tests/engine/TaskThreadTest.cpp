#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/threads/TaskThread.h"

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
    CTaskOutcome GetTaskOutcome() const override { return {}; }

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

    std::unique_ptr<ITask> GetNextTask() override {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_nAsked;
        m_changed.notify_all();
        if (m_nHandedOut == m_outcomes.size()) {
            return nullptr;
        }
        const int32_t nId = static_cast<int32_t>(m_nHandedOut);
        return std::make_unique<CFakeTask>(nId, m_outcomes[m_nHandedOut++], &m_runs);
    }

    void OnTaskFinished(std::unique_ptr<ITask> pTask) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_returned.push_back(pTask->GetTileIndex().m_nX);
        pTask.reset();
        m_changed.notify_all();
    }

    CWorkSignal& GetWorkSignal() override { return m_signal; }

    // Waits until every task came back and the source was asked again after.
    bool WaitUntilIdle() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitLimitMs), [this] {
            return m_returned.size() == m_outcomes.size() && m_nAsked >= m_outcomes.size() + 1;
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
    CWorkSignal m_signal;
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
    // Once idle the worker waits for news; a stop wakes it and ends it.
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

// Hands out the jobs a test adds, telling idle workers through its signal; counts the asks.
// onEmpty, when set, runs once, on the first ask that finds nothing, before that null answer.
class CQueueSource : public ITaskManage {
public:
    std::unique_ptr<ITask> GetNextTask() override {
        std::function<void()> onEmpty;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            ++m_nAsked;
            m_changed.notify_all();
            if (!m_jobs.empty()) {
                std::unique_ptr<ITask> pTask = std::move(m_jobs.back());
                m_jobs.pop_back();
                return pTask;
            }
            std::swap(onEmpty, m_onEmpty);
        }
        if (onEmpty) {
            onEmpty();
        }
        return nullptr;
    }
    void OnTaskFinished(std::unique_ptr<ITask> pTask) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_returned.push_back(pTask->GetTileIndex().m_nX);
        m_changed.notify_all();
    }
    CWorkSignal& GetWorkSignal() override { return m_signal; }

    void Add(int32_t nId) {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_jobs.push_back(std::make_unique<CFakeTask>(nId, EOutcome::Succeeds, &m_runs));
        }
        m_signal.NotifyChanged();
    }
    void OnFirstEmptyAsk(std::function<void()> onEmpty) { m_onEmpty = std::move(onEmpty); }

    // Waits until the condition on the asks and the returned jobs holds, up to nLimitMs.
    bool WaitFor(const std::function<bool(size_t, size_t)>& condition, int nLimitMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(nLimitMs),
                                  [&] { return condition(m_nAsked, m_returned.size()); });
    }
    size_t Asked() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_nAsked;
    }

private:
    CWorkSignal m_signal;
    std::mutex m_mutex;  // guards every field below
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<ITask>> m_jobs;
    std::function<void()> m_onEmpty;
    size_t m_nAsked = 0;
    std::vector<int32_t> m_returned;
    std::vector<int32_t> m_runs;  // written by the one worker
};

// The stop time-out is the test's wait limit: a stop that failed to wake the worker would end
// it by force, with the forced end's exit code.
void ExpectStopsWithoutForce(CTaskThread& worker) {
    ASSERT_TRUE(worker.Stop());
    uint32_t dwExitCode = 1;
    ASSERT_TRUE(worker.GetExitCode(dwExitCode));
    EXPECT_EQ(dwExitCode, 0u) << "the stop did not wake the idle worker";
}

// A worker that polled would ask again and again while the test waits; one that waits on its
// source's signal asks once. The wait is expected to run out: only a spinning worker ends it.
TEST_F(TaskThread, IdleWorkerAsksOnceAndWaitsUntilItsStopWakesIt) {
    CQueueSource source;
    CTaskThread worker(&source);
    worker.SetStopTimeout(kWaitLimitMs);
    ASSERT_TRUE(worker.Start(nullptr));
    ASSERT_TRUE(source.WaitFor([](size_t nAsked, size_t) { return nAsked >= 1; }, kWaitLimitMs));
    EXPECT_FALSE(source.WaitFor([](size_t nAsked, size_t) { return nAsked >= 3; }, 200))
        << "asked " << source.Asked() << " times with nothing to do";
    ExpectStopsWithoutForce(worker);
    EXPECT_EQ(source.Asked(), 1u);
}

TEST_F(TaskThread, IdleWorkerWakesWhenWorkAppears) {
    CQueueSource source;
    CTaskThread worker(&source);
    worker.SetStopTimeout(kWaitLimitMs);
    ASSERT_TRUE(worker.Start(nullptr));
    ASSERT_TRUE(source.WaitFor([](size_t nAsked, size_t) { return nAsked >= 1; }, kWaitLimitMs));
    source.Add(7);
    EXPECT_TRUE(
        source.WaitFor([](size_t, size_t nReturned) { return nReturned == 1; }, kWaitLimitMs));
    ExpectStopsWithoutForce(worker);
}

// Work that appears between the source's null answer and the worker's wait is not slept
// through.
TEST_F(TaskThread, WorkAppearingJustAfterANullAnswerIsNotMissed) {
    CQueueSource source;
    source.OnFirstEmptyAsk([&source] { source.Add(9); });
    CTaskThread worker(&source);
    worker.SetStopTimeout(kWaitLimitMs);
    ASSERT_TRUE(worker.Start(nullptr));
    EXPECT_TRUE(
        source.WaitFor([](size_t, size_t nReturned) { return nReturned == 1; }, kWaitLimitMs));
    ExpectStopsWithoutForce(worker);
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
    CTaskOutcome GetTaskOutcome() const override { return {}; }

private:
    std::shared_ptr<CHeldJobState> m_pState;
};

// Hands out one job that ignores every stop; notes whether it came back.
class CHeldJobSource : public ITaskManage {
public:
    explicit CHeldJobSource(std::shared_ptr<CHeldJobState> pState) : m_pState(std::move(pState)) {}

    std::unique_ptr<ITask> GetNextTask() override {
        return m_bHandedOut.exchange(true) ? nullptr : std::make_unique<CHeldJob>(m_pState);
    }
    void OnTaskFinished(std::unique_ptr<ITask> /*pTask*/) override { m_bReturned = true; }
    CWorkSignal& GetWorkSignal() override { return m_signal; }

    std::atomic<bool> m_bReturned{false};

private:
    std::shared_ptr<CHeldJobState> m_pState;
    std::atomic<bool> m_bHandedOut{false};
    CWorkSignal m_signal;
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
