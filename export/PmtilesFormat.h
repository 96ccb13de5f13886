// The pieces of a PMTiles version 3 file that its writer and its reader share: tile ids along the
// Hilbert curve, varints, the 127-byte header and the directories (entries of tile id, run
// length, offset and length), stored as they are or gzip-compressed as the header says. Pure
// functions of values.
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

// How the directories and the metadata (the internal compression) or the tiles are stored.
// This program reads and writes None and Gzip; brotli and zstd, which the format names too, it
// neither reads nor writes.
enum class EPmtilesCompression : uint8_t { Unknown = 0, None = 1, Gzip = 2, Brotli = 3, Zstd = 4 };

// The most bytes a directory or the metadata may inflate to: far more than any real file needs
// (a leaf of a hundred thousand entries is under a megabyte), far less than a damaged length or
// a hostile gzip member could ask for.
inline constexpr size_t kPmtilesMaxInflatedBytes = size_t{64} << 20;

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
    EPmtilesCompression eInternalCompression = EPmtilesCompression::None;
    EPmtilesCompression eTileCompression = EPmtilesCompression::None;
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

// nullopt when the bytes do not start a version 3 file whose directories are stored as they are
// or gzip-compressed and whose tiles are stored as they are (a tile compression of none or, as
// some writers leave it for images, unknown).
std::optional<CPmtilesHeader> DecodePmtilesHeader(std::string_view bytes);

// A directory or the metadata as stored under the internal compression (None or Gzip), and back;
// nullopt for bytes that do not inflate within kPmtilesMaxInflatedBytes or another compression.
std::string CompressPmtilesPart(std::string_view bytes, EPmtilesCompression eCompression);
std::optional<std::string> DecompressPmtilesPart(std::string_view bytes,
                                                 EPmtilesCompression eCompression);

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

// A directory as stored, decompressed first.
std::optional<std::vector<CPmtilesEntry>> DecodePmtilesDirectory(std::string_view bytes,
                                                                 EPmtilesCompression eCompression);

// The directories of a file, as stored under the compression: a root, and leaves (empty when the
// root holds every entry). The root takes at most nRootRoom bytes where the entries allow it:
// leaves start at 4096 entries and double until the root of them fits.
struct CPmtilesDirectories {
    std::string root;
    std::string leaves;
};
CPmtilesDirectories BuildPmtilesDirectories(const std::vector<CPmtilesEntry>& entries,
                                            size_t nRootRoom, EPmtilesCompression eCompression);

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
