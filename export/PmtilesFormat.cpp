/*
 * Encodes and decodes the parts of a PMTiles file: varints and little-endian integers, the header
 * at fixed byte offsets, and directories stored column by column, optionally gzip-wrapped. A
 * writer builds its directories with BuildPmtilesDirectories, which moves entries into leaves
 * until the root fits its room, and encodes the header. A reader decodes the header, then the
 * directories, and finds the entry for a tile id with FindPmtilesEntry. Tile coordinates and ids
 * are converted both ways along each zoom's Hilbert curve.
 */
#include "export/PmtilesFormat.h"

#include <algorithm>
#include <utility>

#include "engine/geometry/TileNumbering.h"
#include "export/Gzip.h"
#include "export/PackFileKind.h"

namespace {

// Written at byte 7 of the header and required there on decode.
constexpr uint8_t kVersion = 3;
constexpr size_t kFirstLeafEntries = 4096;

// Seven bits per byte, lowest first, with the high bit set on every byte but the last. For
// example, 300 becomes 0xAC 0x02.
void PutVarint(std::string& out, uint64_t nValue) {
    while (nValue >= 0x80) {
        out.push_back(static_cast<char>((nValue & 0x7f) | 0x80));
        nValue >>= 7;
    }
    out.push_back(static_cast<char>(nValue));
}

// Reads one varint at *pPos; false at the end of the bytes or past 64 bits.
bool GetVarint(std::string_view bytes, size_t* pPos, uint64_t* pValue) {
    // On failure *pPos is left past the bytes read, so callers give up on the whole decode. At
    // most ten bytes are read, with shifts from 0 to 63.
    uint64_t nValue = 0;
    for (int nShift = 0; nShift < 64 && *pPos < bytes.size(); nShift += 7) {
        const auto byte = static_cast<uint8_t>(bytes[(*pPos)++]);
        nValue |= static_cast<uint64_t>(byte & 0x7f) << nShift;
        if ((byte & 0x80) == 0) {
            *pValue = nValue;
            return true;
        }
    }
    return false;
}

template <typename T>
void PutLittle(std::string& out, T value) {
    // A negative int32 is sign-extended here, and only its low sizeof(T) bytes are written, which
    // is its two's-complement form.
    auto nBits = static_cast<uint64_t>(value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<char>(nBits & 0xff));
        nBits >>= 8;
    }
}

template <typename T>
T GetLittle(std::string_view bytes, size_t nPos) {
    uint64_t nBits = 0;
    // Reads from the last byte down, so the first byte ends up lowest. The caller must make sure
    // nPos + sizeof(T) bytes exist.
    for (size_t i = sizeof(T); i-- > 0;) {
        nBits = (nBits << 8) | static_cast<uint8_t>(bytes[nPos + i]);
    }
    return static_cast<T>(nBits);
}

}  // namespace

uint64_t PmtilesTileId(int32_t nZoom, int64_t nX, int64_t nY) {
    // (4^z - 1) / 3 tiles in the zooms above.
    const uint64_t nBefore = ((uint64_t{1} << (2 * nZoom)) - 1) / 3;
    // The zooms before zoom 2 hold 1 + 4 = 5 tiles, so the tiles of zoom 2 start at id 5.
    const int64_t nSide = TilesPerSideAtZoom(nZoom);
    uint64_t nDistance = 0;
    // Each step reads one bit of x and one of y, from the highest down, and adds that quadrant's
    // place times s squared. For example, with a side of 2 only s = 1 runs: tile (1,0) gives rx 1
    // and ry 0, so a distance of 3 and, at zoom 1, id 1 + 3 = 4.
    for (int64_t s = nSide / 2; s > 0; s /= 2) {
        const int64_t rx = (nX & s) > 0 ? 1 : 0;
        const int64_t ry = (nY & s) > 0 ? 1 : 0;
        nDistance += static_cast<uint64_t>(s) * static_cast<uint64_t>(s) *
                     static_cast<uint64_t>((3 * rx) ^ ry);
        // The lower quadrants turn the curve, so x and y are mirrored and swapped before the next
        // bit is read.
        if (ry == 0) {
            if (rx == 1) {
                nX = nSide - 1 - nX;
                nY = nSide - 1 - nY;
            }
            std::swap(nX, nY);
        }
    }
    return nBefore + nDistance;
}

// Layout: magic, version at byte 7, eleven 8-byte fields from byte 8 to byte 95, flags and zooms
// at bytes 96 to 101, the bounds at bytes 102 to 117, the center zoom at byte 118 and the center
// at bytes 119 to 126, for 127 bytes in all. DecodePmtilesHeader reads these same offsets.
std::string EncodePmtilesHeader(const CPmtilesHeader& h) {
    std::string out(kPmtilesMagic);
    out.push_back(static_cast<char>(kVersion));
    for (const uint64_t nValue :
         {h.nRootOffset, h.nRootLength, h.nMetadataOffset, h.nMetadataLength, h.nLeavesOffset,
          h.nLeavesLength, h.nDataOffset, h.nDataLength, h.nAddressedTiles, h.nEntries,
          h.nContents}) {
        PutLittle(out, nValue);
    }
    out.push_back(static_cast<char>(h.bClustered ? 1 : 0));
    out.push_back(static_cast<char>(h.eInternalCompression));  // the directories, the metadata
    out.push_back(static_cast<char>(h.eTileCompression));
    out.push_back(static_cast<char>(h.eTileType));
    out.push_back(static_cast<char>(h.nMinZoom));
    out.push_back(static_cast<char>(h.nMaxZoom));
    for (const int32_t nValue : {h.nMinLonE7, h.nMinLatE7, h.nMaxLonE7, h.nMaxLatE7}) {
        PutLittle(out, nValue);
    }
    out.push_back(static_cast<char>(h.nCenterZoom));
    PutLittle(out, h.nCenterLonE7);
    PutLittle(out, h.nCenterLatE7);
    return out;
}

std::optional<CPmtilesHeader> DecodePmtilesHeader(std::string_view bytes) {
    // Once 127 bytes are present, every fixed offset read below, up to byte 126, lies inside the
    // bytes.
    if (bytes.size() < kPmtilesHeaderBytes ||
        bytes.substr(0, kPmtilesMagic.size()) != kPmtilesMagic ||
        static_cast<uint8_t>(bytes[7]) != kVersion) {
        return std::nullopt;
    }
    CPmtilesHeader h;
    h.eInternalCompression = static_cast<EPmtilesCompression>(bytes[97]);
    h.eTileCompression = static_cast<EPmtilesCompression>(bytes[98]);
    // Tiles compressed with gzip, brotli or zstd are refused, as are directories compressed with
    // brotli, zstd or an unknown compression.
    if ((h.eInternalCompression != EPmtilesCompression::None &&
         h.eInternalCompression != EPmtilesCompression::Gzip) ||
        (h.eTileCompression != EPmtilesCompression::None &&
         h.eTileCompression != EPmtilesCompression::Unknown)) {
        return std::nullopt;
    }
    // Same order as the encoder writes them.
    uint64_t* const fields[] = {&h.nRootOffset,     &h.nRootLength,   &h.nMetadataOffset,
                                &h.nMetadataLength, &h.nLeavesOffset, &h.nLeavesLength,
                                &h.nDataOffset,     &h.nDataLength,   &h.nAddressedTiles,
                                &h.nEntries,        &h.nContents};
    size_t nPos = 8;
    for (uint64_t* pField : fields) {
        *pField = GetLittle<uint64_t>(bytes, nPos);
        nPos += 8;
    }
    h.bClustered = bytes[96] != 0;
    h.eTileType = static_cast<EPmtilesTileType>(bytes[99]);
    h.nMinZoom = static_cast<uint8_t>(bytes[100]);
    h.nMaxZoom = static_cast<uint8_t>(bytes[101]);
    h.nMinLonE7 = GetLittle<int32_t>(bytes, 102);
    h.nMinLatE7 = GetLittle<int32_t>(bytes, 106);
    h.nMaxLonE7 = GetLittle<int32_t>(bytes, 110);
    h.nMaxLatE7 = GetLittle<int32_t>(bytes, 114);
    h.nCenterZoom = static_cast<uint8_t>(bytes[118]);
    h.nCenterLonE7 = GetLittle<int32_t>(bytes, 119);
    h.nCenterLatE7 = GetLittle<int32_t>(bytes, 123);
    return h;
}

std::string CompressPmtilesPart(std::string_view bytes, EPmtilesCompression eCompression) {
    // Any compression other than Gzip leaves the bytes as they are.
    return eCompression == EPmtilesCompression::Gzip ? GzipBytes(bytes) : std::string(bytes);
}

std::optional<std::string> DecompressPmtilesPart(std::string_view bytes,
                                                 EPmtilesCompression eCompression) {
    switch (eCompression) {
        case EPmtilesCompression::None:
            return std::string(bytes);
        case EPmtilesCompression::Gzip:
            return GunzipBytes(bytes, kPmtilesMaxInflatedBytes);
        case EPmtilesCompression::Unknown:
        case EPmtilesCompression::Brotli:
        case EPmtilesCompression::Zstd:
            break;
    }
    return std::nullopt;
}

// The count, then each column in turn: tile ids as differences from the one before, run
// lengths, lengths, and offsets as 0 where an entry follows the one before directly, else the
// offset plus one.
std::string EncodePmtilesDirectory(const std::vector<CPmtilesEntry>& entries) {
    // Ids are stored as differences, so entries must be in ascending order: ids 5, 6 and 9 are
    // written as 5, 1 and 3.
    std::string out;
    PutVarint(out, entries.size());
    uint64_t nLastId = 0;
    for (const CPmtilesEntry& e : entries) {
        PutVarint(out, e.nTileId - nLastId);
        nLastId = e.nTileId;
    }
    for (const CPmtilesEntry& e : entries) {
        PutVarint(out, e.nRunLength);
    }
    for (const CPmtilesEntry& e : entries) {
        PutVarint(out, e.nLength);
    }
    // Offset 0 with length 10, then offset 10: the first is written as 1 and the second as 0.
    for (size_t i = 0; i < entries.size(); ++i) {
        const bool bFollows =
            i > 0 && entries[i].nOffset == entries[i - 1].nOffset + entries[i - 1].nLength;
        PutVarint(out, bFollows ? 0 : entries[i].nOffset + 1);
    }
    return out;
}

std::optional<std::vector<CPmtilesEntry>> DecodePmtilesDirectory(std::string_view bytes) {
    size_t nPos = 0;
    uint64_t nCount = 0;
    // Every entry takes at least four bytes, which bounds what a damaged count can ask for.
    if (!GetVarint(bytes, &nPos, &nCount) || nCount > bytes.size()) {
        return std::nullopt;
    }
    // Sized by the count, which the check above keeps at no more than the number of bytes.
    std::vector<CPmtilesEntry> entries(nCount);
    uint64_t nValue = 0;
    uint64_t nLastId = 0;
    for (CPmtilesEntry& e : entries) {
        if (!GetVarint(bytes, &nPos, &nValue)) {
            return std::nullopt;
        }
        nLastId += nValue;
        e.nTileId = nLastId;
    }
    for (CPmtilesEntry& e : entries) {
        if (!GetVarint(bytes, &nPos, &nValue)) {
            return std::nullopt;
        }
        e.nRunLength = static_cast<uint32_t>(nValue);
    }
    for (CPmtilesEntry& e : entries) {
        if (!GetVarint(bytes, &nPos, &nValue)) {
            return std::nullopt;
        }
        e.nLength = static_cast<uint32_t>(nValue);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        // A 0 means "right after the previous entry", which the first entry does not have.
        if (!GetVarint(bytes, &nPos, &nValue) || (nValue == 0 && i == 0)) {
            return std::nullopt;
        }
        entries[i].nOffset =
            nValue == 0 ? entries[i - 1].nOffset + entries[i - 1].nLength : nValue - 1;
    }
    return entries;
}

std::optional<std::vector<CPmtilesEntry>> DecodePmtilesDirectory(std::string_view bytes,
                                                                 EPmtilesCompression eCompression) {
    const std::optional<std::string> plain = DecompressPmtilesPart(bytes, eCompression);
    return plain ? DecodePmtilesDirectory(*plain) : std::nullopt;
}

// Encodes every entry into the root first. While the root is larger than nRootRoom, the entries
// are cut into leaves of nPerLeaf each, with the size doubling on each pass. For example, 10000
// entries at 4096 per leaf give three leaves of 4096, 4096 and 1808 entries, and a root of three
// entries.
CPmtilesDirectories BuildPmtilesDirectories(const std::vector<CPmtilesEntry>& entries,
                                            size_t nRootRoom, EPmtilesCompression eCompression) {
    CPmtilesDirectories dirs{CompressPmtilesPart(EncodePmtilesDirectory(entries), eCompression),
                             {}};
    // Ends at the latest with one leaf, whose root entry fits any room.
    for (size_t nPerLeaf = kFirstLeafEntries; dirs.root.size() > nRootRoom; nPerLeaf *= 2) {
        std::vector<CPmtilesEntry> roots;
        dirs.leaves.clear();
        for (size_t i = 0; i < entries.size(); i += nPerLeaf) {
            const std::vector<CPmtilesEntry> leaf(
                entries.begin() + static_cast<ptrdiff_t>(i),
                entries.begin() + static_cast<ptrdiff_t>(std::min(i + nPerLeaf, entries.size())));
            const std::string bytes =
                CompressPmtilesPart(EncodePmtilesDirectory(leaf), eCompression);
            // A root entry points to its leaf: the leaf's first id, its offset within the leaves
            // bytes so far, its stored length, and a run length of 0, which marks it as a leaf.
            roots.push_back(
                {leaf.front().nTileId, dirs.leaves.size(), static_cast<uint32_t>(bytes.size()), 0});
            dirs.leaves += bytes;
        }
        dirs.root = CompressPmtilesPart(EncodePmtilesDirectory(roots), eCompression);
    }
    return dirs;
}

std::optional<CPmtilesEntry> FindPmtilesEntry(const std::vector<CPmtilesEntry>& entries,
                                              uint64_t nTileId) {
    // upper_bound finds the first entry past the id, so the entry just before it is the last one
    // starting at or before the id; entries must be in ascending order.
    const auto after =
        std::upper_bound(entries.begin(), entries.end(), nTileId,
                         [](uint64_t nId, const CPmtilesEntry& e) { return nId < e.nTileId; });
    if (after == entries.begin()) {
        return std::nullopt;
    }
    const CPmtilesEntry& e = *std::prev(after);
    // A leaf covers everything up to the next entry, so it matches without a range check. A run at
    // id 10 of length 3 matches 10 to 12, but not 13.
    if (e.nRunLength == 0 || nTileId - e.nTileId < e.nRunLength) {
        return e;
    }
    return std::nullopt;
}

std::optional<CPmtilesTile> PmtilesTileOfId(uint64_t nTileId) {
    constexpr int32_t kMaxZoom = 26;
    // Walks the zooms until the id falls within one: id 4 passes zoom 0 (ids below 1) and lands at
    // zoom 1, whose ids run from 1 to 4.
    for (int32_t nZoom = 0; nZoom <= kMaxZoom; ++nZoom) {
        const uint64_t nBefore = ((uint64_t{1} << (2 * nZoom)) - 1) / 3;
        const uint64_t nOnZoom = uint64_t{1} << (2 * nZoom);
        if (nTileId >= nBefore + nOnZoom) {
            continue;
        }
        // The Hilbert curve walked back from its distance, quadrant by quadrant.
        uint64_t nDistance = nTileId - nBefore;
        int64_t nX = 0;
        int64_t nY = 0;
        // Reads two bits of the distance per step, lowest first, growing the square from side 1.
        // For example, a distance of 3 gives rx 1 and ry 0, the mirror and swap leave (0,0), and
        // the offset gives (1,0), the inverse of PmtilesTileId.
        for (int64_t s = 1; s < TilesPerSideAtZoom(nZoom); s *= 2) {
            const int64_t rx = static_cast<int64_t>((nDistance / 2) & 1);
            const int64_t ry = static_cast<int64_t>((nDistance ^ static_cast<uint64_t>(rx)) & 1);
            if (ry == 0) {
                if (rx == 1) {
                    nX = s - 1 - nX;
                    nY = s - 1 - nY;
                }
                std::swap(nX, nY);
            }
            nX += s * rx;
            nY += s * ry;
            nDistance /= 4;
        }
        return CPmtilesTile{nZoom, nX, nY};
    }
    return std::nullopt;
}
