// Writes a file so that it holds either its earlier content or the whole new content, never a
// part: the bytes go to a temporary file beside the target, which Commit renames over it.
// Without a successful Commit the temporary file is removed and the target stays as it was.
// One object belongs to one thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/Lock.h"

class CReplacingFile : public INoCopy {
public:
    // Creates the temporary file in the target's folder; IsOpen() tells whether that worked.
    explicit CReplacingFile(const std::wstring& targetPath);
    ~CReplacingFile() override;

    bool IsOpen() const { return m_fd >= 0; }

    // Appends the bytes; false when they could not all be written (every later call and
    // Commit then fail too). Small pieces are gathered and reach the file in larger writes, so
    // a failure to write them may show only at a later Write or at Commit.
    bool Write(const void* data, size_t size);

    // Closes the temporary file and renames it over the target; false when any write, the
    // close or the rename failed, in which case the temporary file is gone.
    bool Commit();

    // The name of the temporary file (for diagnostics and tests).
    const std::string& TemporaryPath() const { return m_strTempPath; }

    // Pieces are gathered up to this size before they are written.
    static constexpr size_t kGatherBytes = 64 * 1024;

private:
    bool WriteOut(const char* bytes, size_t size);
    bool FlushGathered();
    void Discard();

    std::string m_strTargetPath;
    std::string m_strTempPath;
    int m_fd = -1;
    bool m_bFailed = false;
    std::vector<char> m_gathered;  // written to the file by the next flush
};
