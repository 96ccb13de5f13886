#include "app/fetch/DownloadRun.h"

#include <optional>
#include <string>
#include <utility>

#include "app/common/RunEnd.h"
#include "app/common/RunPlan.h"
#include "app/fetch/FetchExitCodes.h"
#include "app/fetch/StandardError.h"
#include "engine/run/MissionCounts.h"
#include "engine/threads/Thread.h"
#include "http/HttpOptions.h"
#include "http/Url.h"
#include "platform/Clock.h"
#include "platform/Terminal.h"
#include "platform/Utf8.h"

namespace {

// How often the main thread looks at the counts and the Ctrl-C presses.
constexpr uint64_t kPollMs = 100;

// How long the tiles in flight get to finish after the first stop signal. Schedulers give a
// job a few seconds between SIGTERM and SIGKILL, and a stalled or trickling server would
// otherwise hold the stop for its whole time-out: past this the tiles are aborted, leaving
// time for the summary and the viewer page within 5 s of the signal.
constexpr uint64_t kStopGraceMs = 2500;

// The address the run's requests went through: the one named, else the environment's for the
// scheme of the run's tiles.
std::string ProxyOfRun(const CRunPlan& plan) {
    const CMissionOptions& options = plan.options;
    if (!options.http.strProxy.empty()) {
        return options.http.strProxy;
    }
    const std::optional<std::string> url = options.hosts.TileUrl(
        plan.accepted.m_nLanguage, plan.accepted.m_nServer, CTileIndex{0, 0, kCoarsestLevel});
    return EnvironmentProxy(url ? UrlScheme(*url) : "http");
}

}  // namespace

int CDownloadRun::Run(CRunPlan& plan) {
    m_nStartMs = GetTickCount64();
    m_pPrinter = std::make_unique<CDownloadProgressPrinter>(stderr, IsSmartTerminal(stderr),
                                                            TerminalColumns(stderr), m_nStartMs);
    CDownloadReports reports(plan.nTiles);  // outlives the mission
    const std::unique_ptr<CMapDownloadMission> pMission = MakeMission(plan, &reports);
    WatchUntilDone(*pMission, reports);
    return Finish(*pMission, plan);
}

void CDownloadRun::WatchUntilDone(CMapDownloadMission& mission, CDownloadReports& reports) {
    for (;;) {
        if (reports.WaitForAll(kPollMs)) {
            return;
        }
        const int nInterrupts = m_signals.Count();
        if (nInterrupts >= 1 && !m_bStopping) {
            m_bStopping = true;
            m_nStopMs = GetTickCount64();
            mission.StopHandingOut();
            m_pPrinter->PrintMessage(m_signals.FirstStopText());
        }
        const CMissionCounts counts = mission.GetCounts();
        // Stopped (by Ctrl-C or a full disk): the run is complete once the tiles handed out are
        // back.
        if ((m_bStopping || mission.IsDiskFull()) &&
            IsRunComplete(counts.Done() + counts.nNotRun, mission.HandedOutCount())) {
            return;
        }
        if (m_bStopping && !m_bAborting &&
            (nInterrupts >= 2 || GetTickCount64() - m_nStopMs >= kStopGraceMs)) {
            m_bAborting = true;
            m_pPrinter->PrintMessage("Aborting the tiles in flight.");
            return;
        }
        m_pPrinter->Update(counts, reports.RemainingSeconds(), GetTickCount64());
    }
}

int CDownloadRun::Finish(CMapDownloadMission& mission, const CRunPlan& plan) {
    const CDownloadRequest& accepted = plan.accepted;
    const bool bFromList = plan.bFromLists;
    // Tiles still in flight now are aborted: their transfers fail at once and they are listed.
    mission.StopWorkers(m_bAborting ? 0 : CWin32Thread::kDefaultStopTimeoutMs);
    m_pPrinter->Finish();
    const double dSeconds = static_cast<double>(GetTickCount64() - m_nStartMs) / 1000.0;
    CRunEnd end = EndRun(mission, accepted, bFromList);
    if (m_pRetry) {
        const std::optional<std::wstring> strList = m_pRetry->Finish(
            mission.GetFailedList(), CTileSlice{plan.nFirst, mission.HandedOutCount()});
        if (strList) {
            end.summary.strListPath = *strList;
            end.summary.eListPlace =
                strList->empty() ? CFailedTileList::EPlace::None : CFailedTileList::EPlace::Folder;
            end.strWords = FormatRunSummary(end.summary);
        }
    }
    m_bFolderFound = end.bFolderFound;
    CDownloadSummary summary;
    summary.counts = end.summary.counts;
    summary.dSeconds = dSeconds;
    // A signal seen only now (the run ended before the next look) still stopped it.
    summary.bInterrupted = m_bStopping || m_signals.Count() > 0;
    summary.bRefresh = accepted.m_nRefreshAgeSeconds >= 0;
    summary.strFailedList = WideToUtf8(end.summary.strListPath);
    summary.strRunWords = WideToUtf8(end.strWords);
    if (m_options.WithZooms() && !bFromList) {
        summary.strLevels = LevelsAndZoomsText(accepted.m_nMinLevel, accepted.m_nMaxLevel);
    }
    // A tile never fetched (a full disk stopped the hand-out) is as missing as a failed one.
    const bool bAllThere =
        summary.counts.nFailed == 0 && IsRunComplete(summary.counts.Done(), summary.counts.nTotal);
    summary.nExitCode = summary.bInterrupted ? m_signals.ExitCode()
                        : bAllThere          ? kExitAllSaved
                                             : kExitSomeFailed;
    // The next refresh would download every tile of this one again: the run failed its part.
    const bool bValidatorsLost = !mission.ValidatorProblem().empty();
    if (bValidatorsLost && summary.nExitCode == kExitAllSaved) {
        summary.nExitCode = kExitSomeFailed;
    }
    std::fputs(SummaryText(summary).c_str(), stderr);
    if (bValidatorsLost) {
        PrintError(ControlsEscaped(mission.ValidatorProblem()));
    }
    // Every tile fails the same way then, and only the list would say why: the terminal is told.
    if (summary.counts.nFailed > 0 && mission.ProxyWantedCredentials()) {
        std::string text(ProxyCredentialsReason(ProxyOfRun(plan)));
        text[0] = 'T';
        PrintError(text);
    }
    if (!end.strPageProblem.empty()) {
        PrintError(ControlsEscaped(WideToUtf8(end.strPageProblem)));
    } else if (!end.strPageHint.empty()) {
        PrintError(ControlsEscaped(WideToUtf8(end.strPageHint)));
    }
    m_summary = summary;
    return summary.nExitCode;
}

void CDownloadRun::PrintJson(int nExitCode) {
    if (!m_options.bJson) {
        return;
    }
    m_summary.nExitCode = nExitCode;
    // A signal during the work after the download (the MBTiles file) stopped the process too.
    m_summary.bInterrupted = m_summary.bInterrupted || IsStopCode(nExitCode);
    std::fputs(SummaryJson(m_summary).c_str(), m_pResults);
    std::fflush(m_pResults);
}
