// The progress display fed from many threads at once: every report counted once, the bar's
// text and the status line where the count stands, and completion bringing a hidden window back.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/OrvelleDlg.h"
#include "tests/app/AppWindowTestSupport.h"

namespace {

using app_window_test::DialogTest;
using app_window_test::PumpUntil;

// Posts reports first..first+n-1 through the callback, as workers do, from several threads.
void PostFromThreads(int nThreads, int first, int n) {
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; ++t) {
        threads.emplace_back([=] {
            for (int i = first + t; i < first + n; i += nThreads) {
                ProgressCallback(L"tile", i);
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

    PostFromThreads(4, 1, 19999);
    ASSERT_TRUE(PumpUntil([&] { return BarText() == "19999/20000"; })) << BarText();
    EXPECT_FALSE(IsDownloadEnabled()) << "one report still to come";
    EXPECT_TRUE(StatusText().StartsWith("Estimated time remaining ")) << StatusText();

    ProgressCallback(L"tile", 20000);
    ASSERT_TRUE(PumpUntil([&] { return BarText() == "Completed"; })) << BarText();
    EXPECT_TRUE(IsDownloadEnabled());
    EXPECT_EQ(StatusText(), "Estimated time remaining 0:00:00");
}

TEST_F(DialogProgress, CompletionShowsAHiddenWindow) {
    OpenDialog();
    m_pDlg->Hide();
    m_pDlg->BeginReportRun(1);

    ProgressCallback(L"tile", 1);
    ASSERT_TRUE(PumpUntil([&] { return BarText() == "Completed"; })) << BarText();
    EXPECT_TRUE(m_pDlg->IsShown());
    EXPECT_EQ(StatusText(), "Estimated time remaining calculating...");
}

}  // namespace
