#include "app/common/SaveFolderLock.h"

#include "engine/SaveFolderLayout.h"
#include "platform/Utf8.h"
#include "support/StringUtil.h"

namespace {

std::wstring PathInFolder(const std::wstring& strFolder, std::string_view name) {
    std::wstring folder = strFolder;
    NormalizeFolderPath(folder);
    return folder + WideName(name);
}

}  // namespace

std::string LockProblemText(const std::wstring& strLockFile, const CFolderLock& lock) {
    return "Cannot take the lock " + WideToUtf8(strLockFile) + ": " + lock.OpenProblem() +
           "; move it away or choose another folder";
}

CResult<std::unique_ptr<CFolderLock>> HoldSaveFolder(const std::wstring& strSaveFolder,
                                                     bool bShard) {
    std::wstring folder = strSaveFolder;
    NormalizeFolderPath(folder);
    CreateFolderTree(folder);
    auto pHeld = std::make_unique<CFolderLock>(
        PathInFolder(strSaveFolder, kRunLockName),
        bShard ? CFolderLock::EMode::Shared : CFolderLock::EMode::Exclusive, false);
    if (pHeld->Held() || (!pHeld->Busy() && !pHeld->PlaceTaken())) {
        return pHeld;
    }
    if (!pHeld->Busy()) {
        return CResult<std::unique_ptr<CFolderLock>>::Failure(
            LockProblemText(PathInFolder(strSaveFolder, kRunLockName), *pHeld));
    }
    std::string text = "Another download is saving into " + WideToUtf8(strSaveFolder);
    if (pHeld->HolderPid() > 0) {
        text += " (process " + std::to_string(pHeld->HolderPid()) + ")";
    }
    return CResult<std::unique_ptr<CFolderLock>>::Failure(
        text + "; wait until it ends or choose another folder");
}

std::wstring PageLockPath(const std::wstring& strSaveFolder) {
    return PathInFolder(strSaveFolder, kPageLockName);
}

std::unique_ptr<CFolderLock> HoldViewerPage(const std::wstring& strSaveFolder) {
    return std::make_unique<CFolderLock>(PageLockPath(strSaveFolder), CFolderLock::EMode::Exclusive,
                                         true);
}

CResult<std::unique_ptr<CFolderLock>> HoldShard(const std::wstring& strSaveFolder,
                                                const CShard& shard, const std::string& strRunKey) {
    const std::wstring strLockFile =
        PathInFolder(strSaveFolder, ShardLockName(std::to_string(shard.nIndex) + "-of-" +
                                                  std::to_string(shard.nCount) + "-" + strRunKey));
    auto pHeld = std::make_unique<CFolderLock>(strLockFile, CFolderLock::EMode::Exclusive, false);
    if (pHeld->Held() || (!pHeld->Busy() && !pHeld->PlaceTaken())) {
        return pHeld;
    }
    if (!pHeld->Busy()) {
        return CResult<std::unique_ptr<CFolderLock>>::Failure(LockProblemText(strLockFile, *pHeld));
    }
    std::string text = "Shard " + std::to_string(shard.nIndex) + "/" +
                       std::to_string(shard.nCount) + " of this run is running already";
    if (pHeld->HolderPid() > 0) {
        text += " (process " + std::to_string(pHeld->HolderPid()) + ")";
    }
    return CResult<std::unique_ptr<CFolderLock>>::Failure(text + "; start each shard once");
}
