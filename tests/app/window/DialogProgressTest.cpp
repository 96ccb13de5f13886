// The progress display fed from many threads at once: every report counted once, the bar's
// text and the status line where the count stands, and completion bringing a hidden window back.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/window/OrvelleDlg.h"
#include "engine/run/MissionProgress.h"
#include "tests/app/window/AppWindowTestSupport.h"

namespace {

using app_window_test::DialogTest;
using app_window_test::PumpUntil;

// One report with the count n to the receiver, as a worker gives it.
void Report(IMissionProgress& receiver, int n) {
    CMissionReport report;
    report.nCount = n;
    receiver.OnTileReported(report);
}

// Reports first..first+n-1 to the receiver, as workers do, from several threads.
void PostFromThreads(IMissionProgress& receiver, int nThreads, int first, int n) {
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; ++t) {
        threads.emplace_back([=, &receiver] {
            for (int i = first + t; i < first + n; i += nThreads) {
                Report(receiver, i);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

using DialogProgress = DialogTest;

TEST_F(DialogProgress, ReportsFromManyThreadsAreEachCountedOnce) {
    OpenDialog();
    m_pDlg->BeginReportRun(20000);
    EXPECT_FALSE(IsDownloadEnabled());

    PostFromThreads(m_pDlg->ReportReceiver(), 4, 1, 19999);
    ASSERT_TRUE(PumpUntil([&] { return BarText() == "19999/20000"; })) << BarText();
    EXPECT_FALSE(IsDownloadEnabled()) << "one report still to come";
    EXPECT_TRUE(StatusText().StartsWith("Estimated time remaining ")) << StatusText();

    Report(m_pDlg->ReportReceiver(), 20000);
    ASSERT_TRUE(PumpUntil([&] { return BarText() == "Completed"; })) << BarText();
    EXPECT_TRUE(IsDownloadEnabled());
    EXPECT_EQ(StatusText(), "Estimated time remaining 0:00:00");
}

// Regression: a batch of reports was timed by one reading of the clock, so every estimate after
// the first in a batch measured 0 ms and a fast download showed 0:00:00 with hours to go.
TEST_F(DialogProgress, EstimatesAreMeasuredByTheStampsOfTheReports) {
    OpenDialog();
    m_pDlg->BeginReportRun(10000);
    const uint32_t nGeneration = m_pDlg->ReportGeneration();
    const uint64_t t0 = 7000000;
    // Each burst is queued before the window counts any of it, so it is counted as one batch.
    auto queue = [&](int first, int last, auto stampOf) {
        for (int n = first; n <= last; ++n) {
            m_pDlg->QueueReport(nGeneration, n, stampOf(n));
        }
    };
    // The 50th report 20000 ms after the first: 199 batches to come, 1:06:20.
    queue(1, 50, [&](int n) { return n < 50 ? t0 : t0 + 20000; });
    ASSERT_TRUE(PumpUntil([&] { return BarText() == "50/10000"; })) << BarText();
    EXPECT_EQ(StatusText(), "Estimated time remaining 1:06:20");

    // Marks 100 and 150 in one batch: the last estimate measures 150 against 100, 5000 ms,
    // with 197 batches to come.
    queue(51, 150, [&](int n) { return n < 100 ? t0 + 20000 : n < 150 ? t0 + 30000 : t0 + 35000; });
    ASSERT_TRUE(PumpUntil([&] { return BarText() == "150/10000"; })) << BarText();
    EXPECT_EQ(StatusText(), "Estimated time remaining 0:16:25");
}

TEST_F(DialogProgress, CompletionShowsAHiddenWindow) {
    OpenDialog();
    m_pDlg->Hide();
    m_pDlg->BeginReportRun(1);

    Report(m_pDlg->ReportReceiver(), 1);
    ASSERT_TRUE(PumpUntil([&] { return BarText() == "Completed"; })) << BarText();
    EXPECT_TRUE(m_pDlg->IsShown());
    EXPECT_EQ(StatusText(), "Estimated time remaining calculating...");
}

}  // namespace
