#include "app/fetch/DownloadRun.h"

#include <optional>
#include <string>
#include <utility>

#include "app/common/MissionFromRequest.h"
#include "app/common/RunEnd.h"
#include "app/fetch/FetchExitCodes.h"
#include "app/fetch/StandardError.h"
#include "engine/MissionCounts.h"
#include "engine/Thread.h"
#include "platform/Clock.h"
#include "platform/Terminal.h"
#include "platform/Utf8.h"

namespace {

// How often the main thread looks at the counts and the Ctrl-C presses.
constexpr uint64_t kPollMs = 100;

}  // namespace

int CDownloadRun::Run(const CDownloadRequest& accepted, std::unique_ptr<ITileSource> pTiles,
                      int64_t nTotal, bool bFromList) {
    m_nStartMs = GetTickCount64();
    m_pPrinter = std::make_unique<CFetchProgressPrinter>(stderr, IsSmartTerminal(stderr),
                                                         TerminalColumns(stderr), m_nStartMs);
    CFetchReports reports(nTotal);  // outlives the mission
    const std::unique_ptr<CMapDownloadMission> pMission = MakeMission(
        accepted, CTileListSource{std::move(pTiles), nTotal}, m_missionOptions, &reports);
    WatchUntilDone(*pMission, reports);
    return Finish(*pMission, accepted, bFromList);
}

void CDownloadRun::WatchUntilDone(CMapDownloadMission& mission, CFetchReports& reports) {
    for (;;) {
        if (reports.WaitForAll(kPollMs)) {
            return;
        }
        const int nInterrupts = m_signals.Count();
        if (nInterrupts >= 1 && !m_bStopping) {
            m_bStopping = true;
            mission.StopHandingOut();
            m_pPrinter->PrintMessage(m_signals.FirstStopText());
        }
        if (nInterrupts >= 2 && !m_bAborting) {
            m_bAborting = true;
            m_pPrinter->PrintMessage("Aborting the tiles in flight.");
            return;
        }
        const CMissionCounts counts = mission.GetCounts();
        // Stopped (by Ctrl-C or a full disk): the run is complete once the tiles handed out are
        // back.
        if ((m_bStopping || mission.IsDiskFull()) &&
            IsRunComplete(counts.Done(), mission.HandedOutCount())) {
            return;
        }
        m_pPrinter->Update(counts, reports.RemainingSeconds(), GetTickCount64());
    }
}

int CDownloadRun::Finish(CMapDownloadMission& mission, const CDownloadRequest& accepted,
                         bool bFromList) {
    // Tiles still in flight now are aborted: their transfers fail at once and they are listed.
    mission.StopWorkers(m_bAborting ? 0 : CWin32Thread::kDefaultStopTimeoutMs);
    m_pPrinter->Finish();
    const double dSeconds = static_cast<double>(GetTickCount64() - m_nStartMs) / 1000.0;
    CRunEnd end = EndRun(mission, accepted, bFromList);
    if (m_pRetry) {
        const std::optional<std::wstring> strList = m_pRetry->Finish(
            mission.GetFailedList(), CTileSlice{m_nFirstOfLists, mission.HandedOutCount()});
        if (strList) {
            end.summary.strListPath = *strList;
            end.summary.eListPlace =
                strList->empty() ? CFailedTileList::EPlace::None : CFailedTileList::EPlace::Folder;
            end.strWords = FormatRunSummary(end.summary);
        }
    }
    m_bFolderFound = end.bFolderFound;
    CFetchSummary summary;
    summary.counts = end.summary.counts;
    summary.dSeconds = dSeconds;
    summary.bInterrupted = m_bStopping;
    summary.strFailedList = WideToUtf8(end.summary.strListPath);
    summary.strRunWords = WideToUtf8(end.strWords);
    if (m_options.WithZooms() && !bFromList) {
        summary.strLevels = LevelsAndZoomsText(accepted.m_nMinLevel, accepted.m_nMaxLevel);
    }
    summary.nExitCode = summary.bInterrupted         ? m_signals.ExitCode()
                        : summary.counts.nFailed > 0 ? kExitSomeFailed
                                                     : kExitAllSaved;
    std::fputs(SummaryText(summary).c_str(), stderr);
    if (!end.strPageProblem.empty()) {
        PrintError(end.strPageProblem);
    } else if (!end.strPageHint.empty()) {
        PrintError(end.strPageHint);
    }
    m_summary = summary;
    return summary.nExitCode;
}

void CDownloadRun::PrintJson(int nExitCode) {
    if (!m_options.bJson) {
        return;
    }
    m_summary.nExitCode = nExitCode;
    std::fputs(SummaryJson(m_summary).c_str(), m_pResults);
    std::fflush(m_pResults);
}
