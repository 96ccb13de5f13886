/*
 * Forwards jobs both ways, setting the held tile on each job handed out and clearing it before the
 * job goes back.
 */
#include "engine/run/WorkerJobSource.h"

std::unique_ptr<ITask> CWorkerJobSource::GetNextTask() {
    std::unique_ptr<ITask> pTask = m_source.GetNextTask();
    if (pTask) {
        m_heldTile = pTask->GetTileIndex();
    }
    return pTask;
}

void CWorkerJobSource::OnTaskFinished(std::unique_ptr<ITask> pTask) {
    m_heldTile.reset();
    m_source.OnTaskFinished(std::move(pTask));
}
