#include "app/common/SaveFolderCheck.h"

#include <system_error>

#include "engine/folder/SaveFolderLayout.h"
#include "platform/FileSystem.h"

namespace {

// Why the folder or its tile tree cannot take tiles; empty when both can. A tiles/ that is a
// file or cannot be written would otherwise fail every tile, one request at a time.
std::string FolderOrTreeProblem(const std::filesystem::path& saveFolder) {
    if (std::string problem = FolderWriteProblem(saveFolder); !problem.empty()) {
        return problem;
    }
    const std::filesystem::path tiles = TilesFolder(saveFolder);
    std::error_code error;
    if (!std::filesystem::exists(tiles, error)) {
        return {};  // made in a folder just found writable
    }
    const std::string problem = FolderWriteProblem(tiles);
    return problem.empty() ? problem : tiles.filename().native() + ": " + problem;
}

}  // namespace

std::string SaveFolderProblem(const std::filesystem::path& saveFolder) {
    const std::string problem = FolderOrTreeProblem(saveFolder);
    if (problem.empty()) {
        return {};
    }
    return "Cannot write into the save folder " + saveFolder.native() + ": " + problem;
}
