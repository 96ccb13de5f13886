// Turns the mission's progress reports into what the dialog shows: the bar position, the bar
// text ("%d/%d", then "Completed") and, every 50 reports, the estimate of the time remaining.
// Plain arithmetic on the report count and a millisecond clock; lives on the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What one report changes on the screen.
struct CProgressStep {
    int32_t nBarPos = 0;
    std::wstring strBarText;
    bool bCompleted = false;
    std::optional<std::wstring> strStatus;  // set when the status line changes
};

class CProgressTracker {
public:
    // A new run of nTotal tiles: no report handled yet.
    void Start(int32_t nTotal);

    // One report, lParamCount being the mission's finished count; nowMs is the tick counter.
    CProgressStep OnReport(int32_t lParamCount, uint64_t nowMs);

    int32_t Total() const { return m_nTotal; }
    uint32_t Reported() const { return m_nReported; }

    static constexpr uint32_t kEstimateEvery = 50;

private:
    int32_t m_nTotal = 0;
    uint32_t m_nReported = 0;
    uint64_t m_tickMark = 0;
};

// Seconds left when the last batch of 50 reports took elapsedMs: whole batches still to come
// times that batch's time. 64-bit throughout, so very long runs cannot wrap.
uint64_t EstimateRemainingSeconds(uint64_t nRemaining, uint64_t elapsedMs);

// "H:MM:SS", hours not limited.
std::string FormatDuration(uint64_t nSeconds);

// "Estimated time remaining " and the duration.
std::wstring FormatTimeRemaining(uint64_t seconds);
