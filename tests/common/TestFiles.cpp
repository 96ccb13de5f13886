/*
 * File helpers for tests: a temporary folder removed with its contents on destruction, a change of
 * working directory undone on destruction, whole-file reads and writes, sorted listings, and a
 * count of this process's descriptors open on a file.
 */
#include "tests/common/TestFiles.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace test_files {

namespace fs = std::filesystem;

CTempFolder::CTempFolder(const std::string& prefix) {
    // mkdtemp replaces the trailing six X characters in place, so on success pattern holds the
    // created folder's path.
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot create a temporary folder from " << pattern;
        return;
    }
    m_path = pattern;
}

CTempFolder::~CTempFolder() {
    if (!m_path.empty()) {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
}

CTempWorkingDir::CTempWorkingDir(const std::string& prefix)
    : m_folder(prefix), m_previous(fs::current_path()) {
    // When the folder could not be made, Path() is empty and the working directory stays as it
    // was.
    if (!m_folder.Path().empty()) {
        fs::current_path(m_folder.Path());
    }
}

CTempWorkingDir::~CTempWorkingDir() {
    std::error_code ec;
    fs::current_path(m_previous, ec);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Errors are swallowed, so a folder that cannot be read yields an empty list. The names are sorted
// because directory order is unspecified.
std::vector<std::string> EntriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> FilesOf(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path());
        }
    }
    return files;
}

// Each entry under /proc/self/fd is a link that stat follows. Matching device and inode counts
// every descriptor on the file, whatever path opened it; a file that cannot be stat'ed gives 0.
int DescriptorsOpenOn(const fs::path& path) {
    struct stat wanted {};
    if (::stat(path.c_str(), &wanted) != 0) {
        return 0;
    }
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) == 0 && info.st_dev == wanted.st_dev &&
            info.st_ino == wanted.st_ino) {
            ++count;
        }
    }
    return count;
}

// x and y are each split by 1024 into a folder and a remainder; for example level 5, x 2050, y 7
// gives tiles/5/2/2/0/7.png.
fs::path ExpectedTileFile(const fs::path& saveFolder, int level, int64_t x, int64_t y) {
    return saveFolder / "tiles" / std::to_string(level) / std::to_string(x / 1024) /
           std::to_string(x % 1024) / std::to_string(y / 1024) /
           (std::to_string(y % 1024) + ".png");
}

}  // namespace test_files
