// The pieces of a PMTiles version 3 file that its writer and its reader share: tile ids along the
// Hilbert curve, varints, the 127-byte header and the directories (entries of tile id, run
// length, offset and length, stored uncompressed). Pure functions of values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kPmtilesHeaderBytes = 127;
// The header and the root directory must lie in the first 16 KiB of a file.
inline constexpr size_t kPmtilesRootLimit = 16384;

// The tile id of a tile: every tile of the zooms above first, then its place on the zoom's
// Hilbert curve.
uint64_t PmtilesTileId(int32_t nZoom, int64_t nX, int64_t nY);

enum class EPmtilesTileType : uint8_t { Unknown = 0, Mvt = 1, Png = 2, Jpeg = 3, Webp = 4 };

struct CPmtilesHeader {
    uint64_t nRootOffset = 0;
    uint64_t nRootLength = 0;
    uint64_t nMetadataOffset = 0;
    uint64_t nMetadataLength = 0;
    uint64_t nLeavesOffset = 0;
    uint64_t nLeavesLength = 0;
    uint64_t nDataOffset = 0;
    uint64_t nDataLength = 0;
    uint64_t nAddressedTiles = 0;
    uint64_t nEntries = 0;
    uint64_t nContents = 0;
    bool bClustered = true;
    EPmtilesTileType eTileType = EPmtilesTileType::Unknown;
    uint8_t nMinZoom = 0;
    uint8_t nMaxZoom = 0;
    // Degrees times ten million, as the header keeps them.
    int32_t nMinLonE7 = 0;
    int32_t nMinLatE7 = 0;
    int32_t nMaxLonE7 = 0;
    int32_t nMaxLatE7 = 0;
    uint8_t nCenterZoom = 0;
    int32_t nCenterLonE7 = 0;
    int32_t nCenterLatE7 = 0;
};

std::string EncodePmtilesHeader(const CPmtilesHeader& header);

// nullopt when the bytes do not start a version 3 file whose compressions are none.
std::optional<CPmtilesHeader> DecodePmtilesHeader(std::string_view bytes);

// One directory entry: a run of nRunLength tiles from nTileId sharing one content, or, with a
// run length of 0, a leaf directory at nOffset in the leaves section.
struct CPmtilesEntry {
    uint64_t nTileId = 0;
    uint64_t nOffset = 0;
    uint32_t nLength = 0;
    uint32_t nRunLength = 0;

    friend bool operator==(const CPmtilesEntry&, const CPmtilesEntry&) = default;
};

// Entries in ascending tile id order.
std::string EncodePmtilesDirectory(const std::vector<CPmtilesEntry>& entries);

// nullopt for bytes that do not read as a directory.
std::optional<std::vector<CPmtilesEntry>> DecodePmtilesDirectory(std::string_view bytes);

// The entry of a directory that holds the tile id (a run covering it, or the leaf whose range it
// falls in); nullopt when none does.
std::optional<CPmtilesEntry> FindPmtilesEntry(const std::vector<CPmtilesEntry>& entries,
                                              uint64_t nTileId);

// The zoom, column and row of a tile id: PmtilesTileId's inverse. nullopt past zoom 26.
struct CPmtilesTile {
    int32_t nZoom = 0;
    int64_t nX = 0;
    int64_t nY = 0;
};
std::optional<CPmtilesTile> PmtilesTileOfId(uint64_t nTileId);
