/*
 * Runs one download at a time for the dialog. Start checks the request and the save folder, takes
 * the folder's lock, plans the run and creates the mission with the current receiver. Worker
 * reports travel through CReceiver to the poster, stamped with the run's generation. OnReport
 * drops reports of an older generation, feeds the tracker and, on completion, ends the run and
 * calls Stop. Both Stop and NewRun raise the generation, so reports queued before either one no
 * longer count.
 */
#include "app/window/DownloadSession.h"

#include <utility>

#include "app/common/RunEnd.h"
#include "app/common/RunPlan.h"
#include "app/common/SaveFolderCheck.h"
#include "app/common/SaveFolderLock.h"
#include "app/window/RunOutcome.h"
#include "engine/run/MapDownloadMission.h"
#include "platform/Clock.h"

// Posts each report of one run with that run's generation and the tick it came at; the tile
// itself is not needed by the display.
class CDownloadSession::CReceiver final : public IMissionProgress {
public:
    // Holds the session's poster by reference; the poster is a member of the session, which owns
    // every receiver, so it outlives each of them.
    CReceiver(const ReportPoster& poster, uint32_t nGeneration)
        : m_poster(poster), m_nGeneration(nGeneration) {}

    void OnTileReported(const CMissionReport& report) override {
        // The worker only calls the poster; the tracker is updated on the UI thread when OnReport
        // receives the report.
        m_poster(CQueuedReport{m_nGeneration, report.nCount, GetTickCount64()});
    }

private:
    const ReportPoster& m_poster;
    const uint32_t m_nGeneration;
};

CDownloadSession::CDownloadSession(ReportPoster poster)
    : m_poster(std::move(poster)),
      m_pReceiver(std::make_unique<CReceiver>(m_poster, m_nGeneration)) {}

CDownloadSession::~CDownloadSession() {
    Stop();
}

IMissionProgress& CDownloadSession::Receiver() {
    return *m_pReceiver;
}

// Each run has a generation of its own, so that nothing posted before it counts towards it.
void CDownloadSession::NewRun() {
    Stop();
    // Stop raises the generation only when a mission was running; this increment makes every new
    // receiver's generation differ from all earlier ones either way.
    ++m_nGeneration;
    m_pReceiver = std::make_unique<CReceiver>(m_poster, m_nGeneration);
}

CResult<CDownloadRequest> CDownloadSession::Start(const CDownloadRequest& request,
                                                  const CMissionOptions& options) {
    const CResult<CDownloadRequest> accepted = CheckDownloadRequest(request);
    if (!accepted) {
        return accepted;
    }
    // This check comes before NewRun, so a refused folder leaves the current generation and
    // receiver as they were.
    const CStatus writable = SaveFolderProblem(accepted->m_saveFolder);
    if (!writable) {
        return CResult<CDownloadRequest>::Failure(writable.Reason());
    }
    m_accepted = *accepted;
    NewRun();
    // Taken after NewRun, whose Stop has already released the lock of any earlier run.
    CResult<std::unique_ptr<CFolderLock>> held = HoldSaveFolder(m_accepted.m_saveFolder, false);
    if (!held) {
        return CResult<CDownloadRequest>::Failure(held.Reason());
    }
    m_pFolderLock = std::move(held.Value());
    CResult<CRunPlan> plan = PlanRun(m_accepted, CRunChoices(), options);
    if (!plan) {
        return CResult<CDownloadRequest>::Failure(plan.Reason(), plan.Kind());
    }
    // The start tick is taken just before the mission is made, and SecondsSinceStart measures from
    // it.
    m_nStartMs = GetTickCount64();
    m_pMission = MakeMission(plan.Value(), m_pReceiver.get());
    m_tracker.Start(static_cast<int32_t>(m_pMission->GetTotalTileCount()));
    return accepted;
}

void CDownloadSession::StartWithoutMission(int32_t nTotal) {
    NewRun();
    m_tracker.Start(nTotal);
}

std::optional<CProgressStep> CDownloadSession::OnReport(uint32_t nGeneration, int32_t nCount,
                                                        uint64_t nowMs) {
    // A report with an older generation was posted before a Stop or NewRun and is dropped.
    if (nGeneration != m_nGeneration) {
        return std::nullopt;
    }
    CProgressStep step = m_tracker.OnReport(nCount, nowMs);
    // A full disk ends the run early: once the tiles handed out are back, nothing more comes.
    if (!step.bCompleted && m_pMission && m_pMission->IsDiskFull() &&
        static_cast<int64_t>(m_tracker.Reported()) >= m_pMission->HandedOutCount()) {
        step.bCompleted = true;
    }
    if (step.bCompleted) {
        // With no mission behind the run (StartWithoutMission), the completing report only ends
        // the counting, and the Stop below does nothing.
        if (m_pMission) {
            // Every tile has been counted (and listed) before it was reported.
            CRunEnd end = EndRun(*m_pMission, m_accepted, false);
            step.strBarText = RunOutcomeBarText(end.summary.counts);
            step.strStatus = FinishedRunWords(end, SecondsSinceStart(nowMs));
            TellEnd(end, step);
        }
        Stop();
    }
    return step;
}

std::optional<CProgressStep> CDownloadSession::StopRun() {
    if (!m_pMission) {
        return std::nullopt;
    }
    // Handing out stops first; then the workers are given kDefaultStopGraceMs before the run is
    // ended.
    m_pMission->StopHandingOut();
    m_pMission->StopWorkers(CMapDownloadMission::kDefaultStopGraceMs);
    CRunEnd end = EndRun(*m_pMission, m_accepted, false);
    CProgressStep step;
    // The bar stands at the number of done tiles counted by the run's end, not at the tracker's
    // report count.
    step.nBarPos = static_cast<int32_t>(end.summary.counts.Done());
    step.strBarText = L"Stopped";
    step.bCompleted = true;
    step.strStatus = StoppedRunWords(end, SecondsSinceStart(GetTickCount64()),
                                     m_accepted.m_nRefreshAgeSeconds >= 0);
    TellEnd(end, step);
    Stop();
    return step;
}

uint64_t CDownloadSession::SecondsSinceStart(uint64_t nowMs) const {
    // Rounds to the nearest second: 1499 ms gives 1 and 1500 ms gives 2; a tick at or before the
    // start gives 0.
    return nowMs > m_nStartMs ? (nowMs - m_nStartMs + 500) / 1000 : 0;
}

// The viewer page is offered only when the run left something in the folder to show.
void CDownloadSession::TellEnd(CRunEnd& end, CProgressStep& step) {
    step.bWithFailures = end.summary.counts.nFailed > 0;
    if (RunLeftTiles(end.summary.counts)) {
        // A page problem, when there is one, takes the note's place ahead of the page hint.
        step.strStatusNote =
            std::move(end.strPageProblem.empty() ? end.strPageHint : end.strPageProblem);
    }
}

void CDownloadSession::Stop() {
    if (!m_pMission) {
        return;
    }
    // The mission is released before the folder lock, so the folder stays held until the mission
    // is gone; the generation then rises, so any reports already posted are ignored.
    m_pMission.reset();
    m_pFolderLock.reset();
    ++m_nGeneration;
}
