#include "export/PmtilesReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include "engine/geometry/TileNumbering.h"
#include "export/PmtilesFormat.h"
#include "platform/Utf8.h"

namespace {

// Leaves below leaves: the format allows a root and up to three levels beneath it.
constexpr int kMaxDepth = 4;

class CPmtilesStore final : public ITileStore {
public:
    CPmtilesStore(int fd, const CPmtilesHeader& header, std::vector<CPmtilesEntry> root)
        : m_fd(fd), m_header(header), m_root(std::move(root)) {}
    ~CPmtilesStore() override { ::close(m_fd); }
    CPmtilesStore(const CPmtilesStore&) = delete;
    CPmtilesStore& operator=(const CPmtilesStore&) = delete;

    std::optional<std::string> Tile(int32_t nZoom, int64_t nX, int64_t nY) override {
        if (nZoom > 26 || !IsInsideGrid(nZoom, nX, nY)) {
            return std::nullopt;
        }
        const uint64_t nId = PmtilesTileId(nZoom, nX, nY);
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::vector<CPmtilesEntry>* pDirectory = &m_root;
        for (int nDepth = 0; nDepth < kMaxDepth; ++nDepth) {
            const std::optional<CPmtilesEntry> entry = FindPmtilesEntry(*pDirectory, nId);
            if (!entry) {
                return std::nullopt;
            }
            if (entry->nRunLength > 0) {
                std::string bytes = Read(m_header.nDataOffset + entry->nOffset, entry->nLength);
                return bytes.size() == entry->nLength && !bytes.empty()
                           ? std::optional<std::string>(std::move(bytes))
                           : std::nullopt;
            }
            pDirectory = Leaf(*entry);
            if (pDirectory == nullptr) {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    const char* Kind() const override { return "PMTiles file"; }

private:
    std::string Read(uint64_t nOffset, uint64_t nLength) const {
        std::string bytes(nLength, '\0');
        const ssize_t nRead = ::pread(m_fd, bytes.data(), nLength, static_cast<off_t>(nOffset));
        bytes.resize(nRead > 0 ? static_cast<size_t>(nRead) : 0);
        return bytes;
    }

    // The leaf directory an entry points at, read once and kept; nullptr when unreadable.
    const std::vector<CPmtilesEntry>* Leaf(const CPmtilesEntry& entry) {
        const auto found = m_leaves.find(entry.nOffset);
        if (found != m_leaves.end()) {
            return &found->second;
        }
        // A damaged length must not make us set aside gigabytes to read it.
        if (entry.nLength > kPmtilesMaxInflatedBytes) {
            return nullptr;
        }
        std::optional<std::vector<CPmtilesEntry>> leaf =
            DecodePmtilesDirectory(Read(m_header.nLeavesOffset + entry.nOffset, entry.nLength),
                                   m_header.eInternalCompression);
        if (!leaf) {
            return nullptr;
        }
        return &m_leaves.emplace(entry.nOffset, std::move(*leaf)).first->second;
    }

    const int m_fd;
    const CPmtilesHeader m_header;
    const std::vector<CPmtilesEntry> m_root;
    std::mutex m_mutex;                                       // guards m_leaves
    std::map<uint64_t, std::vector<CPmtilesEntry>> m_leaves;  // by offset in the leaves
};

}  // namespace

CResult<std::unique_ptr<ITileStore>> OpenPmtilesStore(const std::filesystem::path& path) {
    using CStoreResult = CResult<std::unique_ptr<ITileStore>>;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return CStoreResult::Failure("Cannot open " + Utf8OfPath(path));
    }
    std::string start(kPmtilesRootLimit, '\0');
    const ssize_t nRead = ::pread(fd, start.data(), start.size(), 0);
    start.resize(nRead > 0 ? static_cast<size_t>(nRead) : 0);
    const std::optional<CPmtilesHeader> header = DecodePmtilesHeader(start);
    const std::optional<std::vector<CPmtilesEntry>> root =
        header && header->nRootOffset + header->nRootLength <= start.size()
            ? DecodePmtilesDirectory(
                  std::string_view(start).substr(header->nRootOffset, header->nRootLength),
                  header->eInternalCompression)
            : std::nullopt;
    if (!root) {
        ::close(fd);
        return CStoreResult::Failure("The file " + Utf8OfPath(path) +
                                     " is not a PMTiles file of version 3 with uncompressed or "
                                     "gzip-compressed directories");
    }
    return std::unique_ptr<ITileStore>(std::make_unique<CPmtilesStore>(fd, *header, *root));
}
