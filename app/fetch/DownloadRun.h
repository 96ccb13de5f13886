// The download itself, once the request was accepted and the folder is held: the mission over
// the run's tiles, the progress line while it runs, and the summary and viewer page at its end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>

#include "app/common/DownloadRequest.h"
#include "app/fetch/FetchOptions.h"
#include "app/fetch/FetchProgressPrinter.h"
#include "app/fetch/FetchReports.h"
#include "app/fetch/FetchSummary.h"
#include "app/fetch/ListRetry.h"
#include "app/fetch/StopSignals.h"
#include "engine/MapDownloadMission.h"
#include "engine/MissionOptions.h"
#include "engine/TileSource.h"

// Holds references to the options, mission options and signals, which must outlive it.
class CDownloadRun {
public:
    CDownloadRun(const CDownloadOptions& options, const CMissionOptions& missionOptions,
                 const CStopSignals& signals, std::FILE* pResults)
        : m_options(options),
          m_missionOptions(missionOptions),
          m_signals(signals),
          m_pResults(pResults) {}

    // The download and the end of the run: summary, viewer page. Gives the exit code so far.
    // pTiles null: the accepted request's rectangle.
    int Run(const CDownloadRequest& accepted, std::unique_ptr<ITileSource> pTiles, int64_t nTotal,
            bool bFromList);

    // The run fetches its own failed-tile list again: the list is replaced at the end by what is
    // still to do. nFirst: the position, over the lists, of the run's first tile (its shard's).
    void RetryOwnList(std::unique_ptr<CListRetry> pRetry, int64_t nFirst) {
        m_pRetry = std::move(pRetry);
        m_nFirstOfLists = nFirst;
    }

    // With --json, the summary of the run with the process's final exit code, which the work
    // after the download (the MBTiles file) may still change.
    void PrintJson(int nExitCode);

    // The save folder exists after the run: without it no tile was saved.
    bool FolderFound() const { return m_bFolderFound; }

private:
    void WatchUntilDone(CMapDownloadMission& mission, CFetchReports& reports);
    int Finish(CMapDownloadMission& mission, const CDownloadRequest& accepted, bool bFromList);

    const CDownloadOptions& m_options;
    const CMissionOptions& m_missionOptions;
    const CStopSignals& m_signals;
    std::FILE* m_pResults;
    uint64_t m_nStartMs = 0;
    uint64_t m_nStopMs = 0;  // when the first stop signal was seen
    bool m_bStopping = false;
    bool m_bAborting = false;
    bool m_bFolderFound = false;
    std::unique_ptr<CFetchProgressPrinter> m_pPrinter;
    std::unique_ptr<CListRetry> m_pRetry;
    int64_t m_nFirstOfLists = 0;
    CFetchSummary m_summary;
};
