/*
 * Checks the tracker that turns each numbered report of a run into a step for the window: a bar
 * position, bar text, a completion flag and, only when it changes, a new status line. Start must
 * come before the reports. RunReports feeds reports 1 to n one second apart and keeps every step.
 * FinalStatus replays those steps to find the line a window would be left showing, because a step
 * without a status leaves the earlier one in place.
 */
#include "app/common/ProgressTracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds nTotal reports one second apart and keeps every step.
std::vector<CProgressStep> RunReports(int32_t nTotal) {
    CProgressTracker tracker;
    tracker.Start(nTotal);
    std::vector<CProgressStep> steps;
    for (int32_t n = 1; n <= nTotal; ++n) {
        // The cast comes before the multiply, so the tick is computed in 64 bits; report n is
        // stamped n seconds in.
        steps.push_back(tracker.OnReport(n, 1000u * static_cast<uint64_t>(n)));
    }
    return steps;
}

// The status line after the last report: the last status any step set.
std::wstring FinalStatus(const std::vector<CProgressStep>& steps) {
    std::wstring status;
    for (const CProgressStep& s : steps) {
        // A step with no status leaves the line as it was, so the last status set wins; if none
        // was set the result stays empty.
        if (s.strStatus) {
            status = *s.strStatus;
        }
    }
    return status;
}

TEST(ProgressTracker, BarTextCountsUpAndTheLastReportCompletes) {
    const std::vector<CProgressStep> steps = RunReports(120);
    EXPECT_EQ(steps[0].strBarText, L"1/120");
    EXPECT_EQ(steps[118].strBarText, L"119/120");
    // The last report shows Completed instead of 120/120.
    EXPECT_EQ(steps[119].strBarText, L"Completed");
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
        ASSERT_FALSE(steps[i].bCompleted) << i;
        EXPECT_EQ(steps[i].nBarPos, static_cast<int32_t>(i + 1));
    }
    EXPECT_TRUE(steps[119].bCompleted);
}

TEST(ProgressTracker, EstimatesEveryFiftyReportsFromWholeBatchesLeft) {
    const std::vector<CProgressStep> steps = RunReports(120);
    // The first report sets the calculating line, since no estimate exists before a fiftieth
    // report.
    EXPECT_EQ(steps[0].strStatus, L"Estimated time remaining calculating...");
    // 49 one-second intervals to the 50th report, 70 remaining: one whole batch.
    EXPECT_EQ(steps[49].strStatus, L"Estimated time remaining 0:00:49");
    // 20 remaining: no whole batch left.
    EXPECT_EQ(steps[99].strStatus, L"Estimated time remaining 0:00:00");
    // Report 120 renews no estimate, so it sets no status and the line from report 100 stays.
    EXPECT_FALSE(steps[119].strStatus.has_value());
    EXPECT_EQ(FinalStatus(steps), L"Estimated time remaining 0:00:00");
}

struct TotalCase {
    int32_t nTotal;
    const wchar_t* finalStatus;
};

TEST(ProgressTracker, FinalStatusByTotal) {
    // With 100, the hundredth report renews the estimate to zero. With 30 or 1 no fiftieth report
    // comes, so the first report's calculating line is the last one set, even when that same
    // report completes the run.
    const TotalCase cases[] = {
        {100, L"Estimated time remaining 0:00:00"},
        {30, L"Estimated time remaining calculating..."},
        {1, L"Estimated time remaining calculating..."},
    };
    for (const TotalCase& c : cases) {
        const std::vector<CProgressStep> steps = RunReports(c.nTotal);
        EXPECT_EQ(FinalStatus(steps), c.finalStatus) << c.nTotal;
        EXPECT_TRUE(steps.back().bCompleted) << c.nTotal;
        EXPECT_EQ(steps.back().strBarText, L"Completed") << c.nTotal;
    }
}

TEST(ProgressTracker, TenThousandTilesWithTwentySecondsToTheFiftiethReport) {
    CProgressTracker tracker;
    tracker.Start(10000);
    tracker.OnReport(1, 5000);
    for (int32_t n = 2; n < 50; ++n) {
        tracker.OnReport(n, 5000 + 100u * static_cast<uint64_t>(n));
    }
    // Only the first and fiftieth stamps count: 25000 - 5000 = 20000 ms for the batch. The 9950
    // tiles left make 199 whole batches, and 199 × 20 s = 3980 s = 1:06:20.
    const CProgressStep step = tracker.OnReport(50, 25000);
    EXPECT_EQ(step.strStatus, L"Estimated time remaining 1:06:20");
}

}  // namespace
