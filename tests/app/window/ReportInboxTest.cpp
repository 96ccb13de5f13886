// The inbox between the workers' progress reports and the dialog: wake-up requests only when
// idle, batches in order, and no report or wake-up lost while workers and reader race.
#include "app/window/ReportInbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(ReportInbox, OnlyTheReportThatFindsItIdleAsksForAWakeUp) {
    CReportInbox inbox;
    std::vector<CQueuedReport> batch;
    EXPECT_FALSE(inbox.TakeAll(&batch));

    EXPECT_TRUE(inbox.Add(7, 1, 1000));
    EXPECT_FALSE(inbox.Add(7, 3, 1000));
    EXPECT_FALSE(inbox.Add(8, 2, 1017));
    ASSERT_TRUE(inbox.TakeAll(&batch));
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch[0].nGeneration, 7u);
    EXPECT_EQ(batch[0].nCount, 1);
    EXPECT_EQ(batch[1].nCount, 3);
    EXPECT_EQ(batch[2].nGeneration, 8u);
    EXPECT_EQ(batch[2].nCount, 2);
    EXPECT_EQ(batch[0].nTickMs, 1000u);
    EXPECT_EQ(batch[2].nTickMs, 1017u) << "each report keeps the tick it was queued at";

    // A non-empty take keeps the reader due: it will look again, so no wake-up is asked for.
    EXPECT_FALSE(inbox.Add(8, 4, 1020));
    ASSERT_TRUE(inbox.TakeAll(&batch));
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0].nCount, 4);

    // Only an empty take makes it idle again.
    EXPECT_FALSE(inbox.TakeAll(&batch));
    EXPECT_TRUE(batch.empty());
    EXPECT_TRUE(inbox.Add(9, 1, 1030));
}

// The dialog's protocol with real threads: the reader sleeps until woken, then takes batches
// until one is empty. A lost wake-up would leave reports behind and the reader asleep.
TEST(ReportInbox, WorkersAndReaderRacingLoseNoReportAndNoWakeUp) {
    constexpr int kWorkers = 4;
    constexpr int kReportsEach = 50000;
    CReportInbox inbox;
    std::mutex mutex;
    std::condition_variable woken;
    int nWakeUps = 0;  // guarded by mutex

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 1; i <= kReportsEach; ++i) {
                if (inbox.Add(static_cast<uint32_t>(w), i, 0)) {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++nWakeUps;
                    woken.notify_one();
                }
            }
        });
    }

    std::vector<int> lastCount(kWorkers, 0);
    int nReceived = 0;
    bool bInOrder = true;
    int nWakeUpsSeen = 0;
    bool bAsleep = false;
    std::vector<CQueuedReport> batch;
    while (nReceived < kWorkers * kReportsEach && !bAsleep) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            bAsleep = !woken.wait_for(lock, std::chrono::seconds(60),
                                      [&] { return nWakeUps > nWakeUpsSeen; });
            nWakeUpsSeen += bAsleep ? 0 : 1;
        }
        while (inbox.TakeAll(&batch)) {
            for (const CQueuedReport& report : batch) {
                bInOrder = bInOrder && report.nCount == lastCount[report.nGeneration] + 1;
                lastCount[report.nGeneration] = report.nCount;
                ++nReceived;
            }
        }
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    ASSERT_FALSE(bAsleep) << "reader left asleep with " << nReceived << " reports taken";
    EXPECT_TRUE(bInOrder) << "each worker's reports arrive in the order it added them";
    EXPECT_EQ(nReceived, kWorkers * kReportsEach);
    EXPECT_FALSE(inbox.TakeAll(&batch));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(nWakeUps, nWakeUpsSeen) << "a wake-up was asked for while the reader was due";
}

}  // namespace
