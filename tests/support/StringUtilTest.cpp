#include "support/StringUtil.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <ctime>
#include <latch>
#include <thread>
#include <vector>

#include "tests/common/TestFiles.h"

namespace fs = std::filesystem;
using test_files::EntriesOf;
using test_files::ReadFile;
using test_files::WriteFile;

namespace {

TEST(StringUtil, ToUtf8GivesTheUtf8BytesOfWideText) {
    const struct {
        const char* name;
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {"empty", L"", ""},
        {"ascii", L"Http status code is not 200", "Http status code is not 200"},
        {"latin with accents", L"caf\u00e9", "caf\xc3\xa9"},
        {"chinese", L"\u4e2d\u6587", "\xe4\xb8\xad\xe6\x96\x87"},
        {"outside the basic plane", std::wstring(1, wchar_t(0x1F5FA)), "\xf0\x9f\x97\xba"},
        {"lone surrogate", std::wstring(1, wchar_t(0xDC00)), "\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(c.wide.c_str()), c.utf8) << c.name;
        EXPECT_EQ(ToUtf8(c.wide), c.utf8) << c.name;
    }
    EXPECT_EQ(ToUtf8(static_cast<const wchar_t*>(nullptr)), "");
}

TEST(StringUtil, ToAnsiKeepsNumberTextAndEndsAtTheFirstNul) {
    EXPECT_EQ(ToAnsi(L"-12.5"), "-12.5");
    EXPECT_EQ(ToAnsi(L"116.404"), "116.404");
    EXPECT_EQ(ToAnsi(L""), "");
    EXPECT_EQ(ToAnsi(std::wstring(L"39.9\0junk", 9)), "39.9");
}

TEST(StringUtil, PathPartsSplitAtTheLastSeparatorAndTheLastDotOfTheName) {
    const struct {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* fileName;
        const wchar_t* baseName;
        const wchar_t* extension;
    } cases[] = {
        {L"C:\\Tools\\Tiles\\app.exe", L"C:/Tools/Tiles/", L"app.exe", L"app", L"exe"},
        {L"C:\\a\\b.c\\file", L"C:/a/b.c/", L"file", L"file", L""},
        {L"name.tar.gz", L"", L"name.tar.gz", L"name.tar", L"gz"},
        {L".hidden", L"", L".hidden", L"", L"hidden"},
        {L"C:\\a\\", L"C:/a/", L"", L"", L""},
        {L"/srv/maps\\tiles/7.png", L"/srv/maps/tiles/", L"7.png", L"7", L"png"},
        {L"", L"", L"", L"", L""},
    };
    for (const auto& c : cases) {
        const CPathParts parts(c.path);
        EXPECT_EQ(parts.fullPath, c.path);
        EXPECT_EQ(parts.folder, c.folder) << "path " << ToUtf8(c.path);
        EXPECT_EQ(parts.fileName, c.fileName) << "path " << ToUtf8(c.path);
        EXPECT_EQ(parts.baseName, c.baseName) << "path " << ToUtf8(c.path);
        EXPECT_EQ(parts.extension, c.extension) << "path " << ToUtf8(c.path);
    }
}

TEST(StringUtil, NormalizeFolderPathUsesSlashesAndEndsInExactlyTheGivenOnes) {
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"log\\", L"log/"},
        {L"log", L"log/"},
        {L"", L""},
        {L"C:/x//", L"C:/x//"},
        {L"/", L"/"},
        {L"a\\b\\c", L"a/b/c/"},
        {L"\\\\server\\share", L"//server/share/"},
    };
    for (const auto& c : cases) {
        std::wstring path = c.in;
        NormalizeFolderPath(path);
        EXPECT_EQ(path, c.out) << "input " << ToUtf8(c.in);
    }
}

TEST(StringUtil, ModuleFolderIsTheExecutablesFolderWithATrailingSlash) {
    const fs::path exe = fs::canonical("/proc/self/exe");
    EXPECT_EQ(GetModulePath(), exe.wstring());
    EXPECT_EQ(GetModuleFolder(), exe.parent_path().wstring() + L"/");
}

// Sets TZ for one scope and restores it, so each case decides its own local time.
class CScopedTimeZone {
public:
    explicit CScopedTimeZone(const char* zone) {
        if (const char* previous = ::getenv("TZ")) {
            m_previous = previous;
            m_bHadZone = true;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~CScopedTimeZone() {
        if (m_bHadZone) {
            ::setenv("TZ", m_previous.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::string m_previous;
    bool m_bHadZone = false;
};

TEST(StringUtil, TimeToTextGivesFourteenDigitsOfLocalTime) {
    const struct {
        const char* zone;
        int64_t tUnix;
        const wchar_t* text;
    } cases[] = {
        {"UTC0", 1367935389, L"20130507140309"},
        // Central European summer time: two hours ahead of UTC in May.
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1367910243, L"20130507090403"},
        {"UTC0", 0, L"19700101000000"},
        // West of Greenwich the first second of 1970 UTC is still 1969 locally.
        {"EST5", 0, L"19691231190000"},
        {"UTC0", -1, L""},
        {"UTC0", INT64_MIN, L""},
        {"UTC0", 253402300799, L"99991231235959"},
        // Past the year 9999 the text would need more than fourteen digits.
        {"UTC0", 253402300800, L""},
        // The last moment whose year still fits tm_year: adding 1900 to it overflowed.
        {"UTC0", 67768036191676799, L""},
        {"UTC0", INT64_MAX, L""},
    };
    for (const auto& c : cases) {
        CScopedTimeZone zone(c.zone);
        EXPECT_EQ(TimeToText(c.tUnix), c.text) << c.zone << " " << c.tUnix;
    }
}

class CreateFolderTreeTest : public test_files::CTempWorkingDirTest {};

TEST_F(CreateFolderTreeTest, CreatesEveryMissingLevel) {
    const struct {
        const char* name;
        const wchar_t* path;
        const char* deepest;
    } cases[] = {
        {"three missing levels", L"a/b/c", "a/b/c"},
        {"trailing separator", L"t/u/v/", "t/u/v"},
        {"backslash separators", L"p\\q\\r\\", "p/q/r"},
        {"below an existing folder", L"a/b/d", "a/b/d"},
        {"doubled separator", L"m//n", "m/n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CreateFolderTree(c.path), 0) << c.name;
        EXPECT_TRUE(fs::is_directory(c.deepest)) << c.name;
    }
    EXPECT_EQ(EntriesOf("."), (std::vector<std::string>{"a", "m", "p", "t"}))
        << "no folder named with a backslash";

    const std::wstring absolute = (m_dir / "abs/x/y").wstring();
    EXPECT_EQ(CreateFolderTree(absolute), 0);
    EXPECT_TRUE(fs::is_directory(m_dir / "abs/x/y"));
}

TEST_F(CreateFolderTreeTest, ExistingFolderGivesMinusOneAndChangesNothing) {
    fs::create_directories("a/b/c");
    WriteFile("a/b/c/kept.png", "tile");
    EXPECT_EQ(CreateFolderTree(L"a/b/c"), -1);
    EXPECT_EQ(CreateFolderTree(L"a\\b\\c\\"), -1);
    EXPECT_EQ(ReadFile("a/b/c/kept.png"), "tile");
    EXPECT_EQ(EntriesOf("a/b/c"), std::vector<std::string>{"kept.png"});
}

TEST_F(CreateFolderTreeTest, NullOrEmptyPathGivesZeroAndCreatesNothing) {
    EXPECT_EQ(CreateFolderTree(static_cast<const wchar_t*>(nullptr)), 0);
    EXPECT_EQ(CreateFolderTree(L""), 0);
    EXPECT_TRUE(EntriesOf(".").empty());
}

TEST_F(CreateFolderTreeTest, AFileInTheWayGivesMinusOneAndNothingBelowIt) {
    fs::create_directory("tiles");
    WriteFile("tiles/7", "not a folder");
    EXPECT_EQ(CreateFolderTree(L"tiles/7/0/843/"), -1);
    EXPECT_TRUE(fs::is_regular_file("tiles/7"));
    EXPECT_EQ(ReadFile("tiles/7"), "not a folder");
    EXPECT_EQ(EntriesOf("tiles"), std::vector<std::string>{"7"});
}

// Workers create the folders of neighbouring tiles at once; each must end with its folder made.
TEST_F(CreateFolderTreeTest, ThreadsCreatingOverlappingTreesAllSucceed) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        const std::wstring base = L"r" + std::to_wstring(round) + L"/tiles/7/0/843/";
        std::latch start(kThreads);
        std::atomic<int> sharedCreatedNow{0};
        std::vector<int> ownResults(kThreads, 1);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                ownResults[i] = CreateFolderTree(base + L"own" + std::to_wstring(i));
                if (CreateFolderTree(base + L"shared") == 0) {
                    ++sharedCreatedNow;
                }
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        for (int i = 0; i < kThreads; ++i) {
            EXPECT_EQ(ownResults[i], 0) << "round " << round << " thread " << i;
        }
        EXPECT_EQ(sharedCreatedNow.load(), 1) << "round " << round;
        EXPECT_EQ(EntriesOf(fs::path(base)).size(), size_t{kThreads + 1}) << "round " << round;
    }
}

}  // namespace
