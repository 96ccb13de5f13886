// The file behind one log sink: bytes always go to its end, its length can be asked for, and it
// can be re-opened emptied. Owned by its CLog and used only under that sink's lock, so it has no
// lock of its own. Every failure is a false or -1 result; nothing throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CLogFile {
public:
    CLogFile() = default;
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Creates the file if missing and keeps any content; every write lands at the end, even when
    // someone else has shortened or lengthened the file meanwhile. Closes a file already open.
    bool OpenForAppend(const std::wstring& path);

    // Creates the file, or empties it if present. Closes a file already open.
    bool OpenEmptied(const std::wstring& path);

    void Close();
    bool IsOpen() const { return m_nFd >= 0; }

    // Current length in bytes; -1 when closed or when the length cannot be read.
    int64_t Length() const;

    // Writes all bytes, resuming after interruptions and short writes; false when any byte
    // could not be written (for example on a full disk) or the file is closed.
    bool Write(std::string_view bytes);

private:
    bool OpenWithFlags(const std::wstring& path, int nFlags);

    int m_nFd = -1;
};
