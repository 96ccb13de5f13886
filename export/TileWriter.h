// What every kind of packed file is written through: tiles one at a time, then what describes
// them. The pack stages its tiles in a plain MBTiles file first (where sources are merged and
// their conflicts settled) and hands them to a writer; the writer owns the file it makes and
// leaves it complete only after Finish.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/geometry/GeoRect.h"
#include "platform/Result.h"

// A tile in the service's numbering: zoom z, column x, row y counted from the north.
struct CZxy {
    int32_t nZoom = 0;
    int64_t nX = 0;
    int64_t nY = 0;
};

// The largest tile side a pack records; a larger value read from a file is not believed.
inline constexpr int32_t kMaxTilePixels = 4096;

// What a packed file says about its tiles.
struct CTilesetInfo {
    std::string strName;
    std::string strDescription;  // empty when none was given
    std::string strAttribution;  // empty when none was given
    std::string strFormat;       // "png", "jpg", "webp" or "gif": the one most tiles have
    CGeoRect bounds;
    int32_t nMinZoom = 0;
    int32_t nMaxZoom = 0;
    int32_t nTileSize = 0;  // pixels on a side when not 256 (such as 512); 0: not recorded
};

// One file being written by one thread. After any method fails the file is abandoned (the caller
// removes it).
class ITileWriter {
public:
    virtual ~ITileWriter() = default;

    // Creates the file at a path that does not exist.
    virtual CStatus Create(const std::filesystem::path& path) = 0;
    // Each tile at most once, in any order.
    virtual CStatus Add(const CZxy& tile, const std::string& bytes) = 0;
    // Writes what the file needs besides its tiles and closes it.
    virtual CStatus Finish(const CTilesetInfo& info) = 0;

    // The images stored (one per tile unless the writer stores identical tiles once), and the
    // bytes of the tiles that did not need storing.
    virtual int64_t DistinctImages() const = 0;
    virtual int64_t BytesSaved() const = 0;
};
