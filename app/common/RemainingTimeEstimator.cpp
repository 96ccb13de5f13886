/*
 * Keeps one run's clock mark and its latest estimate, and turns the estimate's seconds into the
 * status text.
 */
#include "app/common/RemainingTimeEstimator.h"

#include <cstdio>

// Assigning a default object clears the clock, the last renewal and the estimate before the total
// is set.
void CRemainingTimeEstimator::Start(int64_t nTotal) {
    *this = CRemainingTimeEstimator();
    m_nTotal = nTotal;
}

bool CRemainingTimeEstimator::OnReport(int64_t nReport, uint64_t nowMs) {
    if (!m_bClockStarted) {
        m_bClockStarted = true;
        m_tickMark = nowMs;
    }
    // Only a multiple of 50 past the last renewal renews anything; report 1 only started the
    // clock.
    if (nReport % kReportsPerEstimate != 0 || nReport <= m_nLastRenewal) {
        return false;
    }
    const int64_t nRemaining = m_nTotal - nReport;
    // Two workers may stamp their reports in one order and count them in the other.
    const uint64_t elapsedMs = nowMs > m_tickMark ? nowMs - m_tickMark : 0;
    m_seconds = EstimateRemainingSeconds(nRemaining > 0 ? nRemaining : 0, elapsedMs);
    m_tickMark = nowMs;
    m_nLastRenewal = nReport;
    return true;
}

// Integer arithmetic: 1,000 tiles left after a 4,000 ms batch is 20 batches times 4,000 ms, so 80
// seconds. Fewer than 50 left gives 0.
uint64_t EstimateRemainingSeconds(uint64_t nRemaining, uint64_t elapsedMs) {
    return (nRemaining / CRemainingTimeEstimator::kReportsPerEstimate) * elapsedMs / 1000;
}

// 3,725 seconds reads "1:02:05".
std::string FormatDuration(uint64_t nSeconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02u:%02u",
                  static_cast<unsigned long long>(nSeconds / 3600),
                  static_cast<unsigned>(nSeconds / 60 % 60), static_cast<unsigned>(nSeconds % 60));
    return text;
}

std::wstring FormatTimeRemaining(uint64_t seconds) {
    const std::string duration = FormatDuration(seconds);
    return L"Estimated time remaining " + std::wstring(duration.begin(), duration.end());
}
