// The two sides of a job hand-over between a job source (the download mission) and the worker
// threads: a worker owns a job from GetNextTask until it passes it back to OnTaskFinished,
// which deletes it.
#pragma once

#include "engine/TileGeometry.h"

// One job, run once by the one worker that got it.
class ITask {
public:
    virtual ~ITask() = default;

    // Does the job; true on success. The worker hands the job back whatever it gives.
    virtual bool Run() = 0;

    // The tile the job is about.
    virtual CTileIndex GetTileIndex() const = 0;
};

// Hands jobs out and takes them back; called from many worker threads at once and does its
// own locking.
class ITaskManage {
public:
    virtual ~ITaskManage() = default;

    // The next job, owned by the caller from now on; null when there is nothing to do now. A
    // source that has handed out everything answers null for ever after.
    virtual ITask* GetNextTask() = 0;

    // Takes back a job after its Run, whatever Run gave, and deletes it before returning.
    virtual void OnTaskFinished(ITask* pTask) = 0;
};
