#include "app/common/SaveFolderCheck.h"

#include <system_error>

#include "engine/folder/SaveFolderLayout.h"
#include "platform/FileSystem.h"

namespace {

// Why the folder or its tile tree cannot take tiles; fine when both can. A tiles/ that is a
// file or cannot be written would otherwise fail every tile, one request at a time.
CStatus FolderOrTreeProblem(const std::filesystem::path& saveFolder) {
    if (CStatus folder = FolderWriteProblem(saveFolder); !folder) {
        return folder;
    }
    const std::filesystem::path tiles = TilesFolder(saveFolder);
    std::error_code error;
    if (!std::filesystem::exists(tiles, error)) {
        return COk{};  // made in a folder just found writable
    }
    const CStatus tree = FolderWriteProblem(tiles);
    return tree ? tree : CStatus::Failure(tiles.filename().native() + ": " + tree.Reason());
}

}  // namespace

CStatus SaveFolderProblem(const std::filesystem::path& saveFolder) {
    const CStatus problem = FolderOrTreeProblem(saveFolder);
    if (problem) {
        return problem;
    }
    return CStatus::Failure("Cannot write into the save folder " + saveFolder.native() + ": " +
                            problem.Reason());
}
