#include "app/common/ProgressTracker.h"

#include <cstdio>

void CProgressTracker::Start(int32_t nTotal) {
    m_nTotal = nTotal;
    m_nReported = 0;
    m_tickMark = 0;
}

CProgressStep CProgressTracker::OnReport(int32_t lParamCount, uint64_t nowMs) {
    CProgressStep step;
    if (m_nReported == 0) {
        m_tickMark = nowMs;
        step.strStatus = L"Estimated time remaining calculating...";
    }
    step.nBarPos = lParamCount;
    ++m_nReported;
    if (static_cast<int64_t>(m_nReported) == m_nTotal) {
        step.bCompleted = true;
        step.strBarText = L"Completed";
    } else {
        wchar_t text[64];
        std::swprintf(text, 64, L"%u/%d", m_nReported, m_nTotal);
        step.strBarText = text;
    }
    if (m_nReported % kEstimateEvery == 0) {
        const int64_t remaining = static_cast<int64_t>(m_nTotal) - m_nReported;
        // Two workers may stamp their reports in one order and queue them in the other.
        const uint64_t elapsed = nowMs > m_tickMark ? nowMs - m_tickMark : 0;
        step.strStatus =
            FormatTimeRemaining(EstimateRemainingSeconds(remaining > 0 ? remaining : 0, elapsed));
        m_tickMark = nowMs;
    }
    return step;
}

uint64_t EstimateRemainingSeconds(uint64_t nRemaining, uint64_t elapsedMs) {
    return (nRemaining / CProgressTracker::kEstimateEvery) * elapsedMs / 1000;
}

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
