// File helpers shared by the tests: fresh temporary folders, a temporary working directory (and a
// fixture over it), and whole-file reads and writes. A folder made here is removed, with all it
// holds, by its owner.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace test_files {

// A fresh folder under the system's temporary folder, named <prefix>-XXXXXX; removed with
// everything in it when the object goes.
class CTempFolder {
public:
    explicit CTempFolder(const std::string& prefix = "orvelle");
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }  // absolute

private:
    std::filesystem::path m_path;
};

// A fresh temporary folder as the working directory while the object lives, so that what the
// code under test writes to relative paths (log/ among them) vanishes with it.
class CTempWorkingDir {
public:
    explicit CTempWorkingDir(const std::string& prefix = "orvelle");
    ~CTempWorkingDir();
    CTempWorkingDir(const CTempWorkingDir&) = delete;
    CTempWorkingDir& operator=(const CTempWorkingDir&) = delete;

    const std::filesystem::path& Path() const { return m_folder.Path(); }

private:
    CTempFolder m_folder;  // outlives the change of directory: members go after the body
    std::filesystem::path m_previous;
};

// Test fixture: each test runs in a fresh temporary working directory.
class CTempWorkingDirTest : public ::testing::Test {
protected:
    CTempWorkingDir m_workDir;
    const std::filesystem::path m_dir = m_workDir.Path();  // absolute
};

// The whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// Names of the entries directly inside a folder, sorted; empty when it does not exist.
std::vector<std::string> EntriesOf(const std::filesystem::path& folder);
// Every regular file under the folder, by its path below it, with its bytes.
std::map<std::string, std::string> FilesOf(const std::filesystem::path& folder);

// How many descriptors of this process are open on the file or folder (by its identity, so a
// descriptor counts whatever name it was opened under).
int DescriptorsOpenOn(const std::filesystem::path& path);

// Where the tile of level, x, y lands under a save folder, written out independently of the
// program's own layout code: tiles/<level>/<x / 1024>/<x % 1024>/<y / 1024>/<y % 1024>.png.
std::filesystem::path ExpectedTileFile(const std::filesystem::path& saveFolder, int level,
                                       int64_t x, int64_t y);

}  // namespace test_files
