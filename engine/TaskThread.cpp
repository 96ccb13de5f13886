#include "engine/TaskThread.h"

#include <exception>
#include <utility>

#include "platform/ThreadId.h"
#include "platform/Utf8.h"
#include "support/Log.h"

namespace {

// A job that throws still counts as run: an exception leaving the step would end the process.
void RunJob(ITask* pTask) {
    try {
        pTask->Run();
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

int32_t CTaskThread::DoWork(int32_t* /*pnStop*/) {
    ITask* pTask = m_pTaskManage ? m_pTaskManage->GetNextTask() : nullptr;
    if (!pTask) {
        Sleep(1);
        return 0;
    }
    if (!RunLettingGo([pTask] { RunJob(pTask); })) {
        // Left running by a forced end: the job source may be gone, and has accounted for the
        // job itself. The job is this thread's alone now.
        delete pTask;
        return 0;
    }
    m_pTaskManage->OnTaskFinished(pTask);
    return 0;
}
