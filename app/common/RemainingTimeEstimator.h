// The time left of a run, as both front ends show it: renewed every 50 reports, it is the time
// the last 50 reports took times the whole batches of 50 still to come. Plain arithmetic on the
// report count and a millisecond clock; one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class CRemainingTimeEstimator {
public:
    static constexpr int64_t kReportsPerEstimate = 50;

    // A new run of nTotal reports: nothing estimated, the clock not started.
    void Start(int64_t nTotal);

    // The nReport-th report of the run (1 for the first) came at nowMs. The first report the
    // estimator is given starts the clock; every 50th renews the estimate and restarts the
    // clock. A report at or before the last renewal changes nothing, so reports counted out of
    // order cannot take the estimate back. True when the estimate was renewed.
    bool OnReport(int64_t nReport, uint64_t nowMs);

    // Seconds left by the latest estimate; none before the first renewal.
    std::optional<uint64_t> Seconds() const { return m_seconds; }

    // Whether the nReport-th report can change anything: the first and every 50th. A caller
    // that pays for each call may leave the others out.
    static bool MayChange(int64_t nReport) {
        return nReport == 1 || nReport % kReportsPerEstimate == 0;
    }

private:
    int64_t m_nTotal = 0;
    bool m_bClockStarted = false;
    uint64_t m_tickMark = 0;  // the first report's tick, then the last renewal's
    int64_t m_nLastRenewal = 0;
    std::optional<uint64_t> m_seconds;
};

// Seconds left when the last batch of 50 reports took elapsedMs: whole batches still to come
// times that batch's time. 64-bit throughout, so very long runs cannot wrap.
uint64_t EstimateRemainingSeconds(uint64_t nRemaining, uint64_t elapsedMs);

// "H:MM:SS", hours not limited.
std::string FormatDuration(uint64_t nSeconds);

// "Estimated time remaining " and the duration.
std::wstring FormatTimeRemaining(uint64_t seconds);
