// Reads of files that must lie inside one folder, for a server that hands them to other
// programs: no symbolic link is followed on the way (so nothing outside the folder is one link
// away), and only a regular file is read (so a FIFO or a device never makes the reader wait).
// COpenFolder owns the folder's descriptor.
#pragma once

#include <filesystem>
#include <string>

enum class EBeneathRead {
    Read,     // the bytes are the file's, whole
    Missing,  // no such file, or a folder in its place on the way
    Refused,  // a link on the way, or something other than a regular file, or too large
    Failed,   // there but unreadable (no permission, an input error, cut short while read)
};

class COpenFolder {
public:
    // Opened at once; Open() says whether it worked.
    explicit COpenFolder(const std::filesystem::path& folder);
    ~COpenFolder();
    COpenFolder(const COpenFolder&) = delete;
    COpenFolder& operator=(const COpenFolder&) = delete;

    bool Open() const { return m_fd >= 0; }

    // The folder was removed since it was opened (its descriptor still reads as empty).
    bool Removed() const;

    // Reads relative (made of plain names separated by '/', no "..") below the folder into
    // bytes, at most nMaxBytes of it; bytes is only changed on Read.
    EBeneathRead ReadFile(const std::string& relative, size_t nMaxBytes, std::string& bytes) const;

private:
    int OpenBeneath(const std::string& relative) const;  // a descriptor, or -1 with errno set

    int m_fd = -1;
};
