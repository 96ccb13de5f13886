/*
 * Tests the per-thread log sink: how Open names and places its file, how each piece is encoded and
 * written, the size limit, the fallbacks when no file can be made, and the echo to stdout. Every
 * piece also reaches the debugger output. The fixture records that output per thread through an
 * observer, so a test can check what was logged even when no file exists. ThreadLog() hands each
 * thread its own sink with the echo off, and QuietLog builds standalone sinks in that same state.
 */
#include "support/Log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/ThreadId.h"
#include "support/StringUtil.h"
#include "tests/common/TestFiles.h"

namespace fs = std::filesystem;
using test_files::EntriesOf;
using test_files::ReadFile;
using test_files::WriteFile;

namespace {

// Runs in a temporary working folder and records every piece that reaches the debugger output,
// with the id of the thread that wrote it.
class LogTest : public test_files::CTempWorkingDirTest {
protected:
    void SetUp() override {
        // Threads in EachThreadWritesItsOwnFile call the observer at the same time, so the
        // recorded list is only touched under the mutex.
        SetDebugOutputObserver([this](const std::wstring& text) {
            std::lock_guard<std::mutex> guard(m_piecesMutex);
            m_pieces.push_back({GetCurrentThreadId(), text});
        });
    }
    // The observer captures this, so it is cleared before the fixture goes away and later output
    // cannot reach a destroyed object.
    void TearDown() override { SetDebugOutputObserver({}); }

    // Returns a copy filtered by thread id and taken under the lock, so pieces other threads add
    // later do not change it.
    std::vector<std::wstring> PiecesOf(uint32_t threadId) {
        std::lock_guard<std::mutex> guard(m_piecesMutex);
        std::vector<std::wstring> pieces;
        for (const auto& [id, text] : m_pieces) {
            if (id == threadId) {
                pieces.push_back(text);
            }
        }
        return pieces;
    }

    // A sink of its own, outside the registry, with the echo off as ThreadLog() leaves it.
    static std::unique_ptr<CLog> QuietLog() {
        auto pLog = std::make_unique<CLog>();
        // A fresh sink echoes to stdout until UpdateEcho runs, as
        // FreshSinkEchoesUntilThreadLogHandsItOut shows, so this call silences it.
        pLog->UpdateEcho();
        return pLog;
    }

    // The only file in a folder; fails the test when there is not exactly one.
    static fs::path OnlyFileIn(const fs::path& folder) {
        const std::vector<std::string> names = EntriesOf(folder);
        EXPECT_EQ(names.size(), 1u) << folder;
        // An empty path on an empty folder lets the test go on after the EXPECT failure instead of
        // reading past the end of the vector.
        return names.empty() ? fs::path() : folder / names.front();
    }

private:
    std::mutex m_piecesMutex;
    std::vector<std::pair<uint32_t, std::wstring>> m_pieces;
};

TEST_F(LogTest, FileIsNamedAfterFolderNameAndLocalTimeOfTheOpen) {
    const struct {
        const wchar_t* folderText;
        // Backslashes and slashes both act as separators, and a trailing one adds no empty part:
        // "deep\\er/logs/" becomes the folder deep/er/logs.
        const char* folder;
    } cases[] = {
        {L"log\\", "log"},
        {L"logs", "logs"},
        {L"deep\\er/logs/", "deep/er/logs"},
    };
    for (const auto& c : cases) {
        const int64_t tBefore = CurrentUnixTime();
        QuietLog()->Open(c.folderText, L"thread3412");
        const int64_t tAfter = CurrentUnixTime();

        const std::string name = OnlyFileIn(c.folder).filename().string();
        const std::string prefix = "thread3412-";
        const std::string suffix = ".log";
        // The name must be the prefix, a 14-character time stamp and ".log": 11 + 14 + 4 = 29
        // characters for "thread3412-".
        ASSERT_EQ(name.size(), prefix.size() + 14 + suffix.size()) << name;
        ASSERT_EQ(name.substr(0, prefix.size()), prefix) << name;
        ASSERT_EQ(name.substr(name.size() - suffix.size()), suffix) << name;
        const std::string stamp = name.substr(prefix.size(), 14);
        std::set<std::string> stamps;
        // The open can straddle a second boundary, so the stamp of any second between the two
        // clock reads is accepted.
        for (int64_t t = tBefore; t <= tAfter; ++t) {
            stamps.insert(ToUtf8(TimeToText(t)));
        }
        EXPECT_TRUE(stamps.count(stamp)) << name << " is not named after the time of the open";
    }
}

TEST_F(LogTest, FileHoldsTheUtf8OfEveryPieceAndOneByteLineEnds) {
    auto pLog = QuietLog();
    pLog->Open(L"log\\", L"thread1");
    *pLog << L"caf\u00e9 \u4e2d\u6587 " << int32_t{-1} << L" " << uint32_t{4294967295u} << L" "
          << LogHandle{0x1F4} << LogEndl;
    *pLog << std::wstring(L"second") << LogEndl;

    // A signed -1, the full unsigned maximum and a handle padded to eight upper-case hex digits,
    // with each LogEndl written as a single "\n" byte.
    EXPECT_EQ(ReadFile(OnlyFileIn("log")),
              "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 -1 4294967295 000001F4\nsecond\n");
}

TEST_F(LogTest, EachNumberFormIsOnePieceOfItsOwn) {
    const struct {
        const char* name;
        // A plain function pointer, which the capture-less lambdas below convert to.
        void (*write)(CLog&);
        const wchar_t* text;
    } cases[] = {
        {"signed -1", [](CLog& l) { l << int32_t{-1}; }, L"-1"},
        {"signed 0", [](CLog& l) { l << int32_t{0}; }, L"0"},
        {"signed minimum", [](CLog& l) { l << int32_t{INT32_MIN}; }, L"-2147483648"},
        {"unsigned maximum", [](CLog& l) { l << uint32_t{4294967295u}; }, L"4294967295"},
        {"handle zero-filled", [](CLog& l) { l << LogHandle{0x1F4}; }, L"000001F4"},
        {"handle upper case", [](CLog& l) { l << LogHandle{0xABCDEF}; }, L"00ABCDEF"},
        {"handle wider than 32 bits keeps its digits",
         [](CLog& l) { l << LogHandle{uintptr_t{0x7F12345678}}; }, L"7F12345678"},
        {"end of line", [](CLog& l) { LogEndl(l); }, L"\n"},
    };
    for (const auto& c : cases) {
        auto pLog = QuietLog();
        // The observer keeps this thread's pieces across all cases, so the test compares counts
        // before and after. Each write must add exactly one piece.
        const size_t before = PiecesOf(GetCurrentThreadId()).size();
        c.write(*pLog);
        const std::vector<std::wstring> pieces = PiecesOf(GetCurrentThreadId());
        ASSERT_EQ(pieces.size(), before + 1) << c.name;
        EXPECT_EQ(pieces.back(), c.text) << c.name;
    }
}

TEST_F(LogTest, SecondOpenWithTheSameFolderKeepsTheFirstFile) {
    auto pLog = QuietLog();
    pLog->Open(L"log\\", L"first");
    // A second Open with the same folder text changes nothing: the file keeps the first name, and
    // the line goes into it.
    pLog->Open(L"log\\", L"second");
    *pLog << L"line" << LogEndl;
    const fs::path file = OnlyFileIn("log");
    EXPECT_EQ(file.filename().string().rfind("first-", 0), 0u) << file;
    EXPECT_EQ(ReadFile(file), "line\n");
}

TEST_F(LogTest, OpenWithAnEmptyFolderOnANewSinkCreatesNothing) {
    auto pLog = QuietLog();
    pLog->Open(L"", L"thread1");
    *pLog << L"nowhere" << LogEndl;
    // With an empty folder, nothing is created in the working folder. The pieces still reach the
    // debugger output.
    EXPECT_TRUE(EntriesOf(".").empty());
    EXPECT_EQ(PiecesOf(GetCurrentThreadId()), (std::vector<std::wstring>{L"nowhere", L"\n"}));
}

// A reused thread id within the same second names the same file; its lines must survive.
TEST_F(LogTest, OpeningAnExistingFileAppendsAfterItsLines) {
    // Two opens only share a file name when they fall in the same second. The loop tries ten fresh
    // names and skips the test, rather than failing it, if no pair ever lands together.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::wstring name = L"thread" + std::to_wstring(attempt);
        auto pEarlier = QuietLog();
        pEarlier->Open(L"log/", name);
        *pEarlier << L"earlier" << LogEndl;
        auto pLater = QuietLog();
        pLater->Open(L"log/", name);
        *pLater << L"later" << LogEndl;

        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator("log")) {
            if (entry.path().filename().string().rfind(ToUtf8(name) + "-", 0) == 0) {
                files.push_back(entry.path());
            }
        }
        // Two files means the second open fell in a later second and got a name of its own, so the
        // loop tries again with the next name.
        if (files.size() == 1) {  // both opens fell in the same second
            EXPECT_EQ(ReadFile(files.front()), "earlier\nlater\n");
            return;
        }
    }
    GTEST_SKIP() << "no two opens fell within the same second";
}

TEST_F(LogTest, FileOverTheSizeLimitIsEmptiedBeforeTheNextPiece) {
    const struct {
        const char* name;
        uintmax_t sizeBefore;
        uintmax_t sizeAfter;
    } cases[] = {
        {"exactly at the limit: appended", 100000000, 100000000 + 5},
        {"one byte over: emptied", 100000001, 5},
    };
    for (const auto& c : cases) {
        fs::remove_all("log");
        auto pLog = QuietLog();
        pLog->Open(L"log\\", L"thread7");
        const fs::path file = OnlyFileIn("log");
        fs::resize_file(file, c.sizeBefore);  // sparse: no 100 MB written

        *pLog << L"piece";
        EXPECT_EQ(fs::file_size(file), c.sizeAfter) << c.name;
        std::ifstream in(file, std::ios::binary);
        // Reads the last five bytes, at offset sizeAfter - 5, to show the piece sits at the end of
        // the file.
        in.seekg(static_cast<std::streamoff>(c.sizeAfter - 5));
        std::string tail(5, '\0');
        in.read(tail.data(), 5);
        EXPECT_EQ(tail, "piece") << c.name;
        // Emptying the file keeps its name; no new time-stamped file appears.
        EXPECT_EQ(OnlyFileIn("log"), file) << c.name << ": the file keeps its name";
    }
}

TEST_F(LogTest, FileThatCannotBeMadeLeavesOnlyTheDebuggerOutput) {
    // A regular file named "log" stops the folder from being made. The sink must leave that file
    // untouched and fall back to the debugger output.
    WriteFile("log", "a file where the folder should be");
    auto pLog = QuietLog();
    pLog->Open(L"log\\", L"thread1");
    *pLog << L"still logged" << LogEndl;
    EXPECT_EQ(ReadFile("log"), "a file where the folder should be");
    EXPECT_EQ(PiecesOf(GetCurrentThreadId()), (std::vector<std::wstring>{L"still logged", L"\n"}));

    // Unlike a repeated Open with the same folder text, a different text makes Open try again. The
    // piece without LogEndl is already in the file when it is read.
    pLog->Open(L"log2", L"thread1");  // another folder text tries again
    *pLog << L"in a file";
    EXPECT_EQ(ReadFile(OnlyFileIn("log2")), "in a file");
}

TEST_F(LogTest, FailedReopenAtTheLimitLeavesTheThreadLogging) {
    auto pLog = QuietLog();
    pLog->Open(L"log\\", L"thread1");
    const fs::path file = OnlyFileIn("log");
    // One byte over the limit makes the next piece reopen the file. Putting a folder at its path
    // makes that reopen fail, and every later piece must still reach the debugger output.
    fs::resize_file(file, 100000001);
    fs::remove(file);
    fs::create_directory(file);  // the re-open now meets a folder

    *pLog << L"after" << LogEndl;
    *pLog << L"more" << LogEndl;
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(PiecesOf(GetCurrentThreadId()),
              (std::vector<std::wstring>{L"after", L"\n", L"more", L"\n"}));
}

TEST_F(LogTest, EachThreadWritesItsOwnFile) {
    constexpr int kThreads = 2;
    constexpr int kLines = 200;
    const std::wstring folder = (m_dir / "log").wstring() + L"\\";
    // Keeps both threads alive until each has opened its file, so their ids differ and so do their
    // file names.
    std::latch allAlive(kThreads);  // alive together, so their ids differ
    std::vector<uint32_t> ids(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ids[i] = GetCurrentThreadId();
            ThreadLog().Open(folder, L"thread" + std::to_wstring(ids[i]));
            allAlive.arrive_and_wait();
            for (int line = 0; line < kLines; ++line) {
                // ids[i] is a uint32_t, so its unsigned form writes it in the same decimal digits
                // that std::to_string gives below.
                ThreadLog() << L"from " << ids[i] << L" line " << int32_t{line} << LogEndl;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // Exactly one file per thread: no shared file and no extra one.
    ASSERT_EQ(EntriesOf("log").size(), size_t{kThreads});
    for (uint32_t id : ids) {
        std::string expected;
        for (int line = 0; line < kLines; ++line) {
            expected += "from " + std::to_string(id) + " line " + std::to_string(line) + "\n";
        }
        const std::string prefix = "thread" + std::to_string(id) + "-";
        for (const std::string& name : EntriesOf("log")) {
            if (name.rfind(prefix, 0) == 0) {
                EXPECT_EQ(ReadFile(fs::path("log") / name), expected) << name;
            }
        }
    }
}

TEST_F(LogTest, ThreadThatNeverOpensReachesOnlyTheDebuggerOutput) {
    uint32_t id = 0;
    CLog* pFirst = nullptr;
    CLog* pSecond = nullptr;
    // Captures stdout to show that the sink ThreadLog hands out does not echo.
    testing::internal::CaptureStdout();
    std::thread([&] {
        id = GetCurrentThreadId();
        pFirst = &ThreadLog();
        ThreadLog() << L"only here " << uint32_t{7} << LogEndl;
        pSecond = &ThreadLog();
    }).join();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the echo is off";

    // Each call on the same thread returns the same sink.
    EXPECT_EQ(pFirst, pSecond) << "one sink per thread";
    EXPECT_EQ(PiecesOf(id), (std::vector<std::wstring>{L"only here ", L"7", L"\n"}));
    // A thread that never calls Open creates nothing in the working folder.
    EXPECT_TRUE(EntriesOf(".").empty());
}

TEST_F(LogTest, FreshSinkEchoesUntilThreadLogHandsItOut) {
    testing::internal::CaptureStdout();
    CLog log;
    log << L"echoed \u00e9";
    log.UpdateEcho();
    log << L"quiet";
    std::fflush(stdout);
    // Only the piece written before UpdateEcho appears on stdout, encoded as UTF-8. "quiet" is
    // missing from it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "echoed \xc3\xa9");
}

TEST_F(LogTest, ManyThreadsAskingAtOnceGetOneSinkEach) {
    constexpr int kThreads = 8;
    // start makes every thread ask at the same moment, so the sinks are created concurrently.
    // allAsked keeps all threads alive until each has its sink, so neither an id nor a freed
    // sink's address can be reused.
    std::latch start(kThreads);
    std::latch allAsked(kThreads);  // alive together, so their ids differ
    std::vector<CLog*> sinks(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            sinks[i] = &ThreadLog();
            allAsked.arrive_and_wait();
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(std::set<CLog*>(sinks.begin(), sinks.end()).size(), size_t{kThreads});
}

}  // namespace
