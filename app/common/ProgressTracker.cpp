/*
 * Keeps one run's report count and turns each mission report into a CProgressStep, with the status
 * line taken from the remaining-time estimator.
 */
#include "app/common/ProgressTracker.h"

#include <cstdio>

#include "engine/run/MissionCounts.h"

void CProgressTracker::Start(int32_t nTotal) {
    m_nTotal = nTotal;
    m_nReported = 0;
    m_estimator.Start(nTotal);
}

// The bar text counts the reports handled here, while the bar position is the mission's own count.
// At the 50th of 200 reports the text reads "50/200" and the estimator renews the status.
CProgressStep CProgressTracker::OnReport(int32_t lParamCount, uint64_t nowMs) {
    CProgressStep step;
    if (m_nReported == 0) {
        step.strStatus = L"Estimated time remaining calculating...";
    }
    step.nBarPos = lParamCount;
    ++m_nReported;
    if (IsRunComplete(m_nReported, m_nTotal)) {
        step.bCompleted = true;
        step.strBarText = L"Completed";
    } else {
        wchar_t text[64];
        std::swprintf(text, 64, L"%u/%d", m_nReported, m_nTotal);
        step.strBarText = text;
    }
    if (m_estimator.OnReport(m_nReported, nowMs)) {
        step.strStatus = FormatTimeRemaining(*m_estimator.Seconds());
    }
    return step;
}
