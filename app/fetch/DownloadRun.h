// The download itself, once the request was accepted and the folder is held: the mission over
// the run's tiles, the progress line while it runs, and the summary and viewer page at its end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>

#include "app/common/DownloadRequest.h"
#include "app/common/RunPlan.h"
#include "app/fetch/DownloadOptions.h"
#include "app/fetch/DownloadProgressPrinter.h"
#include "app/fetch/DownloadReports.h"
#include "app/fetch/DownloadSummary.h"
#include "app/fetch/ListRetry.h"
#include "app/fetch/StopSignals.h"
#include "engine/run/MapDownloadMission.h"
#include "engine/run/MissionOptions.h"
#include "engine/tiles/TileSource.h"

// Holds references to the options and signals, which must outlive it.
class CDownloadRun {
public:
    CDownloadRun(const CDownloadOptions& options, const CStopSignals& signals, std::FILE* pResults)
        : m_options(options), m_signals(signals), m_pResults(pResults) {}

    // The download of the plan (its tile source goes to the mission) and the end of the run:
    // summary, viewer page. Gives the exit code so far.
    int Run(CRunPlan& plan);

    // The run fetches its own failed-tile list again: the list is replaced at the end by what is
    // still to do.
    void RetryOwnList(std::unique_ptr<CListRetry> pRetry) { m_pRetry = std::move(pRetry); }

    // With --json, the summary of the run with the process's final exit code, which the work
    // after the download (the MBTiles file) may still change.
    void PrintJson(int nExitCode);

    // The save folder exists after the run: without it no tile was saved.
    bool FolderFound() const { return m_bFolderFound; }

private:
    void WatchUntilDone(CMapDownloadMission& mission, CDownloadReports& reports);
    int Finish(CMapDownloadMission& mission, const CRunPlan& plan);

    const CDownloadOptions& m_options;
    const CStopSignals& m_signals;
    std::FILE* m_pResults;
    uint64_t m_nStartMs = 0;
    uint64_t m_nStopMs = 0;  // when the first stop signal was seen
    bool m_bStopping = false;
    bool m_bAborting = false;
    bool m_bFolderFound = false;
    std::unique_ptr<CDownloadProgressPrinter> m_pPrinter;
    std::unique_ptr<CListRetry> m_pRetry;
    CDownloadSummary m_summary;
};
