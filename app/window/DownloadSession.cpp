#include "app/window/DownloadSession.h"

#include <atomic>
#include <utility>

#include "app/common/RunSummary.h"
#include "engine/MapDownloadMission.h"

namespace {

// Bumped each time a mission is deleted, after its workers have stopped: every report that
// mission posted carries an older value, so a late one cannot count towards the next run.
std::atomic<uint32_t> g_nReportGeneration{1};

}  // namespace

CDownloadSession::CDownloadSession() = default;

CDownloadSession::~CDownloadSession() {
    Stop();
}

uint32_t CDownloadSession::CurrentReportGeneration() {
    return g_nReportGeneration.load(std::memory_order_acquire);
}

std::wstring CDownloadSession::Start(const CDownloadRequest& request, ProgressCallbackFn fnProgress,
                                     CMissionArgs* pArgs, const CMissionOptions& options) {
    const CRequestCheckResult result = CheckDownloadRequest(request);
    if (!result.args) {
        return result.strMessage;
    }
    const CMissionArgs& args = *result.args;
    if (pArgs) {
        *pArgs = args;
    }
    Stop();
    m_pMission = std::make_unique<CMapDownloadMission>(
        args.topLeft, args.bottomRight, args.strSavePath, args.nWorkers, args.nLanguage,
        args.nServer, fnProgress, options);
    m_tracker.Start(static_cast<int32_t>(m_pMission->GetTotalTileCount()));
    return {};
}

void CDownloadSession::StartWithoutMission(int32_t nTotal) {
    Stop();
    m_tracker.Start(nTotal);
}

std::optional<CProgressStep> CDownloadSession::OnReport(uint32_t nGeneration, int32_t nCount,
                                                        uint64_t nowMs) {
    if (nGeneration != CurrentReportGeneration()) {
        return std::nullopt;
    }
    CProgressStep step = m_tracker.OnReport(nCount, nowMs);
    if (step.bCompleted) {
        if (m_pMission) {
            // Every tile has been counted (and listed) before it was reported.
            std::wstring summary = FormatRunSummary(SummarizeRun(*m_pMission));
            if (!summary.empty()) {
                step.strStatus = std::move(summary);
            }
        }
        Stop();
    }
    return step;
}

void CDownloadSession::Stop() {
    if (!m_pMission) {
        return;
    }
    m_pMission.reset();
    g_nReportGeneration.fetch_add(1, std::memory_order_acq_rel);
}
