/*
 * Takes the locks that keep runs apart in a save folder: the run's hold on the folder, one hold
 * per shard of a run, and the viewer page's lock. Each lock is a CFolderLock owned by the returned
 * pointer. HoldSaveFolder and HoldShard sort a lock they did not get the same way: a busy lock
 * names its holder's process, and a lock file that cannot be opened is described by
 * LockProblemText.
 */
#include "app/common/SaveFolderLock.h"

#include <system_error>

#include "engine/folder/SaveFolderLayout.h"

namespace fs = std::filesystem;

std::string LockProblemText(const fs::path& lockFile, const CFolderLock& lock) {
    return "Cannot take the lock " + lockFile.native() + ": " + lock.OpenProblem() +
           "; move it away or choose another folder";
}

CResult<std::unique_ptr<CFolderLock>> HoldSaveFolder(const fs::path& saveFolder, bool bShard) {
    const fs::path lockFile = SaveFolderPath(saveFolder) / kRunLockName;
    std::error_code error;
    fs::create_directories(lockFile.parent_path(), error);
    // Shards of one run take the folder Shared so they can hold it together, while a lone run
    // takes it Exclusive.
    auto pHeld = std::make_unique<CFolderLock>(
        lockFile, bShard ? CFolderLock::EMode::Shared : CFolderLock::EMode::Exclusive, false);
    // A lock that is neither held nor busy, and whose place is not taken, is still returned,
    // unheld.
    if (pHeld->Held() || (!pHeld->Busy() && !pHeld->PlaceTaken())) {
        return pHeld;
    }
    if (!pHeld->Busy()) {
        return CResult<std::unique_ptr<CFolderLock>>::Failure(LockProblemText(lockFile, *pHeld));
    }
    std::string text = "Another download is saving into " + saveFolder.native();
    // The holder's process is named only when its id is positive.
    if (pHeld->HolderPid() > 0) {
        text += " (process " + std::to_string(pHeld->HolderPid()) + ")";
    }
    return CResult<std::unique_ptr<CFolderLock>>::Failure(
        text + "; wait until it ends or choose another folder");
}

fs::path PageLockPath(const fs::path& saveFolder) {
    return SaveFolderPath(saveFolder) / kPageLockName;
}

std::unique_ptr<CFolderLock> HoldViewerPage(const fs::path& saveFolder) {
    return std::make_unique<CFolderLock>(PageLockPath(saveFolder), CFolderLock::EMode::Exclusive,
                                         true);
}

CResult<std::unique_ptr<CFolderLock>> HoldShard(const fs::path& saveFolder, const CShard& shard,
                                                const std::string& strRunKey) {
    // The name joins the index, the count and the run key, so shard 2 of 4 of run "ab" locks
    // ShardLockName("2-of-4-ab").
    const fs::path lockFile =
        SaveFolderPath(saveFolder) / ShardLockName(std::to_string(shard.nIndex) + "-of-" +
                                                   std::to_string(shard.nCount) + "-" + strRunKey);
    auto pHeld = std::make_unique<CFolderLock>(lockFile, CFolderLock::EMode::Exclusive, false);
    if (pHeld->Held() || (!pHeld->Busy() && !pHeld->PlaceTaken())) {
        return pHeld;
    }
    if (!pHeld->Busy()) {
        return CResult<std::unique_ptr<CFolderLock>>::Failure(LockProblemText(lockFile, *pHeld));
    }
    std::string text = "Shard " + std::to_string(shard.nIndex) + "/" +
                       std::to_string(shard.nCount) + " of this run is running already";
    if (pHeld->HolderPid() > 0) {
        text += " (process " + std::to_string(pHeld->HolderPid()) + ")";
    }
    return CResult<std::unique_ptr<CFolderLock>>::Failure(text + "; start each shard once");
}
