// One download: a rectangle over a range of levels, handed out tile by tile (levels ascending,
// columns west to east, rows north to south) to the worker threads it owns, with every tile
// handed back counted (saved, failed or skipped) and reported to a callback, and every failed
// one listed in the run's failed-tile list. Keeps a cursor, never a list of tiles to do.
// Created and destroyed on the creator's thread; destruction stops the workers in list order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/DownloadTask.h"
#include "engine/FailedTileList.h"
#include "engine/MissionOptions.h"
#include "engine/Task.h"
#include "engine/Thread.h"
#include "engine/TileGeometry.h"
#include "platform/Lock.h"

// Called on a worker's thread with no lock held, once per tile handed back: the tile's key
// "<level>_<x>_<y>" and the number of tiles handed back so far, this one included. Two
// workers may call it at once, so counts can arrive out of order.
using PFN_MISSION_PROGRESS = void (*)(std::wstring strText, int32_t nCount);

// What became of the tiles handed back so far; they add up to the mission's finished count.
struct CMissionCounts {
    int64_t nSaved = 0;
    int64_t nFailed = 0;
    int64_t nSkipped = 0;
};

class CMapDownloadMission final : public ITaskManage {
public:
    // Starts nWorkers workers before returning. pfnProgress, when given, is in place before
    // the first worker starts, so every tile is reported. An earlier run's failed-tile list in
    // the list's folder is removed before the first worker starts.
    CMapDownloadMission(const CCoord& topLeft, const CCoord& bottomRight,
                        const std::wstring& strSavePath, uint32_t nWorkers, int32_t nLanguage,
                        int32_t nServer, PFN_MISSION_PROGRESS pfnProgress = nullptr,
                        const CMissionOptions& options = CMissionOptions());
    // Asks every worker to stop, then deletes them one after another; each finishes its current
    // tile first, and a tile still in flight after the stop grace is aborted (counted as failed).
    ~CMapDownloadMission() override;
    CMapDownloadMission(const CMapDownloadMission&) = delete;
    CMapDownloadMission& operator=(const CMapDownloadMission&) = delete;

    ITask* GetNextTask() override;
    void OnTaskFinished(ITask* pTask) override;

    // Tiles of the whole job, from the corners alone; 0 when the first level is above the last.
    int64_t GetTotalTileCount() const;

    // Complete for every tile reported so far: a tile is counted before it is reported.
    CMissionCounts GetCounts() const;

    // The failed tiles of this run, each listed before it is reported.
    const CFailedTileList& GetFailedList() const { return m_failedList; }

    // The stop grace: how long the destructor waits, from its stop request, for the workers'
    // current tiles before it ends the workers still busy by force.
    void SetWorkerStopTimeout(uint32_t dwTimeoutMs);

    static constexpr uint32_t kDefaultStopGraceMs = 5000;

private:
    bool AdvanceCursor(CTileIndex& tile);
    void CountOutcome(ETileOutcome eOutcome);  // under m_countLock
    void StopWorkers();

    const CCoord m_topLeft;
    const CCoord m_bottomRight;
    const std::wstring m_strSavePath;
    const int32_t m_nLanguage;
    const int32_t m_nServer;
    const bool m_bSkipSaved;
    CTileIndex m_cursor;       // guarded by m_taskLock
    CTileIndex m_levelStart;   // guarded by m_taskLock
    CTileIndex m_levelEnd;     // guarded by m_taskLock
    int32_t m_nDoneCount = 0;  // guarded by m_countLock
    CMissionCounts m_counts;   // guarded by m_countLock
    bool m_bFinished = false;  // guarded by m_taskLock

public:
    // Read by the workers, may be replaced by the creator at any time.
    std::atomic<PFN_MISSION_PROGRESS> m_pfnProgress;

private:
    CFailedTileList m_failedList;
    uint32_t m_dwStopGraceMs = kDefaultStopGraceMs;  // the creator's thread only
    CWin32Mutex m_taskLock;
    mutable CWin32Mutex m_countLock;
    // Last, so that it goes first: should the constructor throw after a worker started, the
    // workers stop before anything they use is destroyed. The creator's thread only.
    std::vector<std::unique_ptr<IThread>> m_threads;
};
