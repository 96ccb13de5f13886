/*
 * Tests of CFailedTileList, the tab-separated list of failed tiles that a run keeps in its save
 * folder. Each test runs in a fresh temporary working folder, builds a list over a save folder and
 * a fallback folder, adds failures, and reads the file back. The cases cover the file's first
 * write and layout, field cleaning, the removal of an earlier run's list, the moves to the
 * fallback folder or to Unwritable, concurrent adds, and a disk that fills after the list has
 * begun.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/folder/FailedTileList.h"

namespace {

namespace fs = std::filesystem;
using engine_test::ReadFile;
using test_files::WriteFile;

const char* const kHeader = "level\tx\ty\turl\treason\n";

// std::getline gives no empty element after a final '\n', so the size is the number of lines
// ending in a break: "h\na\n" gives two.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The fixture only supplies the temporary working folder; the logs of a run land there as well.
class FailedTileList : public engine_test::CTempWorkDirTest {};

// With no earlier file, RemoveEarlierList leaves the list unstarted: place None and an empty path
// until the first Add.
TEST_F(FailedTileList, WritesNothingUntilTheFirstFailureThenTheHeaderAndOneLineEach) {
    fs::create_directories("maps");
    CFailedTileList list(L"maps", L"");
    list.RemoveEarlierList();
    EXPECT_FALSE(fs::exists("maps/failed-tiles.tsv"));
    EXPECT_EQ(list.GetPlace(), CFailedTileList::EPlace::None);
    EXPECT_EQ(list.GetPath(), L"");

    // CTileIndex is {x, y, level}, but the line begins with the level, so {843, 388, 7} is written
    // as "7\t843\t388".
    list.Add(CTileIndex{843, 388, 7}, L"http://h/vt/x=843&y=388&z=10", L"status 404");
    // Already on disk, before the run ends: a crash keeps it.
    EXPECT_EQ(ReadFile("maps/failed-tiles.tsv"),
              std::string(kHeader) + "7\t843\t388\thttp://h/vt/x=843&y=388&z=10\tstatus 404\n");
    // Negative values are written as they are: {-1, 0, -2} gives "-2\t-1\t0".
    list.Add(CTileIndex{-1, 0, -2}, L"u", L"cannot write maps/tiles/-2/0/0/0/0.png");
    EXPECT_EQ(LinesOf(ReadFile("maps/failed-tiles.tsv")).back(),
              "-2\t-1\t0\tu\tcannot write maps/tiles/-2/0/0/0/0.png");
    EXPECT_EQ(list.GetPlace(), CFailedTileList::EPlace::Folder);
    EXPECT_EQ(list.GetPath(), L"maps/failed-tiles.tsv");
    EXPECT_EQ(list.GetCount(), 2);
}

TEST_F(FailedTileList, TabsAndLineBreaksInsideAFieldBecomeSpaces) {
    // Each tab becomes one space and each of '\r' and '\n' becomes its own space, so "\r\n" turns
    // into two spaces.
    EXPECT_EQ(CFailedTileList::FormatLine(CTileIndex{1, 2, 3}, L"a\tb", L"two\r\nlines\tand tab"),
              "3\t1\t2\ta b\ttwo  lines and tab\n");
    // Non-ASCII text is written as UTF-8.
    EXPECT_EQ(CFailedTileList::FormatLine(CTileIndex{0, 0, 0}, L"u", L"cannot write 地图/x.png"),
              "0\t0\t0\tu\tcannot write \xE5\x9C\xB0\xE5\x9B\xBE/x.png\n");
}

// The trailing slash in "maps/" still gives the path "maps/failed-tiles.tsv".
TEST_F(FailedTileList, AnEarlierRunsListIsRemovedAndAFreshOneReplacesIt) {
    fs::create_directories("maps");
    WriteFile("maps/failed-tiles.tsv", std::string(kHeader) + "5\t1\t1\tu\told\n");
    CFailedTileList quiet(L"maps/", L"");
    quiet.RemoveEarlierList();
    EXPECT_FALSE(fs::exists("maps/failed-tiles.tsv"));

    // This second list never calls RemoveEarlierList, yet its first Add leaves only the new header
    // and line. The old contents are not kept.
    WriteFile("maps/failed-tiles.tsv", std::string(kHeader) + "5\t1\t1\tu\told\n");
    CFailedTileList next(L"maps/", L"");
    next.Add(CTileIndex{2, 2, 2}, L"u", L"new");
    EXPECT_EQ(ReadFile("maps/failed-tiles.tsv"), std::string(kHeader) + "2\t2\t2\tu\tnew\n");
}

TEST_F(FailedTileList, GoesToTheFallbackWhenTheFolderIsAFileAndIsOnlyCountedWhenNeitherWorks) {
    // "maps" is a regular file, so the list cannot live there. With an empty fallback argument it
    // goes to log/failed-tiles.tsv, and the file "maps" keeps its contents.
    WriteFile("maps", "a file, not a folder");
    CFailedTileList list(L"maps", L"");
    list.RemoveEarlierList();
    EXPECT_TRUE(list.Add(CTileIndex{1, 2, 3}, L"u", L"r"));
    EXPECT_EQ(list.GetPlace(), CFailedTileList::EPlace::Fallback);
    EXPECT_EQ(list.GetPath(), L"log/failed-tiles.tsv");
    EXPECT_EQ(ReadFile("log/failed-tiles.tsv"), std::string(kHeader) + "3\t1\t2\tu\tr\n");
    EXPECT_EQ(ReadFile("maps"), "a file, not a folder");

    // "other" is a file, so the fallback "other/sub" cannot be made either. Add then returns
    // false, and the count stays 0.
    WriteFile("other", "");
    CFailedTileList nowhere(L"maps", L"other/sub");
    EXPECT_FALSE(nowhere.Add(CTileIndex{1, 2, 3}, L"u", L"r"));
    EXPECT_EQ(nowhere.GetPlace(), CFailedTileList::EPlace::Unwritable);
    EXPECT_EQ(nowhere.GetPath(), L"");
    EXPECT_EQ(nowhere.GetCount(), 0);
}

// The save folder is not made first, yet the list is still expected in maps/failed-tiles.tsv.
TEST_F(FailedTileList, LinesAddedFromManyThreadsAtOnceStayWhole) {
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 200;
    CFailedTileList list(L"maps", L"");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&list, t] {
            for (int i = 0; i < kLinesEach; ++i) {
                list.Add(CTileIndex{t, i, 5}, L"http://h/tile", L"status 404");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::vector<std::string> lines = LinesOf(ReadFile("maps/failed-tiles.tsv"));
    // That is 8 × 200 = 1600 lines plus the header, or 1601. The set then shows that no line is
    // torn, merged or doubled.
    ASSERT_EQ(lines.size(), 1u + kThreads * kLinesEach);
    EXPECT_EQ(lines[0] + "\n", kHeader);
    std::set<std::string> distinct(lines.begin() + 1, lines.end());
    EXPECT_EQ(distinct.size(), size_t{kThreads * kLinesEach});
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLinesEach; ++i) {
            const std::string line = "5\t" + std::to_string(t) + "\t" + std::to_string(i) +
                                     "\thttp://h/tile\tstatus 404";
            EXPECT_EQ(distinct.count(line), 1u) << line;
        }
    }
    EXPECT_EQ(list.GetCount(), kThreads * kLinesEach);
}

// A save folder on a small file system that fills up after the list began: the whole lines move
// beside the logs and the list goes on there; when that fails too, the folder keeps its whole
// lines (no cut one) and the list says where they are.
TEST_F(FailedTileList, AFullDiskMovesTheWholeLinesOrSaysWhereTheyAre) {
    fs::create_directories("small");
    // Mounting needs privilege, so elsewhere the test is skipped rather than failed.
    if (::mount("tmpfs", "small", "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
    }
    // A 200-character reason makes each line longer than 200 bytes, so 40 more lines need several
    // kilobytes that the full disk does not have.
    const std::wstring reason(200, L'r');
    // This writes 4096-byte blocks, flushing each one, until a write or a flush fails, which
    // leaves the tmpfs full.
    const auto fill = [] {
        std::FILE* pFile = std::fopen("small/filler", "wb");
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), pFile) == block.size() &&
               std::fflush(pFile) == 0) {
        }
        std::fclose(pFile);
    };
    {
        CFailedTileList list(L"small", L"logs");
        // The first line is written while there is still space, so the list has begun in the save
        // folder.
        ASSERT_TRUE(list.Add(CTileIndex{1, 1, 5}, L"u", L"first"));
        fill();
        for (int i = 0; i < 40; ++i) {
            EXPECT_TRUE(list.Add(CTileIndex{i, 2, 5}, L"u", reason)) << i;
        }
        EXPECT_EQ(list.GetPlace(), CFailedTileList::EPlace::Fallback);
        EXPECT_EQ(list.GetCount(), 41);
        EXPECT_FALSE(fs::exists("small/failed-tiles.tsv"));
        const std::vector<std::string> lines = LinesOf(ReadFile("logs/failed-tiles.tsv"));
        ASSERT_EQ(lines.size(), 42u);
        // The line from before the disk filled is now in logs/, so the move carried every earlier
        // line and not just the new ones.
        EXPECT_EQ(lines[1], "5\t1\t1\tu\tfirst");
    }
    // Freeing space lets the second list start in small/. The file "nofolder" blocks its fallback.
    fs::remove("small/filler");
    WriteFile("nofolder", "a file where the fallback folder would be");
    {
        CFailedTileList list(L"small", L"nofolder");
        ASSERT_TRUE(list.Add(CTileIndex{1, 1, 5}, L"u", L"first"));
        fill();
        bool bAllWritten = true;
        for (int i = 0; i < 40; ++i) {
            // Add is called before the && so that every one of the 40 adds runs, even after one
            // has failed.
            bAllWritten = list.Add(CTileIndex{i, 2, 5}, L"u", reason) && bAllWritten;
        }
        EXPECT_FALSE(bAllWritten);
        EXPECT_EQ(list.GetPlace(), CFailedTileList::EPlace::Unwritable);
        EXPECT_EQ(list.GetPartialPath(), L"small/failed-tiles.tsv");
        const std::string text = ReadFile("small/failed-tiles.tsv");
        // The header plus exactly GetCount lines, ending in a break, means the folder holds only
        // whole lines and the count matches them.
        EXPECT_EQ(LinesOf(text).size(), static_cast<size_t>(list.GetCount()) + 1);
        EXPECT_EQ(text.back(), '\n');
    }
    ::umount2("small", MNT_DETACH);
}

}  // namespace
