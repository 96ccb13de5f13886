// The dialog's download logic without a window: the DownLoad command's checks and mission start,
// the counting of progress reports, the end of a run, and the stop on completion or Exit. Owns
// the running mission and the receiver of its reports. Lives on the UI thread; only the
// receiver is called from workers, and it only posts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/common/DownloadRequestCheck.h"
#include "app/common/ProgressTracker.h"
#include "app/window/ReportInbox.h"
#include "engine/run/MissionOptions.h"
#include "engine/run/MissionProgress.h"
#include "platform/FolderLock.h"
#include "platform/Result.h"

class CMapDownloadMission;

// Where the reports go from the workers' threads; must never wait for the UI thread.
using ReportPoster = std::function<void(const CQueuedReport& report)>;

class CDownloadSession {
public:
    explicit CDownloadSession(ReportPoster poster);
    ~CDownloadSession();
    CDownloadSession(const CDownloadSession&) = delete;
    CDownloadSession& operator=(const CDownloadSession&) = delete;

    // Runs the request checks. On success starts a mission whose reports are posted, stamped
    // with their run's generation, from before any worker can finish a tile, and gives the
    // accepted request (the clamped task count among them). Otherwise gives the failing check's
    // message, the refusal of a save folder that cannot be written (before any request), or
    // that of a save folder that another run holds.
    CResult<CDownloadRequest> Start(const CDownloadRequest& request,
                                    const CMissionOptions& options = CMissionOptions());

    // Handles one report. Reports of a run stopped since they were posted (their generation is
    // older) give nothing. The report that completes the run ends it (the summary in the status
    // line when tiles failed or were skipped, the viewer page, the bar's "Completed" only when
    // every tile was saved or already there) and stops the mission.
    std::optional<CProgressStep> OnReport(uint32_t nGeneration, int32_t nCount, uint64_t nowMs);

    // Counts a run of nTotal reports with no mission behind them, as Start does once its
    // checks passed; lets a measurement drive the display without downloading.
    void StartWithoutMission(int32_t nTotal);

    // Stops and deletes a running mission, waiting for its workers; nothing when idle. Reports
    // posted until then belong to an old generation from now on.
    void Stop();

    // Stops a running mission as Stop does (the tiles in flight get the stop grace, then are
    // aborted and listed) and ends its run as a completed one ends: the failed list, the viewer
    // page, and the step that shows it, its bar saying "Stopped" and its status the counts.
    // Nothing when idle.
    std::optional<CProgressStep> StopRun();

    // Forgets the counting of the last run (the DownLoad command does this before its checks).
    void ResetProgress() { m_tracker.Start(m_tracker.Total()); }

    bool IsRunning() const { return m_pMission != nullptr; }
    int32_t Total() const { return m_tracker.Total(); }
    uint32_t Reported() const { return m_tracker.Reported(); }

    // The generation of the current run, which its reports carry.
    uint32_t Generation() const { return m_nGeneration; }
    // Where the current run's workers report, from any thread, until the next run starts; a
    // measurement without a mission may report here in their place.
    IMissionProgress& Receiver();

private:
    class CReceiver;
    void NewRun();
    uint64_t SecondsSinceStart(uint64_t nowMs) const;
    void TellEnd(struct CRunEnd& end, CProgressStep& step);

    const ReportPoster m_poster;
    uint32_t m_nGeneration = 1;
    // Before the mission, so that it outlives it.
    std::unique_ptr<CReceiver> m_pReceiver;
    // The run's hold on its save folder, from before its mission until after it.
    std::unique_ptr<CFolderLock> m_pFolderLock;
    std::unique_ptr<CMapDownloadMission> m_pMission;
    CDownloadRequest m_accepted;  // the running mission's, for the end of its run
    CProgressTracker m_tracker;
    uint64_t m_nStartMs = 0;  // the tick at which the running mission started
};
