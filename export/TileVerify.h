// A save folder or a pack checked against the tiles a request planned: which of them are there
// and whole images, which are missing, which are placeholders, and which tiles are there that
// the request did not plan. Without a plan, every tile found is checked. Streams: a folder is
// walked once beside the planned tiles, both in the run's order, so memory does not grow with
// the tiles. One thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/geometry/TileGeometry.h"
#include "engine/tiles/TileSource.h"
#include "platform/Result.h"

class CPlaceholderImages;

// The counts of one level. Present counts the planned tiles found (every tile found, without a
// plan); unsound, placeholders are among them.
struct CVerifyLevel {
    int64_t nPlanned = 0;
    int64_t nPresent = 0;
    int64_t nMissing = 0;
    int64_t nUnsound = 0;       // not an image, or an image cut short
    int64_t nPlaceholders = 0;  // one of the placeholder images
    int64_t nBlank = 0;         // an image of one colour (counted when asked for)
    int64_t nOutside = 0;       // found, but not planned

    friend bool operator==(const CVerifyLevel&, const CVerifyLevel&) = default;
};

using CVerifyLevels = std::map<int32_t, CVerifyLevel>;

// What a planned tile that needs fetching again is.
enum class EVerifyFault { Missing, Unsound, Placeholder, Blank };

struct CVerifyCalls {
    // A planned tile (a found one, without a plan) that is not a sound tile, in the order the
    // tiles are checked; strReason says why ("missing", "cut PNG (no IEND)", "placeholder").
    std::function<void(const CTileIndex&, EVerifyFault, const std::string& strReason)> fault;
    // Tiles checked so far, now and then.
    std::function<void(int64_t nChecked)> progress;
    // Asked now and then; true ends the check as Interrupted.
    std::function<bool()> isStopRequested;
    const CPlaceholderImages* pPlaceholders = nullptr;  // may be null
    // Decode every sound tile and count those of one colour: costs a decode per tile.
    bool bCountBlank = false;
    // A save folder's tiles are taken as sound when their file is there, without reading it:
    // a check as fast as listing the folder, which finds missing tiles only.
    bool bPresenceOnly = false;
};

struct CVerifyResult {
    CVerifyLevels levels;
    std::vector<std::string> problems;  // of the pack's structure; empty for a sound one
    int64_t nChecked = 0;

    // Every planned tile is present and sound, and the pack's structure too.
    bool AllSound() const;
};

// The save folder's tiles against pPlanned, which gives its tiles in the run's order (levels
// ascending, then columns, then rows) or is null for no plan. Fails when a folder of the tree
// cannot be read, or as Interrupted.
CResult<CVerifyResult> VerifyFolder(const std::filesystem::path& saveFolder, ITileSource* pPlanned,
                                    const CVerifyCalls& calls);

// The same for an MBTiles, GeoPackage or PMTiles file, whose structure is checked too (SQLite's
// integrity check; a PMTiles file's header counts against its directories). pPlanned may give
// its tiles in any order.
CResult<CVerifyResult> VerifyPack(const std::filesystem::path& pack, ITileSource* pPlanned,
                                  const CVerifyCalls& calls);
