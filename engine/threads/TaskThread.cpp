#include "engine/threads/TaskThread.h"

#include <exception>
#include <utility>

#include "platform/Utf8.h"
#include "support/Log.h"

namespace {

// A job that throws still counts as run: an exception leaving the step would end the process.
void RunJob(ITask& task) {
    try {
        task.Run();
    } catch (const std::exception& error) {
        ThreadLog() << L"Task run fail!!! " << Utf8ToWide(error.what()) << LogEndl;
    } catch (...) {
        ThreadLog() << L"Task run fail!!! unknown exception" << LogEndl;
    }
}

}  // namespace

CTaskThread::CTaskThread(ITaskManage* pTaskManage, std::function<void(uint32_t)> interruptJob)
    : m_pTaskManage(pTaskManage), m_interruptJob(std::move(interruptJob)) {}

void CTaskThread::InterruptStep(uint32_t dwThreadId) {
    if (m_interruptJob) {
        m_interruptJob(dwThreadId);
    }
}

CTaskThread::~CTaskThread() {
    StopBeforeDestruction();
}

CWorkSignal& CTaskThread::WorkSignal() {
    return m_pTaskManage ? m_pTaskManage->GetWorkSignal() : m_noSource;
}

void CTaskThread::RequestStop() {
    CWin32Thread::RequestStop();
    WorkSignal().WakeWaiters();
}

int32_t CTaskThread::DoWork(int32_t* /*pnStop*/) {
    CWorkSignal& signal = WorkSignal();
    const uint64_t nMark = signal.Mark();
    std::unique_ptr<ITask> pTask = m_pTaskManage ? m_pTaskManage->GetNextTask() : nullptr;
    if (!pTask) {
        signal.WaitForChange(nMark, [this] { return IsStopRequested(); });
        return 0;
    }
    ITask& task = *pTask;
    if (!RunLettingGo([&task] { RunJob(task); })) {
        // Left running by a forced end: the job source may be gone, and has accounted for the
        // job itself. The job is this thread's alone, and goes with this step.
        return 0;
    }
    m_pTaskManage->OnTaskFinished(std::move(pTask));
    return 0;
}
