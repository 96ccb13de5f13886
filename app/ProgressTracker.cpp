/*
 * Turns a run's progress reports into what the dialog shows: the bar position, its text and a
 * status line with the estimated time remaining. Start sets the total and clears the count and the
 * time mark, so it must come before the first OnReport. Each OnReport counts one report, and every
 * kEstimateEvery reports it estimates the time left from the time since the last mark.
 * EstimateRemainingSeconds and FormatTimeRemaining turn that into the status text.
 */
#include "app/ProgressTracker.h"

#include <cwchar>

void CProgressTracker::Start(int32_t nTotal) {
    m_nTotal = nTotal;
    m_nReported = 0;
    m_tickMark = 0;
}

CProgressStep CProgressTracker::OnReport(int32_t lParamCount, uint64_t nowMs) {
    CProgressStep step;
    // The first report only sets the time mark, so the first estimate measures from that report.
    if (m_nReported == 0) {
        m_tickMark = nowMs;
        step.strStatus = L"Estimated time remaining calculating...";
    }
    step.nBarPos = lParamCount;
    ++m_nReported;
    // Compared as 64-bit signed so that the unsigned count is never set against a total converted
    // to unsigned.
    if (static_cast<int64_t>(m_nReported) == m_nTotal) {
        step.bCompleted = true;
        step.strBarText = L"Completed";
    } else {
        wchar_t text[64];
        std::swprintf(text, 64, L"%u/%d", m_nReported, m_nTotal);
        step.strBarText = text;
    }
    if (m_nReported % kEstimateEvery == 0) {
        // More reports than the total would make this negative; it is passed on as 0.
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
    // Whole blocks left times the time one block took. With 3 blocks left at 4000 ms each, the
    // result is 3 * 4000 / 1000 = 12 s. A partial block is dropped by the integer division.
    return (nRemaining / CProgressTracker::kEstimateEvery) * elapsedMs / 1000;
}

std::wstring FormatTimeRemaining(uint64_t seconds) {
    uint64_t hours = 0;
    uint64_t minutes = 0;
    // For example, 3725 s becomes 62 min 5 s and then 1 h 2 min, shown as 1:02:05. Hours have no
    // upper bound.
    if (seconds >= 60) {
        minutes = seconds / 60;
        seconds %= 60;
        if (minutes >= 60) {
            hours = minutes / 60;
            minutes %= 60;
        }
    }
    wchar_t text[96];
    std::swprintf(text, 96, L"Estimated time remaining %llu:%02llu:%02llu",
                  static_cast<unsigned long long>(hours), static_cast<unsigned long long>(minutes),
                  static_cast<unsigned long long>(seconds));
    return text;
}
