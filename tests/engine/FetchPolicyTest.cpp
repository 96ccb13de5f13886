// The pieces a run lends its tasks: which failures are retried and after how long, the shared
// request rate limit, the stop signal that ends their waits, and the tile list file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/run/RequestRateLimiter.h"
#include "engine/run/RetryPolicy.h"
#include "engine/threads/StopSignal.h"
#include "engine/tiles/TileListFile.h"
#include "platform/Utf8.h"
#include "tests/common/TestFiles.h"

namespace {

using test_files::WriteFile;

TEST(RetryPolicy, OnlyTransientFailuresAreRetried) {
    static const struct {
        const char* name;
        CFetchFailure failure;
        bool bTransient;
    } kCases[] = {
        {"no connection", {EFetchFailure::Request, 0, -1}, true},
        {"cut body", {EFetchFailure::Body, 0, -1}, true},
        {"500", {EFetchFailure::Status, 500, -1}, true},
        {"503", {EFetchFailure::Status, 503, -1}, true},
        {"599", {EFetchFailure::Status, 599, -1}, true},
        {"429", {EFetchFailure::Status, 429, 2000}, true},
        {"404", {EFetchFailure::Status, 404, -1}, false},
        {"403", {EFetchFailure::Status, 403, -1}, false},
        {"204", {EFetchFailure::Status, 204, -1}, false},
        {"407", {EFetchFailure::Status, 407, -1}, false},
        {"not an image", {EFetchFailure::Content, 0, -1}, false},
        {"file not writable", {EFetchFailure::File, 0, -1}, false},
        {"not an http URL", {EFetchFailure::Unsupported, 0, -1}, false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(IsTransientFailure(c.failure), c.bTransient) << c.name;
    }
}

TEST(RetryPolicy, BackOffDoublesUpToItsCapWithJitterBelowTheFullDelay) {
    CRetryPolicy policy;
    policy.nBaseDelayMs = 100;
    policy.nMaxDelayMs = 1000;
    EXPECT_EQ(RetryDelayMs(policy, 1, -1, 1.0), 100u);
    EXPECT_EQ(RetryDelayMs(policy, 2, -1, 1.0), 200u);
    EXPECT_EQ(RetryDelayMs(policy, 4, -1, 1.0), 800u);
    EXPECT_EQ(RetryDelayMs(policy, 5, -1, 1.0), 1000u);
    EXPECT_EQ(RetryDelayMs(policy, 4000000000u, -1, 1.0), 1000u);  // no overflow
    EXPECT_EQ(RetryDelayMs(policy, 2, -1, 0.5), 100u);
    EXPECT_EQ(RetryDelayMs(policy, 2, -1, 0.0), 100u);  // jitter never below half
    for (int i = 0; i < 100; ++i) {
        const double dJitter = RandomJitter();
        ASSERT_GE(dJitter, 0.5);
        ASSERT_LE(dJitter, 1.0);
    }
}

TEST(RetryPolicy, RetryAfterLengthensTheBackOffUpToItsCapButNeverShortensIt) {
    CRetryPolicy policy;
    policy.nBaseDelayMs = 100;
    policy.nMaxRetryAfterMs = 60000;
    EXPECT_EQ(RetryDelayMs(policy, 1, 2000, 0.5), 2000u);
    EXPECT_EQ(RetryDelayMs(policy, 3, 0, 0.5), 200u);  // "Retry-After: 0" waits the back-off
    EXPECT_EQ(RetryDelayMs(policy, 3, 300, 1.0), 400u);
    EXPECT_EQ(RetryDelayMs(policy, 1, 86400000, 1.0), 60000u);
}

// "--retry-delay 0" with "Retry-After: 0" sent every retry of a 429 at once.
TEST(RetryPolicy, OverloadedServersAreOwedAFloorWhateverTheDelaysSay) {
    CRetryPolicy policy;
    policy.nBaseDelayMs = 0;
    static const struct {
        const char* name;
        CFetchFailure failure;
        uint32_t nRetry;
        uint64_t nDelayMs;
    } kCases[] = {
        {"429, first retry", {EFetchFailure::Status, 429, 0}, 1, 100},
        {"429, third retry", {EFetchFailure::Status, 429, 0}, 3, 400},
        {"503 without Retry-After", {EFetchFailure::Status, 503, -1}, 2, 200},
        {"a longer Retry-After", {EFetchFailure::Status, 429, 5000}, 1, 5000},
        {"capped", {EFetchFailure::Status, 503, -1}, 4000000000u, 60000},
        {"500: no floor", {EFetchFailure::Status, 500, -1}, 1, 0},
        {"no connection: no floor", {EFetchFailure::Request, 0, -1}, 1, 0},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(RetryDelayMs(policy, c.nRetry, c.failure, 0.5), c.nDelayMs) << c.name;
    }
}

TEST(StopSignal, RaisingEndsEveryWaitAtOnce) {
    CStopSignal stop;
    EXPECT_TRUE(stop.SleepUnlessRaised(1));
    std::atomic<int> nEnded{0};
    std::vector<std::thread> sleepers;
    for (int i = 0; i < 4; ++i) {
        sleepers.emplace_back([&] {
            if (!stop.SleepUnlessRaised(600000)) {
                ++nEnded;
            }
        });
    }
    stop.Raise();
    for (std::thread& sleeper : sleepers) {
        sleeper.join();
    }
    EXPECT_EQ(nEnded.load(), 4);
    EXPECT_TRUE(stop.IsRaised());
    EXPECT_FALSE(stop.SleepUnlessRaised(600000));
}

// Waits far beyond the clock's range (a rate of one request in 30 years, a huge back-off) must
// still end when the signal is raised rather than at once or never.
TEST(StopSignal, WaitsOfAnyLengthEndWhenRaised) {
    CStopSignal stop;
    CRequestRateLimiter limiter(1e-9);
    ASSERT_TRUE(limiter.WaitForTurn(&stop));  // the first turn is at once
    std::atomic<int> nEnded{0};
    std::vector<std::thread> waiters;
    for (uint64_t ms : {uint64_t{1} << 40, UINT64_MAX / 2, UINT64_MAX}) {
        waiters.emplace_back([&, ms] { nEnded += stop.SleepUnlessRaised(ms) ? 0 : 1; });
    }
    waiters.emplace_back([&] { nEnded += limiter.WaitForTurn(&stop) ? 0 : 1; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(nEnded.load(), 0);  // none of them ended early
    stop.Raise();
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(nEnded.load(), 4);
}

TEST(RequestRateLimiter, WithoutALimitEveryTurnComesAtOnce) {
    CRequestRateLimiter limiter(0);
    EXPECT_FALSE(limiter.IsLimited());
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(limiter.WaitForTurn(nullptr));
    }
}

// Turns are spaced evenly, so n turns shared by several threads span at least (n - 1) / rate.
TEST(RequestRateLimiter, TurnsOfManyThreadsAreSpacedByTheRate) {
    CRequestRateLimiter limiter(50);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&] {
            for (int j = 0; j < 6; ++j) {
                limiter.WaitForTurn(nullptr);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(23 * 20));
}

TEST(RequestRateLimiter, AStopEndsTheWaitWithoutATurn) {
    CRequestRateLimiter limiter(0.001);  // one turn now, the next in 1000 s
    CStopSignal stop;
    ASSERT_TRUE(limiter.WaitForTurn(&stop));
    std::thread stopper([&] { stop.Raise(); });
    EXPECT_FALSE(limiter.WaitForTurn(&stop));
    stopper.join();
}

TEST(TileListFile, LinesTable) {
    static const struct {
        const char* line;
        ETileLine kind;
        CTileIndex tile;
    } kCases[] = {
        {"7\t843\t388\thttp://h/vt/x\tstatus 404", ETileLine::Tile, {843, 388, 7}},
        {"7 843 388", ETileLine::Tile, {843, 388, 7}},
        {"7,843,388", ETileLine::Tile, {843, 388, 7}},
        {"  -2, 0 ,524287\r", ETileLine::Tile, {0, 524287, -2}},
        {"17\t0\t0", ETileLine::Tile, {0, 0, 17}},
        {"level\tx\ty\turl\treason", ETileLine::Skipped, {}},
        {"# fetched again on Monday", ETileLine::Skipped, {}},
        {"", ETileLine::Skipped, {}},
        {"\r", ETileLine::Skipped, {}},
        {"7\t843", ETileLine::Bad, {}},
        {"7\t843\tabc", ETileLine::Bad, {}},
        {"7\t843x\t388", ETileLine::Bad, {}},
        {"18\t0\t0", ETileLine::Bad, {}},  // no such level
        {"-3\t0\t0", ETileLine::Bad, {}},  // no such level
        // The column past the grid, which earlier versions listed for longitude 180, is the last.
        {"17\t1\t0", ETileLine::Tile, {0, 0, 17}},
        {"-2\t524288\t0", ETileLine::Tile, {524287, 0, -2}},
        {"17\t2\t0", ETileLine::Bad, {}},  // level 17 has one tile
        {"17\t0\t1", ETileLine::Bad, {}},  // no row past the grid was ever written
        {"7\t-1\t0", ETileLine::Bad, {}},
        {"7\t99999999999\t0", ETileLine::Bad, {}},
    };
    for (const auto& c : kCases) {
        CTileIndex tile{-9, -9, -9};
        EXPECT_EQ(ParseTileLine(c.line, tile), c.kind) << c.line;
        if (c.kind == ETileLine::Tile) {
            EXPECT_EQ(tile, c.tile) << c.line;
        }
    }
}

TEST(TileListFile, GivesTheListedTilesInOrderAfterCheckingTheWholeFile) {
    test_files::CTempFolder folder;
    const auto path = folder.Path() / "failed-tiles.tsv";
    WriteFile(path,
              "level\tx\ty\turl\treason\n"
              "5\t3370\t1549\thttp://a/vt\tstatus 500\r\n"
              "# a comment\n"
              "\n"
              "6,1685,774\n"
              "7 843 388 trailing words\n");
    CTileListFile list(path);
    ASSERT_TRUE(list.Status()) << list.Status().Reason();
    EXPECT_EQ(list.TileCount(), 3);
    std::vector<CTileIndex> tiles;
    CTileIndex tile;
    while (list.Next(tile)) {
        tiles.push_back(tile);
    }
    const std::vector<CTileIndex> expected = {{3370, 1549, 5}, {1685, 774, 6}, {843, 388, 7}};
    EXPECT_EQ(tiles, expected);
    EXPECT_FALSE(list.Next(tile));
}

TEST(TileListFile, NamesTheFirstBadLineAndGivesNoTile) {
    test_files::CTempFolder folder;
    const auto path = folder.Path() / "list.txt";
    WriteFile(path, "5 1 1\n5 2\n5 3 3\n");
    CTileListFile list(path);
    EXPECT_EQ(
        list.Status().Reason(),
        path.native() + ":2: expected a level (-2 to 17), then x and y of a tile of that level");
    CTileIndex tile;
    EXPECT_FALSE(list.Next(tile));

    CTileListFile missing(folder.Path() / "none.tsv");
    EXPECT_FALSE(missing.Status());
    EXPECT_EQ(missing.Status().Reason(),
              (folder.Path() / "none.tsv").native() + ": cannot be read");
}

// The program runs in the "C" locale, where a name outside ASCII must go by its bytes alone.
TEST(TileListFile, ReadsAndNamesAListWhoseNameIsNotAscii) {
    test_files::CTempFolder folder;
    const auto path = folder.Path() / PathOfUtf8("Fehlschl\xc3\xa4ge \xe5\x9c\xb0\xe5\x9b\xbe.tsv");
    WriteFile(path, "5 1 1\n");
    CTileListFile list(path);
    ASSERT_TRUE(list.Status()) << list.Status().Reason();
    EXPECT_EQ(list.TileCount(), 1);

    WriteFile(path, "5 1\n");
    EXPECT_EQ(CTileListFile(path).Status().Reason(),
              Utf8OfPath(folder.Path()) +
                  "/Fehlschl\xc3\xa4ge \xe5\x9c\xb0\xe5\x9b\xbe.tsv:1: expected a level (-2 to "
                  "17), then x and y of a tile of that level");
}

// A file with no line breaks (/dev/zero, an image) is refused at its first line, without
// reading it whole; a long sound list is read until the caller asks to stop.
TEST(TileListFile, RefusesAnOverlongLineAndStopsWhenCancelled) {
    CTileListFile zeros("/dev/zero");
    EXPECT_EQ(zeros.Status().Reason(),
              "/dev/zero:1: a line longer than 4096 bytes; this is not a tile list");
    EXPECT_FALSE(zeros.WasCancelled());

    test_files::CTempFolder folder;
    const auto path = folder.Path() / "long.tsv";
    WriteFile(path, "5 1 1\n" + std::string(CTileListFile::kMaxLineBytes, ' ') + "\n");
    EXPECT_TRUE(CTileListFile(path).Status());  // exactly at the limit: read
    WriteFile(path, std::string(20000, '\n') + "5 1 1\n");
    int nAsked = 0;
    CTileListFile stopped(path, [&nAsked] { return ++nAsked >= 2; });
    EXPECT_TRUE(stopped.WasCancelled());
    EXPECT_EQ(stopped.Status().Reason(), path.native() + ": reading stopped");
    EXPECT_EQ(nAsked, 2);
}

}  // namespace
