// The replacing file on its own and with the run's folder cache: which targets it replaces or
// refuses (and when it says so), what it leaves beside them, folders that change under the
// cache, and the leftover scan per folder.
#include "platform/ReplacingFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/FolderHandles.h"
#include "tests/common/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using test_files::DescriptorsOpenOn;
using test_files::EntriesOf;
using test_files::ReadFile;
using test_files::WriteFile;

// nullptr: the constructor without the cache.
std::unique_ptr<CReplacingFile> MakeFile(const fs::path& target, CFolderHandles* pFolders) {
    return pFolders == nullptr ? std::make_unique<CReplacingFile>(target)
                               : std::make_unique<CReplacingFile>(target, *pFolders);
}

bool WriteWhole(const fs::path& target, CFolderHandles* pFolders, const std::string& bytes) {
    const std::unique_ptr<CReplacingFile> file = MakeFile(target, pFolders);
    return file->Write(bytes.data(), bytes.size()) && file->Commit();
}

fs::path PutOldTemporary(const fs::path& folder, int n) {
    const fs::path file = folder / (".otherhost-7-" + std::to_string(n) + ".tmp");
    WriteFile(file, "half a tile");
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(2));
    return file;
}

class ReplacingFile : public ::testing::Test {
protected:
    test_files::CTempFolder m_temp{"orvelle-replacing"};
    const fs::path m_root = m_temp.Path();
};

// Without the cache a target that cannot be replaced is refused before any byte; with it the
// refusal comes at Commit. Either way it stays as it was and nothing is left beside it.
TEST_F(ReplacingFile, TargetsAreReplacedOrRefusedAlikeWithAndWithoutTheCache) {
    enum EKind { New, Writable, Link, DanglingLink, Folder, ReadOnly };
    const struct {
        const char* name;
        EKind kind;
        bool bReplaced;
    } kCases[] = {
        {"new.png", New, true},     {"old.png", Writable, true},
        {"link.png", Link, true},   {"dangling.png", DanglingLink, true},
        {"dir.png", Folder, false}, {"kept.png", ReadOnly, false},
    };
    for (const bool bCached : {false, true}) {
        const fs::path folder = m_root / (bCached ? "cached" : "own");
        fs::create_directories(folder);
        WriteFile(folder / "pointee", "pointee");
        for (const auto& c : kCases) {
            const fs::path target = folder / c.name;
            switch (c.kind) {
                case New:
                    break;
                case Writable:
                    WriteFile(target, "earlier");
                    break;
                case Link:
                    fs::create_symlink("pointee", target);
                    break;
                case DanglingLink:
                    fs::create_symlink("nowhere", target);
                    break;
                case Folder:
                    fs::create_directories(target / "inner");
                    break;
                case ReadOnly:
                    WriteFile(target, "earlier");
                    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
                    break;
            }
        }
        CFolderHandles folders;
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (bCached ? " with the cache" : " on its own"));
            const std::unique_ptr<CReplacingFile> file =
                MakeFile(folder / c.name, bCached ? &folders : nullptr);
            EXPECT_EQ(file->IsOpen(), bCached || c.bReplaced);
            const bool bWritten = file->Write("new bytes", 9);
            EXPECT_EQ(bWritten, bCached || c.bReplaced);
            EXPECT_EQ(file->Commit(), c.bReplaced);
            EXPECT_EQ(file->TemporaryPath(), "");
            EXPECT_FALSE(file->IsOutOfSpace());
            const fs::path target = folder / c.name;
            if (c.bReplaced) {
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
                EXPECT_EQ(ReadFile(target), "new bytes");
            } else if (c.kind == Folder) {
                EXPECT_EQ(EntriesOf(target), std::vector<std::string>{"inner"});
            } else {
                EXPECT_EQ(ReadFile(target), "earlier");
            }
        }
        EXPECT_EQ(ReadFile(folder / "pointee"), "pointee");
        EXPECT_EQ(EntriesOf(folder),
                  (std::vector<std::string>{"dangling.png", "dir.png", "kept.png", "link.png",
                                            "new.png", "old.png", "pointee"}))
            << "no temporary file is left";
    }
}

TEST_F(ReplacingFile, PathsThatNameNoFileAreNeverOpened) {
    test_files::CTempWorkingDir workDir("orvelle-replacing-cwd");
    const struct {
        std::string path;
        bool bOpen;
    } kCases[] = {
        {"t.png", true},
        {"sub/", false},
        {std::string("a\0b.png", 7), false},
    };
    fs::create_directories("sub");
    for (const bool bCached : {false, true}) {
        CFolderHandles folders;
        for (const auto& c : kCases) {
            SCOPED_TRACE(c.path + (bCached ? " with the cache" : " on its own"));
            const std::unique_ptr<CReplacingFile> file =
                MakeFile(fs::path(c.path), bCached ? &folders : nullptr);
            EXPECT_EQ(file->IsOpen(), c.bOpen);
            EXPECT_EQ(file->Write("x", 1), c.bOpen);
            EXPECT_EQ(file->Commit(), c.bOpen);
        }
        EXPECT_EQ(EntriesOf(workDir.Path()), (std::vector<std::string>{"sub", "t.png"}));
        EXPECT_EQ(EntriesOf(workDir.Path() / "sub"), std::vector<std::string>{});
    }
}

// The files of a folder share the cache's one descriptor, whatever the folder's name is made of.
TEST_F(ReplacingFile, FilesOfACachedFolderShareOneDescriptor) {
    const fs::path folder = m_root / "caf\xC3\xA9" / "7";
    fs::create_directories(folder);
    for (const bool bCached : {false, true}) {
        SCOPED_TRACE(bCached ? "with the cache" : "on its own");
        CFolderHandles folders;
        std::vector<std::unique_ptr<CReplacingFile>> files;
        for (int i = 0; i < 3; ++i) {
            files.push_back(MakeFile(folder / ("tuil\xC3\xA9-" + std::to_string(i) + ".png"),
                                     bCached ? &folders : nullptr));
            ASSERT_TRUE(files.back()->IsOpen());
        }
        EXPECT_EQ(DescriptorsOpenOn(folder), bCached ? 1 : 3);
        for (const std::unique_ptr<CReplacingFile>& file : files) {
            EXPECT_TRUE(file->Write("t", 1));
            EXPECT_TRUE(file->Commit());
        }
        files.clear();
        EXPECT_EQ(DescriptorsOpenOn(folder), bCached ? 1 : 0);
    }
    EXPECT_EQ(EntriesOf(m_root), std::vector<std::string>{"caf\xC3\xA9"});
    EXPECT_EQ(EntriesOf(folder),
              (std::vector<std::string>{"tuil\xC3\xA9-0.png", "tuil\xC3\xA9-1.png",
                                        "tuil\xC3\xA9-2.png"}));
}

// A cached descriptor of a removed folder leads nowhere: without a fresh open every file of the
// folder would fail until the run ended, though the fetcher had made the folder again.
TEST_F(ReplacingFile, ACachedFolderRemovedAndMadeAgainIsOpenedAfresh) {
    const fs::path folder = m_root / "tiles" / "3";
    fs::create_directories(folder);
    CFolderHandles folders;
    ASSERT_TRUE(WriteWhole(folder / "a.png", &folders, "a"));

    fs::remove_all(folder);
    fs::create_directories(folder);
    EXPECT_TRUE(WriteWhole(folder / "b.png", &folders, "b"));
    EXPECT_EQ(EntriesOf(folder), std::vector<std::string>{"b.png"});

    // Gone for good: the file says so, and the folder the caller then makes is used.
    fs::remove_all(folder);
    EXPECT_FALSE(CReplacingFile(folder / "c.png", folders).IsOpen());
    fs::create_directories(folder);
    EXPECT_TRUE(WriteWhole(folder / "c.png", &folders, "c"));
    EXPECT_EQ(ReadFile(folder / "c.png"), "c");
    EXPECT_EQ(EntriesOf(folder), std::vector<std::string>{"c.png"});
    EXPECT_EQ(DescriptorsOpenOn(folder), 1);
    EXPECT_EQ(folders.CachedCount(), 1u);
}

// A cache looks at a folder once, whatever the thread looked at on its own before.
TEST_F(ReplacingFile, LeftoversGoWithTheFirstFileOfAFolderPerCache) {
    const fs::path folder = m_root / "5";
    fs::create_directories(folder);
    const fs::path beforeAll = PutOldTemporary(folder, 1);
    ASSERT_TRUE(WriteWhole(folder / "a.png", nullptr, "a"));
    EXPECT_FALSE(fs::exists(beforeAll));

    const fs::path first = PutOldTemporary(folder, 2);
    CFolderHandles folders;
    ASSERT_TRUE(WriteWhole(folder / "b.png", &folders, "b"));
    EXPECT_FALSE(fs::exists(first));

    const fs::path second = PutOldTemporary(folder, 3);
    ASSERT_TRUE(WriteWhole(folder / "c.png", &folders, "c"));
    EXPECT_TRUE(fs::exists(second)) << "no scan per file";

    CFolderHandles nextRun;
    ASSERT_TRUE(WriteWhole(folder / "d.png", &nextRun, "d"));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(EntriesOf(folder), (std::vector<std::string>{"a.png", "b.png", "c.png", "d.png"}));
}

}  // namespace
