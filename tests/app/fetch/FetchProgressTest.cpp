// The command's progress line and summaries: what they say and how often they are printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "app/common/RemainingTimeEstimator.h"
#include "app/fetch/DownloadProgressPrinter.h"
#include "app/fetch/DownloadSummary.h"

namespace {

// A printer writing into a temporary file whose text the test reads back.
class CPrinted {
public:
    CPrinted() : m_pFile(std::tmpfile()) {}
    ~CPrinted() { std::fclose(m_pFile); }
    CPrinted(const CPrinted&) = delete;
    CPrinted& operator=(const CPrinted&) = delete;

    std::FILE* File() const { return m_pFile; }
    std::string Text() const {
        std::fflush(m_pFile);
        std::rewind(m_pFile);
        std::string text;
        for (int c = std::fgetc(m_pFile); c != EOF; c = std::fgetc(m_pFile)) {
            text += static_cast<char>(c);
        }
        return text;
    }

private:
    std::FILE* m_pFile;
};

TEST(FetchProgressLine, SaysDoneTotalRateFailuresSkipsAndTimeLeft) {
    static const struct {
        const char* name;
        CMissionCounts counts;
        double dRate;
        std::optional<uint64_t> remaining;
        const char* line;
    } kCases[] = {
        {"start, nothing estimated yet",
         {100, 0, 0, 0},
         0.0,
         std::nullopt,
         "0/100 tiles  0 tiles/s  failed 0  skipped 0  remaining --:--:--"},
        {"under way",
         {1000, 500, 2, 98},
         40.0,
         10,
         "600/1000 tiles  40 tiles/s  failed 2  skipped 98  remaining 0:00:10"},
        {"no whole batch left",
         {1000, 999, 0, 0},
         3.0,
         0,
         "999/1000 tiles  3 tiles/s  failed 0  skipped 0  remaining 0:00:00"},
        {"done, whatever the last estimate said",
         {7, 5, 2, 0},
         0.0,
         12,
         "7/7 tiles  0 tiles/s  failed 2  skipped 0  remaining 0:00:00"},
        {"days",
         {10000000, 0, 0, 0},
         10.0,
         1000000,
         "0/10000000 tiles  10 tiles/s  failed 0  skipped 0  remaining 277:46:40"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(CDownloadProgressPrinter::FormatLine(c.counts, c.dRate, c.remaining), c.line)
            << c.name;
    }
}

TEST(DownloadProgressPrinter, LiveLineOverprintsAtMostFourTimesASecondElidedToTheWidth) {
    CPrinted out;
    CDownloadProgressPrinter printer(out.File(), true, 21, 1000);
    printer.Update({100, 10, 0, 0}, std::nullopt, 1100);  // too soon
    EXPECT_EQ(out.Text(), "");
    printer.Update({100, 20, 0, 0}, std::nullopt, 1250);
    EXPECT_EQ(out.Text(), "\r20/100 tiles  80 til\x1b[K");
    printer.Update({100, 30, 0, 0}, std::nullopt, 1400);  // too soon again
    printer.PrintMessage("Interrupted");
    printer.Finish();
    EXPECT_EQ(out.Text(),
              "\r20/100 tiles  80 til\x1b[K\r\x1b[KInterrupted\n20/100 tiles  80 til\n");
}

// A tile every 10 ms, timed by the window's estimator: the line shows its figure.
TEST(DownloadProgressPrinter, PlainLinesComeEveryFiveSecondsWithTheWindowsEstimate) {
    CPrinted out;
    CDownloadProgressPrinter printer(out.File(), false, 10, 0);
    CRemainingTimeEstimator estimator;
    estimator.Start(1000);
    int64_t nReported = 0;
    for (uint64_t ms = 250; ms <= 10000; ms += 250) {
        const auto nDone = static_cast<int64_t>(ms / 10);
        while (nReported < nDone) {
            ++nReported;
            estimator.OnReport(nReported, static_cast<uint64_t>(nReported) * 10);
        }
        printer.Update({1000, nDone, 0, 0}, estimator.Seconds(), ms);
    }
    printer.PrintMessage("Interrupted");
    printer.Finish();
    EXPECT_EQ(out.Text(),
              "500/1000 tiles  100 tiles/s  failed 0  skipped 0  remaining 0:00:05\n"
              "1000/1000 tiles  100 tiles/s  failed 0  skipped 0  remaining 0:00:00\n"
              "Interrupted\n");
}

TEST(DownloadSummary, TextNamesTheListAndWhatWasNotFetched) {
    CDownloadSummary summary;
    summary.counts = {38, 30, 2, 1};
    summary.dSeconds = 2.0;
    summary.bInterrupted = true;
    summary.strFailedList = "maps/failed-tiles.tsv";
    summary.strRunWords = "2 of 38 tiles failed; see failed-tiles.tsv in the save folder";
    EXPECT_EQ(SummaryText(summary),
              "Interrupted: 33 of 38 tiles in 2.0 s (16 tiles/s): 30 saved, 2 failed, 1 "
              "skipped.\n"
              "2 of 38 tiles failed; see failed-tiles.tsv in the save folder\n"
              "Fetch the failed tiles again with --tiles-from maps/failed-tiles.tsv\n"
              "5 tiles were not fetched; run the same command with --skip-saved to go on.\n");
    // --skip-saved changes nothing for a refresh, which skips what it refreshed by its age.
    summary.bRefresh = true;
    EXPECT_NE(SummaryText(summary).find(
                  "5 tiles were not looked at; run the same command again to go on.\n"),
              std::string::npos)
        << SummaryText(summary);
    EXPECT_EQ(SummaryText(summary).find("--skip-saved"), std::string::npos);
}

// A folder name with ESC and TAB would recolour the terminal or shift the line it is echoed on.
TEST(DownloadSummary, TextEscapesControlCharactersOfTheListPath) {
    CDownloadSummary summary;
    summary.counts = {2, 1, 1, 0};
    summary.strFailedList = "maps\x1b[31m\tred\x7f/failed-tiles.tsv";
    EXPECT_NE(SummaryText(summary).find("--tiles-from maps\\x1b[31m\\tred\\x7f/failed-tiles.tsv\n"),
              std::string::npos)
        << SummaryText(summary);
    EXPECT_EQ(ControlsEscaped("a\rb\nc\x01"), "a\\rb\\nc\\x01");
}

// A refused run answers in the summary's shape, so that a script reads one kind of object.
TEST(DownloadSummary, JsonOfARefusedRunHasTheSummarysShapeAndTheError) {
    CDownloadSummary summary;
    summary.counts.nTotal = 7;
    summary.nExitCode = 2;
    summary.strError = "--proxy: \"x\" refused";
    EXPECT_EQ(SummaryJson(summary),
              "{\"total\":7,\"saved\":0,\"failed\":0,\"skipped\":0,\"not_fetched\":7,"
              "\"seconds\":0.000,\"tiles_per_second\":0.0,\"interrupted\":false,"
              "\"failed_list\":null,\"exit_code\":2,\"error\":\"--proxy: \\\"x\\\" refused\"}\n");
}

TEST(DownloadSummary, JsonEscapesTheListPath) {
    EXPECT_EQ(JsonString("a\"b\\c\nd\te\x01"), "\"a\\\"b\\\\c\\nd\\te\\u0001\"");
    CDownloadSummary summary;
    summary.counts = {2, 1, 1, 0};
    summary.dSeconds = 0.5;
    summary.strFailedList = "dir \"x\"/failed-tiles.tsv";
    summary.nExitCode = 1;
    EXPECT_EQ(SummaryJson(summary),
              "{\"total\":2,\"saved\":1,\"failed\":1,\"skipped\":0,\"not_fetched\":0,"
              "\"seconds\":0.500,\"tiles_per_second\":4.0,\"interrupted\":false,"
              "\"failed_list\":\"dir \\\"x\\\"/failed-tiles.tsv\",\"exit_code\":1}\n");
}

}  // namespace
