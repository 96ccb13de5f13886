/*
 * Opens a PMTiles file and serves its raster tiles through ITileStore. OpenPmtilesStore reads the
 * first kPmtilesRootLimit bytes and decodes the header and root directory from them. It then
 * checks with Whole that the file is as long as every section the header places, and reads the
 * metadata once through InfoOf. The descriptor passes to CPmtilesStore, which closes it when
 * destroyed. A tile lookup walks from the root through leaf directories, which are decoded on
 * first use and cached by offset under a mutex, then reads the tile's bytes with pread outside
 * that lock.
 */
#include "export/PmtilesReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/geometry/TileNumbering.h"
#include "export/PmtilesFormat.h"
#include "platform/Utf8.h"

namespace {

// Leaves below leaves: the format allows a root and up to three levels beneath it.
constexpr int kMaxDepth = 4;

class CPmtilesStore final : public ITileStore {
public:
    CPmtilesStore(int fd, const CPmtilesHeader& header, std::vector<CPmtilesEntry> root,
                  CTileStoreInfo info)
        : m_fd(fd), m_header(header), m_root(std::move(root)), m_info(std::move(info)) {}
    ~CPmtilesStore() override { ::close(m_fd); }
    CPmtilesStore(const CPmtilesStore&) = delete;
    CPmtilesStore& operator=(const CPmtilesStore&) = delete;

    ETileRead Tile(int32_t nZoom, int64_t nX, int64_t nY, std::string& bytes) override {
        // Zooms past 26 and positions outside the level's grid are answered Missing before any id
        // is computed or any directory searched.
        if (nZoom > 26 || !IsInsideGrid(nZoom, nX, nY)) {
            return ETileRead::Missing;
        }
        const std::optional<CPmtilesEntry> entry = Entry(PmtilesTileId(nZoom, nX, nY));
        if (!entry) {
            return ETileRead::Missing;
        }
        // A run length of 0 only comes back here as a leaf entry that Entry could not follow, so
        // the tile's directory is unreadable rather than the tile absent.
        if (entry->nRunLength == 0) {
            return ETileRead::Unreadable;  // a leaf that cannot be read
        }
        // An entry of zero bytes holds no image and is read as Missing.
        if (entry->nLength == 0) {
            return ETileRead::Missing;
        }
        // Outside the lock: reads of tiles on several threads go on at once.
        std::string read = Read(m_header.nDataOffset + entry->nOffset, entry->nLength);
        // A short read, including the empty string Read gives on error, is Unreadable and leaves
        // bytes untouched.
        if (read.size() != entry->nLength) {
            return ETileRead::Unreadable;
        }
        bytes = std::move(read);
        return ETileRead::Found;
    }

    const CTileStoreInfo& Info() const override { return m_info; }
    const char* Kind() const override { return "PMTiles file"; }

private:
    // One pread at an absolute offset moves no shared file position, so calls on several threads
    // need no lock; the result is cut to what was read, empty when pread returns -1.
    std::string Read(uint64_t nOffset, uint64_t nLength) const {
        std::string bytes(nLength, '\0');
        const ssize_t nRead = ::pread(m_fd, bytes.data(), nLength, static_cast<off_t>(nOffset));
        bytes.resize(nRead > 0 ? static_cast<size_t>(nRead) : 0);
        return bytes;
    }

    // The entry of the tile's run; nullopt when no directory holds it; a leaf entry (run length
    // 0) when a leaf on the way cannot be read.
    std::optional<CPmtilesEntry> Entry(uint64_t nId) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::vector<CPmtilesEntry>* pDirectory = &m_root;
        // Each pass searches one directory: a missing id or a tile entry ends the search, and a
        // leaf entry (run length 0) descends one level. After kMaxDepth leaf hops without a tile
        // entry the id counts as Missing.
        for (int nDepth = 0; nDepth < kMaxDepth; ++nDepth) {
            const std::optional<CPmtilesEntry> entry = FindPmtilesEntry(*pDirectory, nId);
            if (!entry || entry->nRunLength > 0) {
                return entry;
            }
            pDirectory = Leaf(*entry);
            if (pDirectory == nullptr) {
                return entry;
            }
        }
        return std::nullopt;
    }

    // The leaf directory an entry points at, read once and kept; nullptr when unreadable.
    const std::vector<CPmtilesEntry>* Leaf(const CPmtilesEntry& entry) {
        // Leaves are cached by their offset in the leaves section, so later tiles under the same
        // leaf reuse the decoded vector; std::map keeps the returned pointer valid while other
        // leaves are inserted.
        const auto found = m_leaves.find(entry.nOffset);
        if (found != m_leaves.end()) {
            return &found->second;
        }
        // A damaged length must not make us set aside gigabytes to read it.
        if (entry.nLength > kPmtilesMaxInflatedBytes) {
            return nullptr;
        }
        // A leaf that fails to decode is not cached, so a later tile below it tries the read
        // again.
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
    const CTileStoreInfo m_info;
    std::mutex m_mutex;                                       // guards m_leaves
    std::map<uint64_t, std::vector<CPmtilesEntry>> m_leaves;  // by offset in the leaves
};

// The value under key when it is a JSON string; empty when the key is missing or holds another
// type.
std::string TextField(const nlohmann::json& metadata, const char* key) {
    const auto found = metadata.find(key);
    return found != metadata.end() && found->is_string() ? found->get<std::string>()
                                                         : std::string();
}

// The header's zooms, edges and tile type, and the words of the metadata.
CTileStoreInfo InfoOf(int fd, const CPmtilesHeader& header) {
    CTileStoreInfo info;
    info.nMinZoom = header.nMinZoom;
    info.nMaxZoom = header.nMaxZoom;
    // Edges are taken only when the box has both width and height; otherwise info keeps its own
    // defaults. E.g. nMinLonE7 of -1800000000 becomes -180.0 degrees.
    if (header.nMinLonE7 < header.nMaxLonE7 && header.nMinLatE7 < header.nMaxLatE7) {
        info.dWest = header.nMinLonE7 / 1e7;
        info.dSouth = header.nMinLatE7 / 1e7;
        info.dEast = header.nMaxLonE7 / 1e7;
        info.dNorth = header.nMaxLatE7 / 1e7;
    }
    // Jpeg and Webp map to their extensions; every other tile type, an unknown one included, is
    // served as png.
    info.strFormat = header.eTileType == EPmtilesTileType::Jpeg   ? "jpg"
                     : header.eTileType == EPmtilesTileType::Webp ? "webp"
                                                                  : "png";
    // No metadata, or more than kPmtilesMaxInflatedBytes, leaves name, description and attribution
    // empty. So does a short read, a failed decompression or text that is not a JSON object.
    if (header.nMetadataLength == 0 || header.nMetadataLength > kPmtilesMaxInflatedBytes) {
        return info;
    }
    std::string bytes(header.nMetadataLength, '\0');
    if (::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(header.nMetadataOffset)) !=
        static_cast<ssize_t>(bytes.size())) {
        return info;
    }
    const std::optional<std::string> text =
        DecompressPmtilesPart(bytes, header.eInternalCompression);
    // Parsing with exceptions off gives a discarded value for bad JSON, which is not an object and
    // so is passed over.
    const nlohmann::json metadata =
        text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    if (metadata.is_object()) {
        info.strName = TextField(metadata, "name");
        info.strDescription = TextField(metadata, "description");
        info.strAttribution = TextField(metadata, "attribution");
    }
    return info;
}

// The file holds every section its header places.
bool Whole(int fd, const CPmtilesHeader& header) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return false;
    }
    const uint64_t nSize = static_cast<uint64_t>(info.st_size);
    const std::pair<uint64_t, uint64_t> sections[] = {
        {header.nRootOffset, header.nRootLength},
        {header.nMetadataOffset, header.nMetadataLength},
        {header.nLeavesOffset, header.nLeavesLength},
        {header.nDataOffset, header.nDataLength}};
    // The length is compared with the room left after the offset instead of adding the two, so
    // large values cannot wrap around: in a 1000-byte file, offset 900 with length 200 fails
    // because 200 > 100.
    return std::all_of(std::begin(sections), std::end(sections), [nSize](const auto& section) {
        return section.first <= nSize && section.second <= nSize - section.first;
    });
}

}  // namespace

CResult<std::unique_ptr<ITileStore>> OpenPmtilesStore(const std::filesystem::path& path) {
    using CStoreResult = CResult<std::unique_ptr<ITileStore>>;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return CStoreResult::Failure("Cannot open " + Utf8OfPath(path));
    }
    // The root directory must lie within these first bytes. A shorter file gives a shorter string,
    // which the header decoder then judges.
    std::string start(kPmtilesRootLimit, '\0');
    const ssize_t nRead = ::pread(fd, start.data(), start.size(), 0);
    start.resize(nRead > 0 ? static_cast<size_t>(nRead) : 0);
    const std::optional<CPmtilesHeader> header = DecodePmtilesHeader(start);
    // The root is decoded only when the header decodes and the root fits in what was read;
    // otherwise root stays empty and the open fails.
    const std::optional<std::vector<CPmtilesEntry>> root =
        header && header->nRootOffset + header->nRootLength <= start.size()
            ? DecodePmtilesDirectory(
                  std::string_view(start).substr(header->nRootOffset, header->nRootLength),
                  header->eInternalCompression)
            : std::nullopt;
    // Each failure path closes the descriptor itself; on success the store takes it over.
    if (!root) {
        ::close(fd);
        return CStoreResult::Failure("The file " + Utf8OfPath(path) +
                                     " is not a PMTiles file of version 3 with uncompressed or "
                                     "gzip-compressed directories");
    }
    if (!Whole(fd, *header)) {
        ::close(fd);
        return CStoreResult::Failure("The file " + Utf8OfPath(path) +
                                     " is shorter than its PMTiles header says: cut short or "
                                     "still being written");
    }
    // The metadata is read here, once, before the store starts serving tiles.
    return std::unique_ptr<ITileStore>(
        std::make_unique<CPmtilesStore>(fd, *header, *root, InfoOf(fd, *header)));
}
