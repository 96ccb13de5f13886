#include "engine/run/MapDownloadMission.h"

#include <optional>

#include "engine/folder/SaveFolderLayout.h"
#include "engine/run/DownloadTask.h"
#include "engine/threads/TaskThread.h"
#include "platform/Clock.h"
#include "platform/Utf8.h"
#include "support/Log.h"

CMapDownloadMission::CMapDownloadMission(const CCoord& topLeft, const CCoord& bottomRight,
                                         std::unique_ptr<ITileSource> pSource, int64_t nSourceTotal,
                                         const std::wstring& strSavePath, int32_t nLanguage,
                                         int32_t nServer, IMissionProgress* pProgress,
                                         const CMissionOptions& options)
    : m_topLeft(topLeft),
      m_bottomRight(bottomRight),
      m_strSavePath(strSavePath),
      m_nLanguage(nLanguage),
      m_nServer(nServer),
      m_bSkipSaved(options.bSkipSaved),
      m_pTileSource(std::move(pSource)),
      m_pFetchControl(std::make_shared<CTileFetchControl>(options)),
      m_pProgress(pProgress),
      m_failedList(options.strFailedListFolder.empty() ? strSavePath : options.strFailedListFolder,
                   options.strFailedListFallbackFolder, options.strFailedListName) {
    m_counts.nTotal = m_pTileSource ? nSourceTotal : CountTiles(m_topLeft, m_bottomRight);
    if (options.nRefreshAgeSeconds >= 0) {
        m_pFetchControl->pValidators =
            std::make_shared<CTileValidatorIndex>(SaveFolderPath(strSavePath));
    }
    m_failedList.RemoveEarlierList();
}

CMapDownloadMission::CMapDownloadMission(const CCoord& topLeft, const CCoord& bottomRight,
                                         const std::wstring& strSavePath, uint32_t nWorkers,
                                         int32_t nLanguage, int32_t nServer,
                                         IMissionProgress* pProgress,
                                         const CMissionOptions& options)
    : CMapDownloadMission(topLeft, bottomRight, nullptr, 0, strSavePath, nLanguage, nServer,
                          pProgress, options) {
    const CTileWindow window = TileWindowAt(m_topLeft, m_bottomRight, m_topLeft.m_nLevel);
    m_levelStart = window.topLeft;
    m_levelEnd = window.bottomRight;
    m_cursor = m_levelStart;
    StartWorkers(nWorkers);
}

CMapDownloadMission::CMapDownloadMission(std::unique_ptr<ITileSource> pSource, int64_t nTotal,
                                         const std::wstring& strSavePath, uint32_t nWorkers,
                                         int32_t nLanguage, int32_t nServer,
                                         IMissionProgress* pProgress,
                                         const CMissionOptions& options)
    : CMapDownloadMission(CCoord(), CCoord(), std::move(pSource), nTotal, strSavePath, nLanguage,
                          nServer, pProgress, options) {
    StartWorkers(nWorkers);
}

void CMapDownloadMission::StartWorkers(uint32_t nWorkers) {
    m_jobSources.reserve(nWorkers);
    m_threads.reserve(nWorkers);
    for (uint32_t i = 0; i < nWorkers; ++i) {
        m_jobSources.push_back(std::make_unique<CWorkerJobSource>(*this));
        // A forced end cuts the worker's transfer short through the run's fetchers.
        auto pThread = std::make_unique<CTaskThread>(
            m_jobSources.back().get(), [pControl = m_pFetchControl](uint32_t dwThreadId) {
                pControl->AbortTransfersOf(dwThreadId);
            });
        pThread->Start(nullptr);
        m_threads.push_back(std::move(pThread));
    }
}

CMapDownloadMission::~CMapDownloadMission() {
    // A tile waiting for a retry or for its turn under the rate limit would otherwise sleep
    // through the grace; requests under way go on.
    StopHandingOut();
    StopWorkers(m_dwStopGraceMs);
}

void CMapDownloadMission::StopHandingOut() {
    bool bNews = false;
    {
        CScopeLock lock(&m_taskLock);
        bNews = FinishHandingOut();
    }
    if (bNews) {
        m_workSignal.NotifyChanged();
    }
    m_pFetchControl->stop.Raise();
}

bool CMapDownloadMission::FinishHandingOut() {
    const bool bFirst = !m_bFinished;
    m_bFinished = true;
    return bFirst;
}

int64_t CMapDownloadMission::HandedOutCount() const {
    CScopeLock lock(&m_taskLock);
    return m_nHandedOut;
}

namespace {

uint32_t MsUntil(uint64_t deadlineMs, uint64_t nowMs) {
    return nowMs < deadlineMs ? static_cast<uint32_t>(deadlineMs - nowMs) : 0;
}

}  // namespace

// Every worker is asked before the first wait, so that one grace covers all their current
// tiles: a server that never ends its bodies holds the stop for seconds, not for one time-out
// per worker. Once the grace is over, every worker still busy is interrupted at once, so that
// one forced-end time-out covers them all too. Workers finishing a tile meanwhile still hand it
// back and have it reported; every member they use stays alive until this is done.
void CMapDownloadMission::StopWorkers(uint32_t dwGraceMs) {
    if (dwGraceMs == 0) {
        StopHandingOut();
    }
    for (std::unique_ptr<CWin32Thread>& pThread : m_threads) {
        if (pThread) {
            pThread->RequestStop();
        }
    }
    const uint64_t graceEndMs = GetTickCount64() + dwGraceMs;
    std::optional<uint64_t> forcedEndMs;
    for (size_t i = 0; i < m_threads.size(); ++i) {
        if (!m_threads[i]) {
            continue;
        }
        const uint64_t nowMs = GetTickCount64();
        if (!forcedEndMs && nowMs >= graceEndMs) {
            forcedEndMs = nowMs + kForcedEndMs;
            for (size_t j = i; j < m_threads.size(); ++j) {
                if (m_threads[j]) {
                    m_threads[j]->InterruptNow();
                }
            }
        }
        m_threads[i]->SetStopTimeout(MsUntil(graceEndMs, nowMs));
        m_threads[i]->SetForcedEndTimeout(forcedEndMs ? MsUntil(*forcedEndMs, nowMs)
                                                      : kForcedEndMs);
        m_threads[i]->Stop();
        m_threads[i].reset();
    }
    FailTilesOfWorkersLeftRunning();
    SaveValidators();
}

// Once every worker is done with the index: what this run learnt for its next refresh.
void CMapDownloadMission::SaveValidators() {
    if (!m_pFetchControl->pValidators) {
        return;
    }
    const CStatus saved = m_pFetchControl->pValidators->Save();
    if (!saved) {
        ThreadLog() << L"write file fail! path: "
                    << WideOfPath(SaveFolderPath(m_strSavePath) / kValidatorIndexName) << LogEndl;
        m_strValidatorProblem = saved.Reason();
    }
}

// A worker left running never hands its task back; its tile is counted and reported as failed
// here, through a stand-in task, as if it had been.
void CMapDownloadMission::FailTilesOfWorkersLeftRunning() {
    for (const std::unique_ptr<CWorkerJobSource>& pSource : m_jobSources) {
        if (!pSource->HeldTile()) {
            continue;
        }
        auto pStandIn =
            std::make_unique<CDownloadTask>(*pSource->HeldTile(), m_strSavePath, m_nLanguage,
                                            m_nServer, m_bSkipSaved, m_pFetchControl);
        pStandIn->GiveUp(L"the worker did not stop: left running, its tile given up");
        pSource->OnTaskFinished(std::move(pStandIn));
    }
}

void CMapDownloadMission::SetWorkerStopTimeout(uint32_t dwTimeoutMs) {
    m_dwStopGraceMs = dwTimeoutMs;
}

CMissionCounts CMapDownloadMission::GetCounts() const {
    CScopeLock lock(&m_countLock);
    return m_counts;
}

CCommonestFailure CMapDownloadMission::GetCommonestFailure() const {
    CScopeLock lock(&m_countLock);
    return m_failureReasons.Commonest();
}

int64_t CMapDownloadMission::GetTotalTileCount() const {
    return m_counts.nTotal;  // fixed at construction: read without the lock
}

// The idle workers hear of the end of the hand-out after the lock is released: none of them
// can get a job any more, but each asks once more and then waits only for its stop.
std::unique_ptr<ITask> CMapDownloadMission::GetNextTask() {
    bool bNews = false;
    {
        CScopeLock lock(&m_taskLock);
        CTileIndex tile;
        const bool bTile =
            !m_pFetchControl->IsStopRequested() &&
            (m_pTileSource ? !m_bFinished && m_pTileSource->Next(tile) : AdvanceCursor(tile));
        if (bTile) {
            ++m_nHandedOut;
            return std::make_unique<CDownloadTask>(tile, m_strSavePath, m_nLanguage, m_nServer,
                                                   m_bSkipSaved, m_pFetchControl);
        }
        bNews = FinishHandingOut();
    }
    if (bNews) {
        m_workSignal.NotifyChanged();
    }
    return nullptr;
}

// Gives the tile at the cursor and moves past it: down the column, then to the next column,
// then to the next level's window. The first tile of a new column or level is given without
// testing the window, so a level whose first level is above the last still walks one window.
bool CMapDownloadMission::AdvanceCursor(CTileIndex& tile) {
    if (m_bFinished) {
        return false;
    }
    if (m_cursor.m_nY <= m_levelEnd.m_nY) {
        tile = m_cursor;
        ++m_cursor.m_nY;
        return true;
    }
    ++m_cursor.m_nX;
    m_cursor.m_nY = m_levelStart.m_nY;
    if (m_cursor.m_nX <= m_levelEnd.m_nX) {
        tile = m_cursor;
        ++m_cursor.m_nY;
        return true;
    }
    if (m_cursor.m_nLevel < m_bottomRight.m_nLevel) {
        const CTileWindow window = TileWindowAt(m_topLeft, m_bottomRight, m_cursor.m_nLevel + 1);
        m_levelStart = window.topLeft;
        m_levelEnd = window.bottomRight;
        m_cursor = m_levelStart;
        tile = m_cursor;
        ++m_cursor.m_nY;
        return true;
    }
    return false;
}

void CMapDownloadMission::OnTaskFinished(std::unique_ptr<ITask> pTask) {
    if (!pTask) {
        return;
    }
    const CTaskOutcome outcome = pTask->GetTaskOutcome();
    const ETileOutcome eOutcome = outcome.eOutcome;
    if (eOutcome == ETileOutcome::Failed) {
        if (outcome.bOutOfSpace && !m_bDiskFull.exchange(true)) {
            StopHandingOut();
        }
        if (outcome.bProxyCredentials) {
            m_bProxyWantedCredentials.store(true);
        }
        // Listed before it is counted and reported: once the last report is in, so is the list.
        m_failedList.Add(pTask->GetTileIndex(), outcome.strUrl, outcome.strFailureReason);
    }
    CMissionReport report;
    {
        CScopeLock lock(&m_countLock);
        report.nCount = ++m_nDoneCount;
        CountOutcome(outcome);
        report.counts = m_counts;
    }
    if (IMissionProgress* pProgress = m_pProgress.load()) {
        report.tile = pTask->GetTileIndex();
        pProgress->OnTileReported(report);
    }
}

void CMapDownloadMission::CountOutcome(const CTaskOutcome& outcome) {
    m_counts.nSavedBytes += outcome.nBytes;
    switch (outcome.eOutcome) {
        case ETileOutcome::Saved:
            ++m_counts.nSaved;
            break;
        case ETileOutcome::Failed:
            ++m_counts.nFailed;
            m_failureReasons.Add(outcome.strFailureReason);
            break;
        case ETileOutcome::Skipped:
            ++m_counts.nSkipped;
            break;
        case ETileOutcome::Refreshed:
            ++m_counts.nRefreshed;
            break;
        case ETileOutcome::Unchanged:
            ++m_counts.nUnchanged;
            break;
        case ETileOutcome::Placeholder:
            ++m_counts.nPlaceholders;
            break;
        case ETileOutcome::Blank:
            ++m_counts.nBlank;
            break;
        case ETileOutcome::NotRun:
            ++m_counts.nNotRun;
            break;
    }
}
