// The one estimate of the time left: the window gives it every report, the command only the
// reports that may change it; both must show the same figure.
#include "app/common/RemainingTimeEstimator.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

// (report number, tick in ms), in the order they are counted.
using Reports = std::vector<std::pair<int64_t, uint64_t>>;

// Reports first..last, one every msEach from startMs on.
Reports Steady(int64_t first, int64_t last, uint64_t startMs, uint64_t msEach) {
    Reports reports;
    for (int64_t n = first; n <= last; ++n) {
        // Report n is stamped startMs + (n - first) × msEach; an msEach of 0 puts every report of
        // the piece at one tick.
        reports.emplace_back(n, startMs + static_cast<uint64_t>(n - first) * msEach);
    }
    return reports;
}

// a is taken by value, so the joined copy is returned and the caller's lists stay as they were.
Reports Join(Reports a, const Reports& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each call uses a fresh estimator. With bOnlyMayChange it sees only the reports MayChange
// accepts, as the command feeds it; Seconds stays empty until a fiftieth report has renewed the
// estimate.
std::optional<uint64_t> EstimateAfter(int64_t nTotal, const Reports& reports, bool bOnlyMayChange) {
    CRemainingTimeEstimator estimator;
    estimator.Start(nTotal);
    for (const auto& [nReport, nowMs] : reports) {
        // Both ways of feeding run over the same reports and must give the same figure, so
        // dropping the other reports may not change the result.
        if (!bOnlyMayChange || CRemainingTimeEstimator::MayChange(nReport)) {
            estimator.OnReport(nReport, nowMs);
        }
    }
    return estimator.Seconds();
}

TEST(RemainingTimeEstimator, WholeBatchesLeftTimesTheLastBatchsTime) {
    // Traced: in the second case the 50th stamp less the first is 49000 ms, and the 70 tiles left
    // hold one whole batch, giving 49 s. In the sixth, the renewal at 150 measures from the 100th
    // report: 15000 - 10000 = 5000 ms, and 9850 left make 197 batches of 5 s. The last case needs
    // 1,000,000 batches × 5000 ms, more than 32 bits hold.
    static const struct {
        const char* name;
        int64_t nTotal;
        Reports reports;
        std::optional<uint64_t> seconds;
    } kCases[] = {
        {"nothing before the 50th report", 120, Steady(1, 49, 1000, 1000), std::nullopt},
        {"the 50th measures 49 intervals from the first", 120, Steady(1, 50, 1000, 1000), 49},
        {"fewer than 50 left: no whole batch", 120, Steady(1, 100, 1000, 1000), 0},
        {"the last report of a run of 100", 100, Steady(1, 100, 1000, 1000), 0},
        {"10000 tiles, 20 s to the 50th: 199 batches", 10000,
         Join({{1, 5000}}, Steady(2, 50, 25000, 0)), 3980},
        {"each estimate measures the last batch alone", 10000,
         Join(Steady(1, 100, 100, 100), Steady(101, 150, 15000, 0)), 197 * 5},
        {"a stamp before the mark measures no time", 10000, {{1, 5000}, {50, 4000}}, 0},
        {"a report at or before the last renewal changes nothing",
         10000,
         {{1, 0}, {50, 10000}, {100, 15000}, {50, 90000}, {100, 90000}},
         198 * 5},
        {"a run longer than 32 bits of milliseconds", 50000050,
         Join({{1, 0}}, Steady(2, 50, 5000, 0)), 5000000},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(EstimateAfter(c.nTotal, c.reports, false), c.seconds) << c.name;
        EXPECT_EQ(EstimateAfter(c.nTotal, c.reports, true), c.seconds)
            << c.name << ", given only the reports that may change it";
    }
}

// At 10 ms a report over 200 reports, OnReport answers true only at 50, 100, 150 and 200.
TEST(RemainingTimeEstimator, RenewsAtEveryFiftiethReportOnly) {
    CRemainingTimeEstimator estimator;
    estimator.Start(1000);
    for (int64_t n = 1; n <= 200; ++n) {
        EXPECT_EQ(estimator.OnReport(n, static_cast<uint64_t>(n) * 10), n % 50 == 0) << n;
    }
    // Starting again clears the estimate, so Seconds is empty until a new fiftieth report.
    estimator.Start(1000);
    EXPECT_EQ(estimator.Seconds(), std::nullopt) << "a new run forgets the last estimate";
}

// 50,000,000 tiles left make 1,000,000 batches. At 5000 ms each that is 5,000,000,000 ms, past the
// 4,294,967,295 a 32-bit count holds, and 5,000,000 s once divided.
TEST(RemainingTimeEstimator, EstimateDoesNotWrapInVeryLongRuns) {
    // A million batches to come at 5 s a batch overflows 32 bits in milliseconds.
    EXPECT_EQ(EstimateRemainingSeconds(50000000, 5000), 5000000u);
}

// Hours are not folded into days and take no leading zero, so 90061 s is 25 h 1 min 1 s; minutes
// and seconds always show two digits.
TEST(RemainingTimeEstimator, FormatsHoursMinutesSeconds) {
    const std::pair<uint64_t, const wchar_t*> cases[] = {
        {59, L"Estimated time remaining 0:00:59"},   {60, L"Estimated time remaining 0:01:00"},
        {3599, L"Estimated time remaining 0:59:59"}, {3600, L"Estimated time remaining 1:00:00"},
        {3909, L"Estimated time remaining 1:05:09"}, {90061, L"Estimated time remaining 25:01:01"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(FormatTimeRemaining(seconds), text) << seconds;
    }
}

}  // namespace
