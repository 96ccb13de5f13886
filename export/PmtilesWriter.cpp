/*
 * Collects tiles for a PMTiles file and writes the whole file at Finish. Create opens a scratch
 * file next to the target. Add appends each distinct image to it once, finding repeats by a
 * content hash confirmed by comparing bytes, and records every tile as a (tile id, content)
 * placement. Finish sorts the placements by tile id, gives each content its data offset at its
 * first tile, merges runs and builds the compressed metadata and directories. It chains the
 * section offsets in the header, writes header, root, metadata and leaves, and then copies the
 * contents from scratch. The destructor closes both files and deletes the scratch file.
 */
#include "export/PmtilesWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "net/ContentHash.h"
#include "export/PmtilesFormat.h"
#include "export/TileBounds.h"
#include "platform/Utf8.h"

namespace {

// Degrees to the header's units of 1e-7 degree, rounded to nearest: 12.3456789 gives 123456789.
int32_t E7(double dDegrees) {
    return static_cast<int32_t>(std::lround(dDegrees * 1e7));
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<uint8_t>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The keys a tile reader looks for, and a description and attribution when the pack was given
// them.
std::string MetadataJson(const CTilesetInfo& info) {
    const CGeoRect& b = info.bounds;
    // Integer midpoint of the zooms: 3 and 8 give 5. The header's center zoom uses the same
    // formula.
    const int32_t nCenterZoom = (info.nMinZoom + info.nMaxZoom) / 2;
    std::string described;
    if (!info.strDescription.empty()) {
        described += ",\"description\":" + JsonString(info.strDescription);
    }
    if (!info.strAttribution.empty()) {
        described += ",\"attribution\":" + JsonString(info.strAttribution);
    }
    // tilesize is written only for a positive size, just as description and attribution are
    // written only when not empty.
    if (info.nTileSize > 0) {
        described += ",\"tilesize\":" + std::to_string(info.nTileSize);
    }
    return "{\"name\":" + JsonString(info.strName) + described +
           ",\"format\":" + JsonString(info.strFormat) + ",\"type\":\"baselayer\",\"bounds\":[" +
           DegreesText(b.dWest) + "," + DegreesText(b.dSouth) + "," + DegreesText(b.dEast) + "," +
           DegreesText(b.dNorth) + "],\"center\":[" + DegreesText((b.dWest + b.dEast) / 2) + "," +
           DegreesText((b.dSouth + b.dNorth) / 2) + "," + std::to_string(nCenterZoom) +
           "],\"minzoom\":" + std::to_string(info.nMinZoom) +
           ",\"maxzoom\":" + std::to_string(info.nMaxZoom) + "}";
}

// Any other format string is Unknown in the header.
EPmtilesTileType TileTypeOf(const std::string& format) {
    if (format == "png") {
        return EPmtilesTileType::Png;
    }
    if (format == "jpg") {
        return EPmtilesTileType::Jpeg;
    }
    return format == "webp" ? EPmtilesTileType::Webp : EPmtilesTileType::Unknown;
}

// One distinct image: where its bytes sit in the scratch file, their length, and its offset in the
// data section. UINT64_MAX marks a content that Entries has not yet placed.
struct CContent {
    uint64_t nScratchOffset = 0;
    uint32_t nLength = 0;
    uint64_t nOffset = UINT64_MAX;  // in the data section, once placed
};

// One tile as added: its PMTiles id and the index of its content in m_contents.
struct CPlaced {
    uint64_t nTileId = 0;
    uint32_t nContent = 0;
};

class CPmtilesWriter final : public ITileWriter {
public:
    explicit CPmtilesWriter(EPmtilesCompression eInternal) : m_eInternal(eInternal) {}
    CPmtilesWriter(const CPmtilesWriter&) = delete;
    CPmtilesWriter& operator=(const CPmtilesWriter&) = delete;
    // Runs after a finished and an abandoned write alike, so the scratch file goes with the
    // writer; the error_code form keeps the removal from throwing.
    ~CPmtilesWriter() override {
        CloseFiles();
        std::error_code ec;
        std::filesystem::remove(m_scratchPath, ec);
    }

    CStatus Create(const std::filesystem::path& path) override {
        m_path = path;
        m_scratchPath = path;
        m_scratchPath += ".tiles";
        // w+b truncates any old scratch file and allows reading back, which ScratchHolds and
        // CopyData need.
        m_pScratch = std::fopen(m_scratchPath.c_str(), "w+b");
        return m_pScratch ? CStatus(COk{}) : Failure("cannot create", m_scratchPath);
    }

    CStatus Add(const CZxy& tile, const std::string& bytes) override {
        // Equal hashes only mark candidates: the bytes are compared with the stored copy, so a
        // hash collision gets a content of its own.
        const uint64_t nHash = ContentHash(bytes);
        std::vector<uint32_t>& same = m_byHash[nHash];
        for (const uint32_t nContent : same) {
            if (m_contents[nContent].nLength == bytes.size() && ScratchHolds(nContent, bytes)) {
                m_placed.push_back({PmtilesTileId(tile.nZoom, tile.nX, tile.nY), nContent});
                // A repeat costs a placement only, and its size counts toward BytesSaved.
                m_nBytesSaved += static_cast<int64_t>(bytes.size());
                return COk{};
            }
        }
        // ScratchHolds leaves the file position wherever it read, so the append seeks to the end
        // first.
        if (fseeko(m_pScratch, 0, SEEK_END) != 0 ||
            std::fwrite(bytes.data(), 1, bytes.size(), m_pScratch) != bytes.size()) {
            return Failure("cannot write", m_scratchPath);
        }
        // The new content's index is the size of m_contents before the push; the hash bucket, the
        // content and the placement all use it.
        same.push_back(static_cast<uint32_t>(m_contents.size()));
        m_contents.push_back({m_nScratchSize, static_cast<uint32_t>(bytes.size())});
        m_nScratchSize += bytes.size();
        m_placed.push_back({PmtilesTileId(tile.nZoom, tile.nX, tile.nY), same.back()});
        return COk{};
    }

    CStatus Finish(const CTilesetInfo& info) override {
        // Directory entries must go in tile id order, and Entries places data in the order it
        // meets contents, which clusters the data by tile id.
        std::sort(m_placed.begin(), m_placed.end(),
                  [](const CPlaced& a, const CPlaced& b) { return a.nTileId < b.nTileId; });
        std::vector<uint32_t> order;  // contents in the order the data section holds them
        const std::vector<CPmtilesEntry> entries = Entries(&order);
        const std::string metadata = CompressPmtilesPart(MetadataJson(info), m_eInternal);
        // The root gets what is left of the first kPmtilesRootLimit bytes after the header, so one
        // read of that size from the start holds both. Entries that do not fit go to leaf
        // directories.
        const CPmtilesDirectories dirs =
            BuildPmtilesDirectories(entries, kPmtilesRootLimit - kPmtilesHeaderBytes, m_eInternal);
        CPmtilesHeader h = Header(info, entries.size(), order.size());
        // Sections follow each other with no gaps, in the order the loop below writes them. With a
        // root of 500 bytes and metadata of 300, metadata starts at kPmtilesHeaderBytes + 500 and
        // leaves at kPmtilesHeaderBytes + 800. The data length is the scratch size, since CopyData
        // copies each distinct content once.
        h.nRootOffset = kPmtilesHeaderBytes;
        h.nRootLength = dirs.root.size();
        h.nMetadataOffset = h.nRootOffset + h.nRootLength;
        h.nMetadataLength = metadata.size();
        h.nLeavesOffset = h.nMetadataOffset + h.nMetadataLength;
        h.nLeavesLength = dirs.leaves.size();
        h.nDataOffset = h.nLeavesOffset + h.nLeavesLength;
        h.nDataLength = m_nScratchSize;
        // The target is created only now, so tiles that fail in Add leave nothing at path. If the
        // open fails, m_pOut stays null for CloseFiles.
        m_pOut = std::fopen(m_path.c_str(), "wb");
        if (!m_pOut) {
            return Failure("cannot create", m_path);
        }
        const std::string header = EncodePmtilesHeader(h);
        for (const std::string* pPart : {&header, &dirs.root, &metadata, &dirs.leaves}) {
            if (std::fwrite(pPart->data(), 1, pPart->size(), m_pOut) != pPart->size()) {
                return Failure("cannot write", m_path);
            }
        }
        const CStatus copied = CopyData(order);
        if (!copied) {
            return copied;
        }
        // fclose flushes buffered data, so its failure is a write failure too; m_pOut is cleared
        // so the destructor does not close it again.
        const bool bClosed = std::fclose(m_pOut) == 0;
        m_pOut = nullptr;
        return bClosed ? CStatus(COk{}) : Failure("cannot write", m_path);
    }

    int64_t DistinctImages() const override { return static_cast<int64_t>(m_contents.size()); }
    int64_t BytesSaved() const override { return m_nBytesSaved; }

private:
    // "cannot write <path>: <the system's reason>", errno read first.
    static CStatus Failure(const char* what, const std::filesystem::path& path) {
        const std::string reason = std::strerror(errno);
        return CStatus::Failure(std::string(what) + " " + Utf8OfPath(path) + ": " + reason);
    }

    void CloseFiles() {
        // Closes whichever file is open and nulls its pointer, so a second call does nothing.
        for (std::FILE** ppFile : {&m_pScratch, &m_pOut}) {
            if (*ppFile) {
                std::fclose(*ppFile);
                *ppFile = nullptr;
            }
        }
    }

    // Reads the stored copy of one content and compares it byte for byte. A seek or read failure
    // answers false, which makes the bytes a new content.
    bool ScratchHolds(uint32_t nContent, const std::string& bytes) {
        std::string stored(bytes.size(), '\0');
        return fseeko(m_pScratch, static_cast<off_t>(m_contents[nContent].nScratchOffset),
                      SEEK_SET) == 0 &&
               std::fread(stored.data(), 1, stored.size(), m_pScratch) == stored.size() &&
               stored == bytes;
    }

    // The entries in tile id order, each content placed where its first tile asks for it, and
    // consecutive tiles of one content merged into a run.
    std::vector<CPmtilesEntry> Entries(std::vector<uint32_t>* pOrder) {
        // Example: tiles 10, 11 and 12 of content A and tile 13 of B give A at offset 0 with run
        // 3, then B right after A. If tile 20 is A again, it gets its own entry pointing at offset
        // 0, with no new data.
        std::vector<CPmtilesEntry> entries;
        uint64_t nNextOffset = 0;
        for (const CPlaced& p : m_placed) {
            CContent& content = m_contents[p.nContent];
            if (content.nOffset == UINT64_MAX) {
                content.nOffset = nNextOffset;
                nNextOffset += content.nLength;
                pOrder->push_back(p.nContent);
            }
            if (!entries.empty() && entries.back().nOffset == content.nOffset &&
                entries.back().nTileId + entries.back().nRunLength == p.nTileId) {
                ++entries.back().nRunLength;
            } else {
                entries.push_back({p.nTileId, content.nOffset, content.nLength, 1});
            }
        }
        return entries;
    }

    CPmtilesHeader Header(const CTilesetInfo& info, size_t nEntries, size_t nContents) const {
        CPmtilesHeader h;
        // Addressed tiles count every placement, repeats included; contents count the distinct
        // images given a data offset.
        h.nAddressedTiles = m_placed.size();
        h.nEntries = nEntries;
        h.nContents = nContents;
        // Clustered holds because Entries lays out the data in tile id order of first use.
        h.bClustered = true;
        h.eInternalCompression = m_eInternal;
        // Tile bytes are stored as given, whatever the internal compression is.
        h.eTileCompression = EPmtilesCompression::None;
        h.eTileType = TileTypeOf(info.strFormat);
        h.nMinZoom = static_cast<uint8_t>(info.nMinZoom);
        h.nMaxZoom = static_cast<uint8_t>(info.nMaxZoom);
        const CGeoRect& b = info.bounds;
        h.nMinLonE7 = E7(b.dWest);
        h.nMinLatE7 = E7(b.dSouth);
        h.nMaxLonE7 = E7(b.dEast);
        h.nMaxLatE7 = E7(b.dNorth);
        h.nCenterZoom = static_cast<uint8_t>((info.nMinZoom + info.nMaxZoom) / 2);
        h.nCenterLonE7 = E7((b.dWest + b.dEast) / 2);
        h.nCenterLatE7 = E7((b.dSouth + b.dNorth) / 2);
        return h;
    }

    // Copies the distinct contents from scratch into the output in data-section order, reusing one
    // buffer resized for each content.
    CStatus CopyData(const std::vector<uint32_t>& order) {
        std::string bytes;
        for (const uint32_t nContent : order) {
            const CContent& content = m_contents[nContent];
            bytes.resize(content.nLength);
            if (fseeko(m_pScratch, static_cast<off_t>(content.nScratchOffset), SEEK_SET) != 0 ||
                std::fread(bytes.data(), 1, bytes.size(), m_pScratch) != bytes.size()) {
                return Failure("cannot read", m_scratchPath);
            }
            if (std::fwrite(bytes.data(), 1, bytes.size(), m_pOut) != bytes.size()) {
                return Failure("cannot write", m_path);
            }
        }
        return COk{};
    }

    const EPmtilesCompression m_eInternal;  // of the directories and the metadata
    std::filesystem::path m_path;
    std::filesystem::path m_scratchPath;
    std::FILE* m_pScratch = nullptr;  // the distinct tiles' bytes in arrival order
    std::FILE* m_pOut = nullptr;
    uint64_t m_nScratchSize = 0;
    int64_t m_nBytesSaved = 0;
    std::vector<CContent> m_contents;
    std::unordered_map<uint64_t, std::vector<uint32_t>> m_byHash;  // into m_contents
    std::vector<CPlaced> m_placed;
};

}  // namespace

std::unique_ptr<ITileWriter> MakePmtilesWriter(EPmtilesCompression eInternal) {
    return std::make_unique<CPmtilesWriter>(eInternal);
}
