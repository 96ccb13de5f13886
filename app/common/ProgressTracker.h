// Turns the mission's progress reports into what the dialog shows: the bar position, the bar
// text ("%d/%d", then "Completed") and, every 50 reports, the estimate of the time remaining.
// Plain arithmetic on the report count and a millisecond clock; lives on the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/common/RemainingTimeEstimator.h"

// What one report changes on the screen.
struct CProgressStep {
    int32_t nBarPos = 0;
    std::wstring strBarText;
    bool bCompleted = false;
    std::optional<std::wstring> strStatus;  // set when the status line changes
    std::wstring strStatusNote;  // at completion: a line to add below the status; empty for none
    bool bWithFailures = false;  // at completion: some tile failed, so the bar must not look done
};

class CProgressTracker {
public:
    // A new run of nTotal tiles: no report handled yet.
    void Start(int32_t nTotal);

    // One report, lParamCount being the mission's finished count; nowMs is the tick counter.
    CProgressStep OnReport(int32_t lParamCount, uint64_t nowMs);

    int32_t Total() const { return m_nTotal; }
    uint32_t Reported() const { return m_nReported; }

private:
    int32_t m_nTotal = 0;
    uint32_t m_nReported = 0;
    CRemainingTimeEstimator m_estimator;
};
