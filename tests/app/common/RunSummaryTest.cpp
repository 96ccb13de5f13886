/*
 * Checks the wording that closes a run. FormatCount groups digits by thousands, and CountWords and
 * CountNoun choose between singular and plural. FormatRunSummary builds one line from a
 * CRunSummary: its counts of total, saved, failed and already present tiles (for refreshes also
 * refreshed and unchanged ones), whether the disk filled, where the failed-tile list went and how
 * much of it could be written. The cases cover clean, failed, resumed, stopped, disk-full and
 * refresh endings, and runs of a single tile.
 */
#include "app/common/RunSummary.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Utf8.h"

namespace {

using EPlace = CFailedTileList::EPlace;

// The minus sign stays in front of the grouped digits, and the largest 32-bit value still groups.
TEST(RunSummary, CountsAreGroupedByThousands) {
    const struct {
        int64_t n;
        const wchar_t* text;
    } cases[] = {{0, L"0"},
                 {999, L"999"},
                 {1000, L"1,000"},
                 {28331, L"28,331"},
                 {100000, L"100,000"},
                 {1234567, L"1,234,567"},
                 {-1204, L"-1,204"},
                 {2147483647, L"2,147,483,647"}};
    for (const auto& c : cases) {
        EXPECT_EQ(FormatCount(c.n), c.text) << c.n;
    }
}

// Regression: "1 days" and "of 1 tiles". The noun is singular for one alone.
TEST(RunSummary, ACountTakesTheSingularForOneOnly) {
    // Only 1 and -1 take the singular; 0, 11 and 21 all take the plural. CountNoun returns the
    // chosen noun alone, without the number.
    const struct {
        int64_t n;
        const wchar_t* text;
    } cases[] = {
        {0, L"0 tiles"},   {1, L"1 tile"},   {2, L"2 tiles"},        {11, L"11 tiles"},
        {21, L"21 tiles"}, {-1, L"-1 tile"}, {1001, L"1,001 tiles"}, {1000000, L"1,000,000 tiles"}};
    for (const auto& c : cases) {
        EXPECT_EQ(CountWords(c.n, L"tile", L"tiles"), c.text) << c.n;
    }
    EXPECT_EQ(CountNoun(1, L"day", L"days"), L"day");
    EXPECT_EQ(CountNoun(0, L"day", L"days"), L"days");
    EXPECT_EQ(CountNoun(7, L"day", L"days"), L"days");
}

// A run of a single tile speaks of it in the singular in every kind of end.
TEST(RunSummary, ARunOfOneTileIsNotCountedInThePlural) {
    // One tile with nothing saved or failed, so the disk-full line counts it as not fetched.
    CRunSummary disk;
    disk.bDiskFull = true;
    disk.counts = CMissionCounts{1, 0, 0, 0};
    CRunSummary refreshed;
    refreshed.counts.nTotal = 1;
    refreshed.counts.nUnchanged = 1;
    const struct {
        const char* name;
        // These are references to the two summaries above, which outlive the table.
        const CRunSummary& summary;
        const char* start;
    } cases[] = {
        {"disk full", disk, "The disk is full: 0 of 1 tile saved, 0 failed, 1 not fetched"},
        {"refreshed", refreshed, "The one tile is up to date: 0 saved"}};
    for (const auto& c : cases) {
        const std::string text = WideToUtf8(FormatRunSummary(c.summary));
        // rfind at position 0 checks that the text starts with the expected words; the find below
        // checks that no plural slipped in anywhere.
        EXPECT_EQ(text.rfind(c.start, 0), 0u) << c.name << ": " << text;
        EXPECT_EQ(text.find("1 tiles"), std::string::npos) << c.name << ": " << text;
    }
}

// A full disk ends the run early: every count, where the list is (or the part of it that could
// be written), and how to complete the run.
TEST(RunSummary, AFullDiskSaysSoWithEveryCountAndHowToComplete) {
    CRunSummary summary;
    summary.bDiskFull = true;
    // 1905 - 102 saved - 53 failed leaves 1,750 not fetched. Fallback puts the list beside the
    // logs, so its path is given from the working folder.
    summary.counts = CMissionCounts{1905, 102, 53, 0};
    summary.eListPlace = EPlace::Fallback;
    summary.strListPath = L"log/failed-tiles.tsv";
    EXPECT_EQ(WideToUtf8(FormatRunSummary(summary)),
              "The disk is full: 102 of 1,905 tiles saved, 53 failed, 1,750 not fetched; see "
              "log/failed-tiles.tsv in the working folder. Free some space and download again "
              "with Skip saved tiles (--skip-saved) to complete it");
    // When the list could not be written whole, the line tells how many of its lines were written
    // and where they went.
    summary.eListPlace = EPlace::Unwritable;
    summary.strPartialList = L"/mnt/small/maps/failed-tiles.tsv";
    summary.nListedLines = 40;
    EXPECT_NE(WideToUtf8(FormatRunSummary(summary))
                  .find("their list could not be written whole: its first 40 lines are in "
                        "/mnt/small/maps/failed-tiles.tsv"),
              std::string::npos);
}

TEST(RunSummary, TheEndOfARunSaysWhatFailedWhereTheListIsAndWhatWasThere) {
    struct Case {
        const char* name;
        int64_t total, saved, failed, skipped;
        EPlace place;
        const wchar_t* path;
        const wchar_t* text;
    };
    // A list in the save folder is named by its file name alone; one in the fallback place is
    // named by its path from the working folder. The resumed cases add up to 85 and read as
    // complete. The stopped one leaves 85 - 4 - 51 = 30 never fetched, so it is reported as
    // stopped.
    const Case cases[] = {
        {"nothing failed, nothing skipped: the usual line stays", 28331, 28331, 0, 0, EPlace::None,
         L"", L""},
        {"some failed", 28331, 27127, 1204, 0, EPlace::Folder, L"maps/failed-tiles.tsv",
         L"1,204 of 28,331 tiles failed; see failed-tiles.tsv in the save folder"},
        {"all failed, list beside the logs", 28331, 0, 28331, 0, EPlace::Fallback,
         L"log/failed-tiles.tsv",
         L"All 28,331 tiles failed; see log/failed-tiles.tsv in the working folder"},
        {"some failed, some already there", 28331, 15127, 1204, 12000, EPlace::Folder,
         L"maps/failed-tiles.tsv",
         L"1,204 of 28,331 tiles failed, 12,000 were already there; see failed-tiles.tsv in the "
         L"save folder"},
        {"failed, list unwritable", 85, 80, 5, 0, EPlace::Unwritable, L"",
         L"5 of 85 tiles failed; their list could not be written"},
        {"the one tile failed", 1, 0, 1, 0, EPlace::Folder, L"m/failed-tiles.tsv",
         L"The one tile failed; see failed-tiles.tsv in the save folder"},
        {"resumed, nothing failed", 85, 4, 0, 81, EPlace::None, L"",
         L"All 85 tiles are saved; 81 were already there"},
        {"resumed, one was there", 85, 84, 0, 1, EPlace::None, L"",
         L"All 85 tiles are saved; 1 was already there"},
        {"the one tile was there", 1, 0, 0, 1, EPlace::None, L"",
         L"The one tile is saved; 1 was already there"},
        // Stopped: the tiles not fetched are not saved, whatever the others were.
        {"stopped, some were there", 85, 4, 0, 51, EPlace::None, L"",
         L"The run stopped with 30 of 85 tiles not fetched; 51 were already there"},
    };
    for (const Case& c : cases) {
        CRunSummary summary;
        summary.counts = CMissionCounts{c.total, c.saved, c.failed, c.skipped};
        summary.eListPlace = c.place;
        summary.strListPath = c.path;
        EXPECT_EQ(WideToUtf8(FormatRunSummary(summary)), WideToUtf8(c.text)) << c.name;
    }
}

// A refresh counts what it found; stopped, it must not call the tiles it never asked about up to
// date.
TEST(RunSummary, ARefreshSaysWhatItFoundAndWhetherItStopped) {
    // The counts run total, saved, failed, not old enough, refreshed and unchanged. 14 + 24 = 38
    // reads as complete, while 20 + 4 leaves 14 of 38 not looked at. With failures, the failed
    // count leads and the stop itself is not mentioned.
    const struct {
        const char* name;
        CMissionCounts counts;
        const char* text;
    } kCases[] = {
        {"whole",
         {38, 0, 0, 14, 24, 0, 0},
         "All 38 tiles are up to date: 0 saved, 24 refreshed, 0 "
         "unchanged, 14 not old enough to refresh"},
        {"stopped",
         {38, 0, 0, 0, 20, 4, 0},
         "The refresh stopped with 14 of 38 tiles not looked at: 0 saved, 20 refreshed, 4 "
         "unchanged"},
        {"stopped with failures",
         {38, 0, 2, 0, 20, 4, 0},
         "2 of 38 tiles failed, 0 saved, 20 refreshed, 4 unchanged; their list could not be "
         "written"},
    };
    for (const auto& c : kCases) {
        CRunSummary summary;
        summary.counts = c.counts;
        // Every case marks the list unwritable, but only the case with failures mentions it.
        summary.eListPlace = EPlace::Unwritable;
        EXPECT_EQ(WideToUtf8(FormatRunSummary(summary)), c.text) << c.name;
    }
}

}  // namespace
