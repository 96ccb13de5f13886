/*
 * Workers hand each report to OnTileReported, which feeds the time estimator under the mutex and
 * wakes the condition variable once the count reaches the total; the main thread blocks in
 * WaitForAll and reads RemainingSeconds.
 */
#include "app/fetch/DownloadReports.h"

#include <chrono>

#include "engine/run/MissionCounts.h"
#include "platform/Clock.h"

CDownloadReports::CDownloadReports(int64_t nTotal)
    : m_nTotal(nTotal), m_bAllReported(IsRunComplete(0, nTotal)) {
    m_estimator.Start(nTotal);
}

void CDownloadReports::OnTileReported(const CMissionReport& report) {
    // Most reports change nothing here and cost the worker no lock.
    const bool bLast = IsRunComplete(report.nCount, m_nTotal);
    if (!bLast && !CRemainingTimeEstimator::MayChange(report.nCount)) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_estimator.OnReport(report.nCount, GetTickCount64());
    if (bLast) {
        m_bAllReported = true;
        m_allReported.notify_all();
    }
}

bool CDownloadReports::WaitForAll(uint64_t ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate covers a notify that came before the wait and any spurious wake-up.
    return m_allReported.wait_for(lock, std::chrono::milliseconds(ms),
                                  [this] { return m_bAllReported; });
}

std::optional<uint64_t> CDownloadReports::RemainingSeconds() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_estimator.Seconds();
}
