#include "app/common/SaveFolderLock.h"

#include "engine/SaveFolderLayout.h"
#include "support/StringUtil.h"

namespace {

std::wstring PathInFolder(const std::wstring& strFolder, std::string_view name) {
    std::wstring folder = strFolder;
    NormalizeFolderPath(folder);
    return folder + WideName(name);
}

}  // namespace

std::wstring HoldSaveFolder(const std::wstring& strSaveFolder, bool bShard,
                            std::unique_ptr<CFolderLock>* pLock) {
    std::wstring folder = strSaveFolder;
    NormalizeFolderPath(folder);
    CreateFolderTree(folder);
    auto pHeld = std::make_unique<CFolderLock>(
        PathInFolder(strSaveFolder, kRunLockName),
        bShard ? CFolderLock::EMode::Shared : CFolderLock::EMode::Exclusive, false);
    if (!pHeld->Busy()) {
        *pLock = std::move(pHeld);
        return {};
    }
    std::wstring text = L"Another download is saving into " + strSaveFolder;
    if (pHeld->HolderPid() > 0) {
        text += L" (process " + std::to_wstring(pHeld->HolderPid()) + L")";
    }
    return text + L"; wait until it ends or choose another folder";
}

std::unique_ptr<CFolderLock> HoldViewerPage(const std::wstring& strSaveFolder) {
    return std::make_unique<CFolderLock>(PathInFolder(strSaveFolder, kPageLockName),
                                         CFolderLock::EMode::Exclusive, true);
}
