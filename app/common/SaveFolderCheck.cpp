#include "app/common/SaveFolderCheck.h"

#include <filesystem>
#include <system_error>

#include "engine/SaveFolderLayout.h"
#include "platform/FileSystem.h"
#include "platform/Utf8.h"

namespace {

// Why the folder or its tile tree cannot take tiles; empty when both can. A tiles/ that is a
// file or cannot be written would otherwise fail every tile, one request at a time.
std::string FolderOrTreeProblem(const std::wstring& strSaveFolder) {
    if (std::string problem = FolderWriteProblem(strSaveFolder); !problem.empty()) {
        return problem;
    }
    const std::filesystem::path tiles = TilesFolder(ToNativePath(strSaveFolder));
    std::error_code error;
    if (!std::filesystem::exists(tiles, error)) {
        return {};  // made in a folder just found writable
    }
    const std::string problem = FolderWriteProblem(Utf8ToWide(tiles.native()));
    return problem.empty() ? problem : tiles.filename().native() + ": " + problem;
}

}  // namespace

std::string SaveFolderProblem(const std::wstring& strSaveFolder) {
    const std::string problem = FolderOrTreeProblem(strSaveFolder);
    if (problem.empty()) {
        return {};
    }
    return "Cannot write into the save folder " + WideToUtf8(strSaveFolder) + ": " + problem;
}
