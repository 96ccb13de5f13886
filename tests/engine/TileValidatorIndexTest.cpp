// The save folder's index of validators: what a run records survives into the next run, runs
// sharing the folder keep each other's tiles, and a mangled file costs only its bad lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/folder/SaveFolderLayout.h"
#include "engine/folder/TileValidatorIndex.h"
#include "tests/common/TestFiles.h"

namespace {

namespace fs = std::filesystem;

class TileValidatorIndex : public ::testing::Test {
protected:
    fs::path IndexFile() const { return m_folder.Path() / kValidatorIndexName; }

    test_files::CTempFolder m_folder{"orvelle-validators"};
};

TEST_F(TileValidatorIndex, WhatARunRecordsIsFoundByTheNextRun) {
    const CTileIndex farEast{(1 << 19) - 1, (1 << 19) - 1, kFinestLevel};
    {
        CTileValidatorIndex index(m_folder.Path());
        index.Record({3, 4, 5}, {"\"abc\"", "Mon, 01 Jan 2024 00:00:00 GMT"});
        index.Record({3, 5, 5}, {"W/\"weak\"", ""});
        index.Record(farEast, {"", "Tue, 02 Jan 2024 00:00:00 GMT"});
        ASSERT_TRUE(index.Save());
    }
    CTileValidatorIndex next(m_folder.Path());
    ASSERT_TRUE(next.Find({3, 4, 5}));
    EXPECT_EQ(next.Find({3, 4, 5})->strETag, "\"abc\"");
    EXPECT_EQ(next.Find({3, 4, 5})->strLastModified, "Mon, 01 Jan 2024 00:00:00 GMT");
    EXPECT_EQ(next.Find({3, 5, 5})->strETag, "W/\"weak\"");
    EXPECT_EQ(next.Find(farEast)->strLastModified, "Tue, 02 Jan 2024 00:00:00 GMT");
    EXPECT_FALSE(next.Find({4, 3, 5})) << "x and y are not mixed up";
    EXPECT_FALSE(next.Find({3, 4, 6}));
}

// Two shards write the folder's one index: neither loses the other's tiles, and a tile one of
// them forgot (its new answer had no validators) is forgotten.
TEST_F(TileValidatorIndex, RunsSharingTheFolderKeepEachOthersTiles) {
    {
        CTileValidatorIndex first(m_folder.Path());
        first.Record({1, 1, 9}, {"\"old\"", ""});
        ASSERT_TRUE(first.Save());
    }
    CTileValidatorIndex a(m_folder.Path());
    CTileValidatorIndex b(m_folder.Path());
    a.Record({2, 2, 9}, {"\"a\"", ""});
    b.Record({3, 3, 9}, {"\"b\"", ""});
    b.Record({1, 1, 9}, {});
    ASSERT_TRUE(a.Save());
    ASSERT_TRUE(b.Save());
    const CTileValidatorIndex after(m_folder.Path());
    EXPECT_EQ(after.Find({2, 2, 9})->strETag, "\"a\"");
    EXPECT_EQ(after.Find({3, 3, 9})->strETag, "\"b\"");
    EXPECT_FALSE(after.Find({1, 1, 9}));
}

TEST_F(TileValidatorIndex, BadLinesAndUnstorableValuesAreLeftOut) {
    test_files::WriteFile(IndexFile(),
                          "# level\tx\ty\tETag\tLast-Modified\n"
                          "9\t1\t1\t\"good\"\t\n"
                          "9\t1\t2\t\"too\"\tfew\tfields\textra\n"
                          "18\t1\t1\t\"level\"\t\n"
                          "9\t-1\t1\t\"negative\"\t\n"
                          "9\tx\t1\t\"text\"\t\n"
                          "9\t1\t3\t\t\n");
    CTileValidatorIndex index(m_folder.Path());
    EXPECT_EQ(index.Find({1, 1, 9})->strETag, "\"good\"");
    for (const CTileIndex tile : {CTileIndex{1, 2, 9}, CTileIndex{1, 3, 9}}) {
        EXPECT_FALSE(index.Find(tile)) << tile.m_nY;
    }
    // A tab in a server's ETag would split the line: not kept.
    index.Record({5, 5, 9}, {"\"a\tb\"", "Mon, 01 Jan 2024 00:00:00 GMT"});
    ASSERT_TRUE(index.Save());
    const CTileValidatorIndex after(m_folder.Path());
    EXPECT_EQ(after.Find({5, 5, 9})->strETag, "");
    EXPECT_EQ(after.Find({5, 5, 9})->strLastModified, "Mon, 01 Jan 2024 00:00:00 GMT");
}

// Writing without the lock would lose the lines of runs sharing the folder, and a file that
// cannot be written loses this run's: both fail, naming the file.
TEST_F(TileValidatorIndex, ALockOrFileThatCannotBeWrittenFailsNamingIt) {
    const fs::path lock = m_folder.Path() / ".orvelle-validators.lock";
    const struct {
        const char* name;
        fs::path obstacle;
        std::string reason;
    } kCases[] = {
        {"a folder as the lock", lock, "Cannot take the lock " + lock.string()},
        {"a folder as the list", IndexFile(), "Cannot write " + IndexFile().string()},
    };
    for (const auto& c : kCases) {
        fs::create_directories(c.obstacle / "inside");
        CTileValidatorIndex index(m_folder.Path());
        index.Record({5, 5, 9}, {"\"a\"", ""});
        const CStatus saved = index.Save();
        EXPECT_FALSE(saved.Ok()) << c.name;
        EXPECT_EQ(saved.Reason().rfind(c.reason, 0), 0u) << c.name << ": " << saved.Reason();
        fs::remove_all(c.obstacle);
    }
}

TEST_F(TileValidatorIndex, ARunThatRecordedNothingWritesNothing) {
    CTileValidatorIndex index(m_folder.Path());
    EXPECT_TRUE(index.Save());
    EXPECT_FALSE(fs::exists(IndexFile()));
}

}  // namespace
