// The download worker: each step takes one job from its job source, runs it and hands it
// back, or, when there is none, waits on the source's work signal until the source has news
// or a stop is requested. Does not own the job source, which must outlive it. The job runs
// with the worker's object let go: a forced end may leave the worker running in it, and the
// worker, which owns the job while running it, then destroys it itself and never hands it back.
#pragma once

#include <functional>

#include "engine/threads/Task.h"
#include "engine/threads/Thread.h"

class CTaskThread : public CWin32Thread {
public:
    // interruptJob, when given, cuts the job under way on the worker with the given thread id
    // short for a forced end; it runs on the stopping thread.
    explicit CTaskThread(ITaskManage* pTaskManage, std::function<void(uint32_t)> interruptJob = {});
    // Stops the thread while this object is still whole, so no step runs on a half-destroyed
    // worker.
    ~CTaskThread() override;

    // Also wakes the worker when it waits for work.
    void RequestStop() override;

    int32_t DoWork(int32_t* pnStop) override;

protected:
    void InterruptStep(uint32_t dwThreadId) override;

private:
    CWorkSignal& WorkSignal();

    ITaskManage* m_pTaskManage;
    CWorkSignal m_noSource;  // waited on, until a stop, by a worker without a job source
    std::function<void(uint32_t)> m_interruptJob;
};
