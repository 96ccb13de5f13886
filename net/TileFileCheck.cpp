#include "net/TileFileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes a verdict needs from each end of a file (CTileBodyCheck keeps no more).
constexpr size_t kEndBytes = 64;

// The bytes at nOffset, as many as the file gives; false on a read error.
bool ReadAt(int fd, char* pData, size_t nSize, uint64_t nOffset, size_t& nRead) {
    nRead = 0;
    while (nRead < nSize) {
        const ssize_t n =
            ::pread(fd, pData + nRead, nSize - nRead, static_cast<off_t>(nOffset + nRead));
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        nRead += static_cast<size_t>(n);
    }
    return true;
}

// Closes the descriptor whichever way the check ends.
struct CFileDescriptor {
    int fd;
    ~CFileDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

}  // namespace

CTileBodyCheck::CVerdict CTileFileCheck::Check(const std::filesystem::path& file, bool& bReadable) {
    m_bWhole = false;
    m_nSize = 0;
    bReadable = false;
    const CFileDescriptor descriptor{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (descriptor.fd < 0) {
        return {};
    }
    // One byte more than a whole read takes tells a larger file without asking its size.
    m_buffer.resize(kWholeReadBytes + 1);
    size_t nRead = 0;
    if (!ReadAt(descriptor.fd, m_buffer.data(), m_buffer.size(), 0, nRead)) {
        return {};
    }
    CTileBodyCheck check;
    if (nRead <= kWholeReadBytes) {
        m_buffer.resize(nRead);
        m_bWhole = true;
        m_nSize = nRead;
        check.Feed(m_buffer.data(), m_buffer.size());
        bReadable = true;
        return check.Finish({});
    }
    struct stat info {};
    if (::fstat(descriptor.fd, &info) != 0) {
        return {};
    }
    m_nSize = static_cast<uint64_t>(info.st_size);
    char tail[kEndBytes];
    size_t nTail = 0;
    if (m_nSize < 2 * kEndBytes ||
        !ReadAt(descriptor.fd, tail, kEndBytes, m_nSize - kEndBytes, nTail) || nTail != kEndBytes) {
        return {};
    }
    check.Feed(m_buffer.data(), kEndBytes);
    check.Skip(m_nSize - 2 * kEndBytes);
    check.Feed(tail, kEndBytes);
    bReadable = true;
    return check.Finish({});
}

CTileBodyCheck::CVerdict CheckTileBytes(std::string_view bytes) {
    CTileBodyCheck check;
    check.Feed(bytes.data(), bytes.size());
    return check.Finish({});
}
