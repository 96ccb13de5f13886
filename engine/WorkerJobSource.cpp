/*
 * Wraps another task source and records the tile of the task handed out until that task finishes.
 */
#include "engine/WorkerJobSource.h"

ITask* CWorkerJobSource::GetNextTask() {
    ITask* pTask = m_source.GetNextTask();
    if (pTask) {
        m_heldTile = pTask->GetTileIndex();
    }
    return pTask;
}

void CWorkerJobSource::OnTaskFinished(ITask* pTask) {
    m_heldTile.reset();
    m_source.OnTaskFinished(pTask);
}
