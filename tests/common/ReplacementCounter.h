// Counts how often a file is put in place by a rename (a replacement written beside it), as the
// kernel reports it: a test sees how many times a writer replaced the file, without a hook in the
// writer. Watches from construction on; one object belongs to one thread.
#pragma once

#include <filesystem>
#include <string>

namespace test_files {

class CReplacementCounter {
public:
    explicit CReplacementCounter(const std::filesystem::path& file);
    ~CReplacementCounter();
    CReplacementCounter(const CReplacementCounter&) = delete;
    CReplacementCounter& operator=(const CReplacementCounter&) = delete;

    // False when the kernel refused the watch; Count() is then meaningless.
    bool IsWatching() const { return m_watch >= 0; }

    // Renames onto the file so far. The kernel queues its reports before the rename returns, so
    // everything the caller did before this call is counted.
    int Count();

private:
    int m_fd = -1;
    int m_watch = -1;
    std::string m_strName;
    int m_nCount = 0;
};

}  // namespace test_files
