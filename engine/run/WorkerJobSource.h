// The job source of one worker of a mission: passes the mission's jobs through and remembers the
// tile of the job its worker holds, so that the mission can account for a job whose worker a
// forced end left running (such a worker never hands its job back). Does not own the mission.
#pragma once

#include <optional>

#include "engine/geometry/TileGeometry.h"
#include "engine/threads/Task.h"

class CWorkerJobSource : public ITaskManage {
public:
    explicit CWorkerJobSource(ITaskManage& source) : m_source(source) {}

    std::unique_ptr<ITask> GetNextTask() override;
    void OnTaskFinished(std::unique_ptr<ITask> pTask) override;
    CWorkSignal& GetWorkSignal() override { return m_source.GetWorkSignal(); }

    // The tile of the job handed out and not handed back; nullopt when there is none. Read by
    // the mission only once the worker has stopped (ended, or been left running).
    const std::optional<CTileIndex>& HeldTile() const { return m_heldTile; }

private:
    ITaskManage& m_source;
    std::optional<CTileIndex> m_heldTile;  // the worker's thread, until it stops
};
