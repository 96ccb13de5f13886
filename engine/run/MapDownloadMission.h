// One download: a rectangle over a range of levels, handed out tile by tile (levels ascending,
// columns west to east, rows north to south) to the worker threads it owns, with every tile
// handed back counted (saved, failed or skipped) and reported to its creator's receiver, and
// every failed one listed in the run's failed-tile list. Keeps a cursor, never a list of tiles to
// do. Created and destroyed on the creator's thread; destruction stops the workers in list order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/folder/FailedTileList.h"
#include "engine/geometry/TileGeometry.h"
#include "engine/run/DownloadTask.h"
#include "engine/run/FailureReasons.h"
#include "engine/run/MissionCounts.h"
#include "engine/run/MissionOptions.h"
#include "engine/run/MissionProgress.h"
#include "engine/run/TileFetch.h"
#include "engine/run/WorkerJobSource.h"
#include "engine/threads/Task.h"
#include "engine/threads/Thread.h"
#include "engine/tiles/TileSource.h"
#include "platform/Lock.h"

class CMapDownloadMission final : public ITaskManage {
public:
    // Starts nWorkers workers before returning. pProgress, when given, is in place before the
    // first worker starts, so every tile is reported; it must outlive the mission. An earlier run's
    // failed-tile list in the list's folder is removed before the first worker starts.
    CMapDownloadMission(const CCoord& topLeft, const CCoord& bottomRight,
                        const std::wstring& strSavePath, uint32_t nWorkers, int32_t nLanguage,
                        int32_t nServer, IMissionProgress* pProgress = nullptr,
                        const CMissionOptions& options = CMissionOptions());
    // The same, with the tiles of pSource (nTotal of them, in its order) instead of a rectangle.
    CMapDownloadMission(std::unique_ptr<ITileSource> pSource, int64_t nTotal,
                        const std::wstring& strSavePath, uint32_t nWorkers, int32_t nLanguage,
                        int32_t nServer, IMissionProgress* pProgress = nullptr,
                        const CMissionOptions& options = CMissionOptions());
    // Asks every worker to stop, then deletes them one after another; each finishes its current
    // tile first, and a tile still in flight after the stop grace is aborted (counted as failed).
    // A worker whose tile still has not ended kForcedEndMs after that (one that waits outside the
    // transfer, in a blocked write say) is left running on its own: the tile counts as failed at
    // once, and the worker, which shares only the task and the run's fetch control, deletes the
    // task whenever it returns.
    ~CMapDownloadMission() override;
    CMapDownloadMission(const CMapDownloadMission&) = delete;
    CMapDownloadMission& operator=(const CMapDownloadMission&) = delete;

    std::unique_ptr<ITask> GetNextTask() override;
    void OnTaskFinished(std::unique_ptr<ITask> pTask) override;
    // Notified once, when the last tile has been handed out or the hand-out is stopped.
    CWorkSignal& GetWorkSignal() override { return m_workSignal; }

    // Tiles of the whole job, from the corners alone; 0 when the first level is above the last.
    int64_t GetTotalTileCount() const;

    // Complete for every tile reported so far: a tile is counted before it is reported.
    CMissionCounts GetCounts() const;
    // The reason most failed tiles failed with so far; empty when none failed.
    CCommonestFailure GetCommonestFailure() const;

    // Replaces the receiver of the reports; null: tiles are counted but not reported. Any
    // thread, the workers running.
    void SetProgressReceiver(IMissionProgress* pProgress) { m_pProgress.store(pProgress); }

    // The failed tiles of this run, each listed before it is reported.
    const CFailedTileList& GetFailedList() const { return m_failedList; }

    // The stop grace: how long the destructor waits, from its stop request, for the workers'
    // current tiles before it ends the workers still busy by force.
    void SetWorkerStopTimeout(uint32_t dwTimeoutMs);

    static constexpr uint32_t kDefaultStopGraceMs = 5000;
    // How long, after the grace, the aborted tiles get to end before their workers are left
    // running.
    static constexpr uint32_t kForcedEndMs = CWin32Thread::kDefaultForcedEndTimeoutMs;

    // No tile is handed out after this. Requests under way go on, but no tile is asked for
    // again: a tile waiting for a retry fails at once, one waiting for its turn under the rate
    // limit is given back not fetched (counted in nNotRun).
    // Any thread.
    void StopHandingOut();
    // Tiles handed out so far; final once StopHandingOut has returned. Any thread.
    int64_t HandedOutCount() const;

    // A tile failed for want of space on the disk. The mission then stopped handing out tiles
    // (as StopHandingOut does), since every further one would fail alike. Any thread.
    bool IsDiskFull() const { return m_bDiskFull.load(); }
    // A tile failed because the proxy wants a user name and password: every other would too.
    bool ProxyWantedCredentials() const { return m_bProxyWantedCredentials.load(); }

    // Why the validators this refresh learnt could not be kept for the next one (their file or
    // its lock); empty when they were, or when the run did not refresh. Set by StopWorkers.
    const std::string& ValidatorProblem() const { return m_strValidatorProblem; }

    // Stops the workers as the destructor does, with dwGraceMs in place of the stop grace, while
    // the counts and the list stay readable. With 0 the tiles in flight are aborted: their
    // transfers end at once, and they count as failed (as do the tiles of workers left running).
    // Creator's thread.
    void StopWorkers(uint32_t dwGraceMs);

private:
    // Everything but the workers, which each public constructor starts last.
    CMapDownloadMission(const CCoord& topLeft, const CCoord& bottomRight,
                        std::unique_ptr<ITileSource> pSource, int64_t nSourceTotal,
                        const std::wstring& strSavePath, int32_t nLanguage, int32_t nServer,
                        IMissionProgress* pProgress, const CMissionOptions& options);
    void StartWorkers(uint32_t nWorkers);
    void FailTilesOfWorkersLeftRunning();
    void SaveValidators();
    bool AdvanceCursor(CTileIndex& tile);
    bool FinishHandingOut();                         // under m_taskLock; true the first time
    void CountOutcome(const CTaskOutcome& outcome);  // under m_countLock

    const CCoord m_topLeft;
    const CCoord m_bottomRight;
    const std::wstring m_strSavePath;
    const int32_t m_nLanguage;
    const int32_t m_nServer;
    const bool m_bSkipSaved;
    CTileIndex m_cursor;                               // guarded by m_taskLock
    CTileIndex m_levelStart;                           // guarded by m_taskLock
    CTileIndex m_levelEnd;                             // guarded by m_taskLock
    int32_t m_nDoneCount = 0;                          // guarded by m_countLock
    CMissionCounts m_counts;                           // guarded by m_countLock; nTotal is fixed
    CFailureReasons m_failureReasons;                  // guarded by m_countLock
    bool m_bFinished = false;                          // guarded by m_taskLock
    int64_t m_nHandedOut = 0;                          // guarded by m_taskLock
    const std::unique_ptr<ITileSource> m_pTileSource;  // null: the rectangle; used under m_taskLock
    const std::shared_ptr<CTileFetchControl> m_pFetchControl;  // shared with every task
    std::atomic<IMissionProgress*> m_pProgress;                // read by the workers
    std::atomic<bool> m_bDiskFull{false};
    std::atomic<bool> m_bProxyWantedCredentials{false};
    CFailedTileList m_failedList;
    std::string m_strValidatorProblem;               // the creator's thread only
    CWorkSignal m_workSignal;                        // outlives the workers
    uint32_t m_dwStopGraceMs = kDefaultStopGraceMs;  // the creator's thread only
    mutable CWin32Mutex m_taskLock;
    mutable CWin32Mutex m_countLock;
    // One per worker, in the order of m_threads; each is used by its worker until it stops.
    std::vector<std::unique_ptr<CWorkerJobSource>> m_jobSources;
    // Last, so that it goes first: should the constructor throw after a worker started, the
    // workers stop before anything they use is destroyed. The creator's thread only.
    std::vector<std::unique_ptr<CWin32Thread>> m_threads;
};
