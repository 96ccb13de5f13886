#include "app/common/SaveFolderCheck.h"

#include "platform/FileSystem.h"
#include "platform/Utf8.h"

std::string SaveFolderProblem(const std::wstring& strSaveFolder) {
    const std::string problem = FolderWriteProblem(strSaveFolder);
    if (problem.empty()) {
        return {};
    }
    return "Cannot write into the save folder " + WideToUtf8(strSaveFolder) + ": " + problem;
}
