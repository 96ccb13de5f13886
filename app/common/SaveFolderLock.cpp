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

CResult<std::unique_ptr<CFolderLock>> HoldSaveFolder(const std::wstring& strSaveFolder,
                                                     bool bShard) {
    std::wstring folder = strSaveFolder;
    NormalizeFolderPath(folder);
    CreateFolderTree(folder);
    auto pHeld = std::make_unique<CFolderLock>(
        PathInFolder(strSaveFolder, kRunLockName),
        bShard ? CFolderLock::EMode::Shared : CFolderLock::EMode::Exclusive, false);
    if (!pHeld->Busy()) {
        return pHeld;
    }
    std::string text = "Another download is saving into " + WideToUtf8(strSaveFolder);
    if (pHeld->HolderPid() > 0) {
        text += " (process " + std::to_string(pHeld->HolderPid()) + ")";
    }
    return CResult<std::unique_ptr<CFolderLock>>::Failure(
        text + "; wait until it ends or choose another folder");
}

std::unique_ptr<CFolderLock> HoldViewerPage(const std::wstring& strSaveFolder) {
    return std::make_unique<CFolderLock>(PathInFolder(strSaveFolder, kPageLockName),
                                         CFolderLock::EMode::Exclusive, true);
}
