// Writes a file so that it holds either its earlier content or the whole new content, never a
// part: the bytes go to a temporary file beside the target, which Commit renames over it.
// Without a successful Commit the temporary file is removed and the target stays as it was.
// One object belongs to one thread; it holds its folder open until it goes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FolderHandles.h"
#include "platform/Lock.h"

class CReplacingFile : public INoCopy {
public:
    // Creates the temporary file in the target's folder; IsOpen() tells whether that worked.
    // A target that exists but cannot be opened for writing (a folder, a read-only file) is
    // refused here, before any byte is written, and stays as it is.
    explicit CReplacingFile(const std::filesystem::path& targetPath);
    explicit CReplacingFile(const std::wstring& targetPath);

    // For the many files of a run: the folder comes from the cache (folders need only live
    // while the constructor runs), and the target is looked at only if it exists, which the
    // rename at Commit finds out, so a new file costs no look-up. A target that cannot be
    // replaced (a folder, a read-only file) is therefore refused by Commit, not here: IsOpen()
    // is true for it, Commit fails and the target stays as it is. A folder removed (and maybe
    // made again) since the cache opened it is opened afresh; one renamed while cached keeps
    // receiving its files under its new name until the cache lets it go.
    CReplacingFile(const std::filesystem::path& targetPath, CFolderHandles& folders);
    ~CReplacingFile() override;

    bool IsOpen() const { return m_fd >= 0; }

    // Appends the bytes; false when they could not all be written (every later call and
    // Commit then fail too). Small pieces are gathered and reach the file in larger writes, so
    // a failure to write them may show only at a later Write or at Commit.
    bool Write(const void* data, size_t size);

    // Closes the temporary file and renames it over the target; false when any write, the
    // close or the rename failed or the target was refused, in which case the temporary file is
    // gone.
    bool Commit();

    // The last failure was the file system's lack of space (or of the user's quota).
    bool IsOutOfSpace() const;

    // The path of the temporary file (for diagnostics and tests); empty when there is none.
    const std::string& TemporaryPath() const { return m_strTempPath; }

    // Pieces are gathered up to this size before they are written.
    static constexpr size_t kGatherBytes = 64 * 1024;
    static constexpr size_t kFirstGatherBytes = 32 * 1024;

private:
    bool SplitTarget(const std::filesystem::path& targetPath);
    bool OpenTemporaryIn(FolderHandlePtr folder);
    bool OpenTemporary();
    bool RenameOverTarget();
    bool WriteOut(const char* bytes, size_t size);
    bool FlushGathered();
    void Discard();

    std::string m_strFolder;       // the target's folder, '/'-ended ("./" when the path has none)
    std::string m_strName;         // the target's file name within it
    FolderHandlePtr m_folder;      // keeps m_dirFd open while this file needs it
    int m_dirFd = -1;              // the folder: names below are short, whatever its path's length
    bool m_bTargetJudged = false;  // by the constructor already: Commit renames without asking
    std::string m_strTempName;     // within the folder; empty when there is no temporary file
    std::string m_strTempPath;
    int m_fd = -1;
    bool m_bFailed = false;
    int m_nErrno = 0;              // of the last failed call
    std::vector<char> m_gathered;  // written to the file by the next flush
};
