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

class ITileStore {
public:
    virtual ~ITileStore() = default;

    // The bytes of tile x, y (rows from the north) at zoom z; nullopt when the store does not
    // hold it (outside the grid, never saved, or of no bytes).
    virtual std::optional<std::string> Tile(int32_t nZoom, int64_t nX, int64_t nY) = 0;

    // What the store is, for messages: "save folder", "MBTiles file", ...
    virtual const char* Kind() const = 0;
};

// Opens the folder or file, telling the kind by its contents; fails with a message naming the
// path when it is none of them.
CResult<std::unique_ptr<ITileStore>> OpenTileStore(const std::filesystem::path& path);
