/*
 * Checks CLogFile: opening appends after an existing file, writes go to the current end, emptying
 * starts over, and failed opens or writes come back as false with the object still usable.
 */
#include "platform/LogFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/common/TestFiles.h"

namespace fs = std::filesystem;

namespace {

class LogFileTest : public ::testing::Test {
protected:
    std::wstring PathOf(const char* name) const { return (m_dir / name).wstring(); }

    static std::string Read(const std::wstring& path) { return test_files::ReadFile(path); }
    static void Put(const std::wstring& path, const std::string& bytes) {
        test_files::WriteFile(path, bytes);
    }

    test_files::CTempFolder m_folder{"orvelle-logfile"};
    const fs::path m_dir = m_folder.Path();
};

// An earlier run's file of the same name must not be overwritten from its start.
TEST_F(LogFileTest, OpeningAnExistingFileKeepsItsLinesAndWritesAfterThem) {
    const std::wstring path = PathOf("thread1-20130507140309.log");
    Put(path, "earlier line one\nearlier line two\n");

    CLogFile file;
    ASSERT_TRUE(file.OpenForAppend(path));
    EXPECT_TRUE(file.Write("new\n"));
    EXPECT_EQ(Read(path), "earlier line one\nearlier line two\nnew\n");
    // Length counts the whole file: 17 + 17 bytes of earlier lines and 4 new make 38.
    EXPECT_EQ(file.Length(), 38);
}

TEST_F(LogFileTest, WritesFollowTheEndWhenTheFileChangesUnderneath) {
    const std::wstring path = PathOf("a.log");
    CLogFile file;
    ASSERT_TRUE(file.OpenForAppend(path));
    ASSERT_TRUE(file.Write("0123456789"));
    // Cut to 3 bytes behind the open file; the next write lands at the new end, byte 3, not at
    // byte 10.
    fs::resize_file(fs::path(path), 3);
    ASSERT_TRUE(file.Write("x"));
    EXPECT_EQ(Read(path), "012x") << "no hole of zero bytes at the old position";
}

TEST_F(LogFileTest, OpenEmptiedStartsTheFileAgain) {
    const std::wstring path = PathOf("b.log");
    Put(path, "old content");
    CLogFile file;
    ASSERT_TRUE(file.OpenEmptied(path));
    EXPECT_EQ(file.Length(), 0);
    ASSERT_TRUE(file.Write("fresh"));
    EXPECT_EQ(Read(path), "fresh");
}

TEST_F(LogFileTest, FailuresAreResultsNotCrashes) {
    CLogFile file;
    EXPECT_FALSE(file.OpenForAppend(PathOf("missing-folder/c.log")));
    EXPECT_FALSE(file.IsOpen());
    // A file that is not open reports a length of -1.
    EXPECT_EQ(file.Length(), -1);
    EXPECT_FALSE(file.Write("lost"));

    EXPECT_FALSE(file.OpenForAppend(m_dir.wstring())) << "a folder is not a log file";
}

TEST_F(LogFileTest, AFailedWriteLosesOnlyThatWrite) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "this machine has no /dev/full";
    }
    // A device that is always full: every write fails, the file stays usable.
    CLogFile file;
    // Opening succeeds; only writes meet the full device.
    ASSERT_TRUE(file.OpenForAppend(L"/dev/full"));
    EXPECT_FALSE(file.Write("no space"));
    EXPECT_FALSE(file.Write("still no space"));
    // Failures are reported per write and do not close the file.
    EXPECT_TRUE(file.IsOpen());
}

}  // namespace
