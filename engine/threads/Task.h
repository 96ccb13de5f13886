// The two sides of a job hand-over between a job source (the download mission) and the worker
// threads: a worker owns a job from GetNextTask until it passes it back to OnTaskFinished,
// which destroys it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/geometry/TileGeometry.h"
#include "engine/threads/WorkSignal.h"

// What became of a tile.
enum class ETileOutcome {
    NotRun,
    Saved,        // fetched and written to its file
    Failed,       // see the failure reason
    Skipped,      // its file existed and skipping saved tiles was asked for: not requested
    Refreshed,    // its file was old enough to refresh, and the server sent a new one
    Unchanged,    // its file was old enough to refresh, and the server said it had not changed
    Placeholder,  // the server answered a placeholder image: nothing saved, an older file kept
    Blank,        // an image of one colour, with skipping them asked for: the same
};

// What a job's source needs to account for it once it has run.
struct CTaskOutcome {
    ETileOutcome eOutcome = ETileOutcome::NotRun;
    bool bOutOfSpace = false;        // it failed because the disk is full
    bool bProxyCredentials = false;  // it failed because the proxy wants a user name and password
    // UTF-8, the URL asked for as it may be shown (its secrets masked); empty when none could
    // be built.
    std::string strUrl;
    std::string strFailureReason;  // UTF-8, in a few words; empty unless it failed
    int64_t nBytes = 0;            // the size of the file saved or refreshed; 0 otherwise
};

// One job, run once by the one worker that got it.
class ITask {
public:
    virtual ~ITask() = default;

    // Does the job; true on success. The worker hands the job back whatever it gives.
    virtual bool Run() = 0;

    // The tile the job is about.
    virtual CTileIndex GetTileIndex() const = 0;

    // What became of it; NotRun before Run.
    virtual CTaskOutcome GetTaskOutcome() const = 0;
};

// Hands jobs out and takes them back; called from many worker threads at once and does its
// own locking.
class ITaskManage {
public:
    virtual ~ITaskManage() = default;

    // The next job; null when there is nothing to do now. A source that has handed out
    // everything answers null for ever after.
    virtual std::unique_ptr<ITask> GetNextTask() = 0;

    // Takes back a job after its Run, whatever Run gave, and destroys it before returning.
    virtual void OnTaskFinished(std::unique_ptr<ITask> pTask) = 0;

    // Where a worker that got null waits: the source notifies it when jobs appear or when it
    // has handed out everything.
    virtual CWorkSignal& GetWorkSignal() = 0;
};
