// The dialog's download logic without a window: the DownLoad command's checks and mission start,
// the counting of progress reports, and the stop on completion or Exit. Owns the running mission.
// Lives on the UI thread; only CurrentReportGeneration() may be called from workers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/common/DownloadRequestCheck.h"
#include "app/common/ProgressTracker.h"
#include "engine/MissionOptions.h"

class CMapDownloadMission;

using ProgressCallbackFn = void (*)(std::wstring text, int32_t count);

class CDownloadSession {
public:
    CDownloadSession();
    ~CDownloadSession();
    CDownloadSession(const CDownloadSession&) = delete;
    CDownloadSession& operator=(const CDownloadSession&) = delete;

    // Runs the request checks. On success starts a mission whose callback is fnProgress, in
    // place before any worker can finish a tile, and fills *pArgs with what was accepted (the
    // clamped task count among them). Gives the failing check's message, empty when started.
    std::wstring Start(const CDownloadRequest& request, ProgressCallbackFn fnProgress,
                       CMissionArgs* pArgs, const CMissionOptions& options = CMissionOptions());

    // Handles one report. Reports of a mission stopped since they were posted (their generation
    // is older) give nothing. The report that completes the run stops the mission; when tiles
    // failed or were skipped, its status line says so in place of the estimate.
    std::optional<CProgressStep> OnReport(uint32_t nGeneration, int32_t nCount, uint64_t nowMs);

    // Counts a run of nTotal reports with no mission behind them, as Start does once its
    // checks passed; lets a measurement drive the display without downloading.
    void StartWithoutMission(int32_t nTotal);

    // Stops and deletes a running mission, waiting for its workers; nothing when idle.
    void Stop();

    // Forgets the counting of the last run (the DownLoad command does this before its checks).
    void ResetProgress() { m_tracker.Start(m_tracker.Total()); }

    bool IsRunning() const { return m_pMission != nullptr; }
    int32_t Total() const { return m_tracker.Total(); }
    uint32_t Reported() const { return m_tracker.Reported(); }

    // The generation a report posted now belongs to; read by the progress callback.
    static uint32_t CurrentReportGeneration();

private:
    std::unique_ptr<CMapDownloadMission> m_pMission;
    CProgressTracker m_tracker;
};
