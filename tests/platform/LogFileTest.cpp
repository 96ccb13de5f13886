#include "platform/LogFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orvelle-logfile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::wstring PathOf(const char* name) const { return (m_dir / name).wstring(); }

    static std::string Read(const std::wstring& path) {
        std::ifstream in{fs::path(path), std::ios::binary};
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
    static void Put(const std::wstring& path, const std::string& bytes) {
        std::ofstream{fs::path(path), std::ios::binary} << bytes;
    }

    fs::path m_dir;
};

// An earlier run's file of the same name must not be overwritten from its start.
TEST_F(LogFileTest, OpeningAnExistingFileKeepsItsLinesAndWritesAfterThem) {
    const std::wstring path = PathOf("thread1-20130507140309.log");
    Put(path, "earlier line one\nearlier line two\n");

    CLogFile file;
    ASSERT_TRUE(file.OpenForAppend(path));
    EXPECT_TRUE(file.Write("new\n"));
    EXPECT_EQ(Read(path), "earlier line one\nearlier line two\nnew\n");
    EXPECT_EQ(file.Length(), 38);
}

TEST_F(LogFileTest, WritesFollowTheEndWhenTheFileChangesUnderneath) {
    const std::wstring path = PathOf("a.log");
    CLogFile file;
    ASSERT_TRUE(file.OpenForAppend(path));
    ASSERT_TRUE(file.Write("0123456789"));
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
    ASSERT_TRUE(file.OpenForAppend(L"/dev/full"));
    EXPECT_FALSE(file.Write("no space"));
    EXPECT_FALSE(file.Write("still no space"));
    EXPECT_TRUE(file.IsOpen());
}

}  // namespace
