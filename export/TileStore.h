// A store of saved tiles that serve reads from: a save folder, an MBTiles file (either layout), a
// GeoPackage or a PMTiles file, behind one interface. A store only reads; it may be called from
// many threads at once and serialises its own file access.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/Result.h"

// What a read of one tile found.
enum class ETileRead {
    Found,       // the bytes are the tile's
    Missing,     // the store does not hold it (outside the grid, never saved, of no bytes)
    Unreadable,  // the store itself can no longer be read as it was opened (cut short, gone)
};

// What a store says of itself for a client that discovers it: zooms, edges, image format and
// the words its maker left. Unknown words are empty.
struct CTileStoreInfo {
    int32_t nMinZoom = 0;
    int32_t nMaxZoom = 0;
    // Degrees: west, south, east, north.
    double dWest = -180.0;
    double dSouth = -85.0511287798066;
    double dEast = 180.0;
    double dNorth = 85.0511287798066;
    std::string strFormat = "png";  // png, jpg or webp
    std::string strName;
    std::string strDescription;
    std::string strAttribution;
};

class ITileStore {
public:
    virtual ~ITileStore() = default;

    // The bytes of tile x, y (rows from the north) at zoom z into bytes when Found.
    virtual ETileRead Tile(int32_t nZoom, int64_t nX, int64_t nY, std::string& bytes) = 0;

    // Read once when the store is opened; the same for its life.
    virtual const CTileStoreInfo& Info() const = 0;

    // What the store is, for messages: "save folder", "MBTiles file", ...
    virtual const char* Kind() const = 0;
};

// Opens the folder or file, telling the kind by its contents; fails with a message naming the
// path when it is none of them.
CResult<std::unique_ptr<ITileStore>> OpenTileStore(const std::filesystem::path& path);
