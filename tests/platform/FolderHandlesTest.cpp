// The folder cache on its own: one descriptor per folder, the least recently used closed first
// without pulling a descriptor from under its users, failures never cached, the scan for
// leftovers when a folder enters, and threads sharing it.
#include "platform/FolderHandles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/ReplacingFile.h"
#include "tests/common/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using test_files::DescriptorsOpenOn;

// Whether the descriptor leads to that folder.
bool LeadsTo(const FolderHandlePtr& handle, const fs::path& folder) {
    // Compares device and inode of the open descriptor with those the path names now, so a handle
    // to a folder that was removed and made again no longer leads to it.
    struct stat opened {};
    struct stat wanted {};
    return handle != nullptr && ::fstat(handle->Fd(), &opened) == 0 &&
           ::stat(folder.c_str(), &wanted) == 0 && opened.st_dev == wanted.st_dev &&
           opened.st_ino == wanted.st_ino;
}

// A temporary file of another host's writer, old enough to count as left over.
fs::path PutOldLeftover(const fs::path& folder, int n) {
    // Age alone decides: the two-hour-old time set here makes the file a leftover, while a fresh
    // file of the same pattern is kept.
    const fs::path file = folder / (".otherhost-12-" + std::to_string(n) + ".tmp");
    test_files::WriteFile(file, "half a tile");
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(2));
    return file;
}

class FolderHandles : public ::testing::Test {
protected:
    fs::path MakeFolder(const std::string& name) const {
        fs::create_directories(m_root / name);
        return m_root / name;
    }

    test_files::CTempFolder m_temp{"orvelle-folders"};
    // Declared after m_temp, so it is set from the folder already made; members are set in
    // declaration order.
    const fs::path m_root = m_temp.Path();
};

TEST_F(FolderHandles, AFolderIsOpenedOnceWhileCached) {
    const fs::path a = MakeFolder("a");
    CFolderHandles folders;
    const FolderHandlePtr first = folders.Acquire(a);
    ASSERT_TRUE(LeadsTo(first, a));
    // Repeat acquires return the same shared handle rather than a new descriptor.
    EXPECT_EQ(folders.Acquire(a), first);
    EXPECT_EQ(folders.Acquire(a), first);
    EXPECT_EQ(DescriptorsOpenOn(a), 1);
    EXPECT_EQ(folders.CachedCount(), 1u);
}

TEST_F(FolderHandles, LeastRecentlyUsedIsClosedFirstButStaysOpenForItsUsers) {
    const fs::path a = MakeFolder("a");
    const fs::path b = MakeFolder("b");
    const fs::path c = MakeFolder("c");
    CFolderHandles folders(2);
    FolderHandlePtr heldA = folders.Acquire(a);
    folders.Acquire(b);
    ASSERT_EQ(folders.Acquire(a), heldA);  // a is now the more recent of the two
    folders.Acquire(c);
    EXPECT_EQ(folders.CachedCount(), 2u);
    EXPECT_EQ(folders.Acquire(a), heldA) << "b, not a, made room for c";
    EXPECT_EQ(DescriptorsOpenOn(b), 0) << "closed as it left, since no file held it";

    // A file that took a's descriptor outlives the cache's reference to it.
    {
        // The file takes a from the cache, making it the most recent; b then evicts c and c evicts
        // a, which stays open through heldA and the file.
        CReplacingFile file(a / "t.png", folders);
        ASSERT_TRUE(file.IsOpen());
        folders.Acquire(b);
        folders.Acquire(c);  // a goes
        EXPECT_TRUE(LeadsTo(heldA, a));
        heldA.reset();
        EXPECT_EQ(DescriptorsOpenOn(a), 1) << "the file still holds it";
        ASSERT_TRUE(file.Write("tile", 4));
        EXPECT_TRUE(file.Commit());
    }
    EXPECT_EQ(test_files::ReadFile(a / "t.png"), "tile");
    // The file's commit and end released the last user, so the descriptor is closed.
    EXPECT_EQ(DescriptorsOpenOn(a), 0);
    EXPECT_EQ(folders.CachedCount(), 2u);
}

TEST_F(FolderHandles, EveryDescriptorClosesWithItsLastUser) {
    const fs::path a = MakeFolder("a");
    const fs::path b = MakeFolder("b");
    FolderHandlePtr kept;
    {
        // With room for one, b pushes a out, but a's descriptor lives while kept holds it;
        // destroying the cache closes b, whose only user was the cache.
        CFolderHandles folders(1);
        kept = folders.Acquire(a);
        folders.Acquire(b);
        folders.Acquire(b);
        EXPECT_EQ(DescriptorsOpenOn(a), 1);
        EXPECT_EQ(DescriptorsOpenOn(b), 1);
    }
    EXPECT_EQ(DescriptorsOpenOn(b), 0);
    EXPECT_EQ(DescriptorsOpenOn(a), 1);
    kept.reset();
    EXPECT_EQ(DescriptorsOpenOn(a), 0);
}

TEST_F(FolderHandles, AFolderThatCannotBeOpenedIsNotCached) {
    CFolderHandles folders;
    const fs::path later = m_root / "later";
    test_files::WriteFile(m_root / "file", "not a folder");
    const struct {
        fs::path folder;
        int nErrno;
    } kCases[] = {{later, ENOENT}, {m_root / "file", ENOTDIR}};
    for (const auto& c : kCases) {
        // Cleared first so the value read back can only come from this Acquire.
        errno = 0;
        const FolderHandlePtr handle = folders.Acquire(c.folder);
        const int nErrno = errno;
        EXPECT_EQ(handle, nullptr) << c.folder;
        EXPECT_EQ(nErrno, c.nErrno) << c.folder;
    }
    EXPECT_EQ(folders.CachedCount(), 0u);
    // The failure was not remembered: once the folder exists the same cache opens it.
    fs::create_directories(later);
    EXPECT_TRUE(LeadsTo(folders.Acquire(later), later));
}

// Two files finding the same stale descriptor must not both open the folder again.
TEST_F(FolderHandles, ReopeningReplacesTheStaleHandleOnce) {
    const fs::path a = MakeFolder("a");
    CFolderHandles folders;
    const FolderHandlePtr stale = folders.Acquire(a);
    fs::remove(a);
    fs::create_directories(a);
    // a was removed and made again, so the cached descriptor leads to the old folder; Reopen opens
    // the path anew and swaps it in.
    const FolderHandlePtr fresh = folders.Reopen(a, stale);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, stale);
    EXPECT_TRUE(LeadsTo(fresh, a));
    // A second caller with the same stale handle gets the replacement already made instead of
    // opening again.
    EXPECT_EQ(folders.Reopen(a, stale), fresh);
    EXPECT_EQ(folders.Acquire(a), fresh);
    EXPECT_EQ(folders.CachedCount(), 1u);

    fs::remove(a);
    // With nothing to open, Reopen returns null and drops the entry it would have replaced.
    EXPECT_EQ(folders.Reopen(a, fresh), nullptr);
    EXPECT_EQ(folders.CachedCount(), 0u) << "the stale handle is forgotten even so";
}

// The scan comes with the folder's entry: not per file, and again when the folder comes back
// after being closed to make room.
TEST_F(FolderHandles, LeftoversAreRemovedWhenAFolderEntersTheCache) {
    const fs::path a = MakeFolder("a");
    const fs::path b = MakeFolder("b");
    const fs::path recent = a / ".otherhost-12-1.tmp";
    test_files::WriteFile(recent, "maybe still being written");
    const fs::path first = PutOldLeftover(a, 2);
    // Room for one folder, so acquiring b later pushes a out and a's next acquire is a new entry.
    CFolderHandles folders(1);
    folders.Acquire(a);
    EXPECT_FALSE(fs::exists(first));
    // The fresh leftover is within its age and is kept on every scan.
    EXPECT_TRUE(fs::exists(recent));

    const fs::path second = PutOldLeftover(a, 3);
    folders.Acquire(a);
    EXPECT_TRUE(fs::exists(second)) << "a cached folder is not scanned again";

    folders.Acquire(b);
    folders.Acquire(a);
    EXPECT_FALSE(fs::exists(second)) << "a folder that came back is";
    EXPECT_TRUE(fs::exists(recent));
}

// Fewer places than folders, so that the workers evict each other's folders while they write.
TEST_F(FolderHandles, ThreadsSharingTheCacheWriteEveryFileWhileFoldersComeAndGo) {
    constexpr int kThreads = 4;
    constexpr int kFolders = 6;
    constexpr int kFilesPerThread = 60;
    std::vector<fs::path> folderPaths;
    for (int f = 0; f < kFolders; ++f) {
        folderPaths.push_back(MakeFolder(std::to_string(f)));
    }
    // Three places for six folders; thread t starts at folder t and steps through them, so threads
    // keep evicting folders other threads are writing in.
    CFolderHandles folders(3);
    std::vector<std::thread> workers;
    // One counter per thread, so the workers never write the same element.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kFilesPerThread; ++i) {
                const fs::path& folder = folderPaths[(i + t) % kFolders];
                const std::string name = std::to_string(t) + "-" + std::to_string(i);
                CReplacingFile file(folder / (name + ".png"), folders);
                if (!file.Write(name.data(), name.size()) || !file.Commit()) {
                    ++failures[t];
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    size_t nFiles = 0;
    for (const auto& [path, bytes] : test_files::FilesOf(m_root)) {
        // Each file holds its own name, so a file written under another's name or cut short fails
        // here.
        EXPECT_EQ(fs::path(path).stem().string(), bytes) << path;
        ++nFiles;
    }
    EXPECT_EQ(nFiles, size_t{kThreads * kFilesPerThread}) << "and no temporary file is left";
    EXPECT_LE(folders.CachedCount(), 3u);
    int nOpen = 0;
    for (const fs::path& folder : folderPaths) {
        nOpen += DescriptorsOpenOn(folder);
    }
    // With every file closed, only the cache holds descriptors, one per cached folder.
    EXPECT_EQ(nOpen, static_cast<int>(folders.CachedCount()));
}

}  // namespace
