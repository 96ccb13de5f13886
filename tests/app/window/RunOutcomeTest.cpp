// The words of a run's end in the status line: counts, bytes and time, the commonest failure,
// and how to go on after a stop.
#include "app/window/RunOutcome.h"

#include <gtest/gtest.h>

namespace {

// EndOf builds a run end whose summary holds the given counts and the commonest failure as its
// message paired with how many tiles failed with it. The defaults, an empty message and zero,
// stand for a run with no such failure.
CRunEnd EndOf(CMissionCounts counts, std::string strCommonest = {}, int64_t nCommonest = 0) {
    CRunEnd end;
    end.summary.counts = counts;
    end.summary.commonestFailure = {std::move(strCommonest), nCommonest};
    return end;
}

// Arguments go in the order total, saved, failed, skipped, bytes; for example Counts(10, 4, 0, 6,
// 40'000) is ten tiles, four saved for 40,000 bytes and six skipped.
CMissionCounts Counts(int64_t nTotal, int64_t nSaved, int64_t nFailed, int64_t nSkipped,
                      int64_t nBytes) {
    CMissionCounts counts;
    counts.nTotal = nTotal;
    counts.nSaved = nSaved;
    counts.nFailed = nFailed;
    counts.nSkipped = nSkipped;
    counts.nSavedBytes = nBytes;
    return counts;
}

// The cases fix several rules of the wording. Bytes go in decimal units (6'200'000 is 6.2 MB,
// 15'000 is 15 KB) and zero bytes leave the size out. Seconds become h:mm:ss (3725 is 1:02:05),
// and a single tile is "tile". The second line depends on how many failed with the commonest
// message: "All" when that is every failure, "Most (n)" when it is fewer, "It" when exactly one
// failed.
TEST(RunOutcome, AFinishedRunSaysItsCountsBytesTimeAndCommonestFailure) {
    const struct {
        const char* name;
        CRunEnd end;
        uint64_t nSeconds;
        std::wstring words;
    } cases[] = {
        {"all saved", EndOf(Counts(499, 499, 0, 0, 6'200'000)), 12,
         L"499 tiles in 0:00:12: 499 saved (6.2 MB)"},
        {"one tile", EndOf(Counts(1, 1, 0, 0, 15'000)), 0, L"1 tile in 0:00:00: 1 saved (15 KB)"},
        {"skipped", EndOf(Counts(10, 4, 0, 6, 40'000)), 3725,
         L"10 tiles in 1:02:05: 4 saved (40 KB), 6 already there"},
        {"all failed alike", EndOf(Counts(3, 0, 3, 0, 0), "cannot connect to 127.0.0.1:1", 3), 1,
         L"3 tiles in 0:00:01: 0 saved, 3 failed\nAll failed with: cannot connect to 127.0.0.1:1"},
        {"most failed alike", EndOf(Counts(9, 4, 5, 0, 8'000), "status 404", 4), 1,
         L"9 tiles in 0:00:01: 4 saved (8 KB), 5 failed\nMost (4) failed with: status 404"},
        {"the one failure", EndOf(Counts(9, 8, 1, 0, 8'000), "status 500", 1), 1,
         L"9 tiles in 0:00:01: 8 saved (8 KB), 1 failed\nIt failed with: status 500"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FinishedRunWords(c.end, c.nSeconds), c.words) << c.name;
    }
}

// The tiles not fetched are the total less the saved and failed, 100 - 12 - 3 = 85. A run end's
// own words follow after a period. The boolean chooses the advice: false asks to tick Skip saved
// tiles, and true says the refreshed tiles are skipped.
TEST(RunOutcome, AStoppedRunSaysWhatIsLeftAndHowToGoOn) {
    CRunEnd end = EndOf(Counts(100, 12, 3, 0, 150'000), "status 404", 3);
    end.strWords = L"3 of 100 tiles failed; see failed-tiles.tsv in the save folder";
    EXPECT_EQ(StoppedRunWords(end, 65, false),
              L"Stopped after 0:01:05: 12 saved (150 KB), 3 failed, 85 not fetched. 3 of 100 "
              L"tiles failed; see failed-tiles.tsv in the save folder\n"
              L"To go on, tick Skip saved tiles and press DownLoad.");
    EXPECT_EQ(StoppedRunWords(EndOf(Counts(100, 12, 0, 0, 0)), 5, true),
              L"Stopped after 0:00:05: 12 saved, 0 failed, 88 not fetched\n"
              L"Press DownLoad to go on: the tiles refreshed now are skipped.");
    EXPECT_EQ(StoppedRunWords(EndOf(Counts(2, 2, 0, 0, 0)), 5, false),
              L"Stopped after 0:00:05: 2 saved, 0 failed, 0 not fetched")
        << "nothing left: no advice";
}

// A run leaves tiles when any were saved or skipped; five tiles that all failed leave none.
TEST(RunOutcome, TheViewerPageIsOfferedOnlyWhenTheRunLeftTiles) {
    EXPECT_FALSE(RunLeftTiles(Counts(5, 0, 5, 0, 0)));
    EXPECT_TRUE(RunLeftTiles(Counts(5, 0, 0, 5, 0)));
    EXPECT_TRUE(RunLeftTiles(Counts(5, 1, 4, 0, 10)));
}

}  // namespace
