// Writes a file so that it holds either its earlier content or the whole new content, never a
// part: the bytes go to a temporary file beside the target, which Commit renames over it.
// Without a successful Commit the temporary file is removed and the target stays as it was.
// One object belongs to one thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Lock.h"

class CReplacingFile : public INoCopy {
public:
    // Creates the temporary file in the target's folder; IsOpen() tells whether that worked.
    // A target that exists but cannot be opened for writing (a folder, a read-only file) is
    // refused here, before any byte is written, and stays as it is.
    explicit CReplacingFile(const std::filesystem::path& targetPath);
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

    // The last failure was the file system's lack of space (or of the user's quota).
    bool IsOutOfSpace() const;

    // The path of the temporary file (for diagnostics and tests); empty when there is none.
    const std::string& TemporaryPath() const { return m_strTempPath; }

    // Pieces are gathered up to this size before they are written.
    static constexpr size_t kGatherBytes = 64 * 1024;

private:
    bool OpenTemporary();
    bool WriteOut(const char* bytes, size_t size);
    bool FlushGathered();
    void Discard();

    std::string m_strFolder;    // the target's folder, '/'-ended ("./" when the path has none)
    std::string m_strName;      // the target's file name within it
    int m_dirFd = -1;           // the folder: names below are short, whatever its path's length
    std::string m_strTempName;  // within the folder; empty when there is no temporary file
    std::string m_strTempPath;
    int m_fd = -1;
    bool m_bFailed = false;
    int m_nErrno = 0;              // of the last failed call
    std::vector<char> m_gathered;  // written to the file by the next flush
};
