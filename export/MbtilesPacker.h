// Packs the tiles of a save folder into one MBTiles file: SQLite in the 1.3 layout (a metadata
// table with name, format, bounds, center, minzoom and maxzoom, and description and attribution
// when given; the bounds on the tile grid of the highest zoom; a tiles table in the TMS row
// order, rows counted from the south; a unique index on zoom, column and row). Every tile goes
// in with its bytes unchanged, in one transaction, into a temporary file beside the target that
// is renamed over it only once complete, so a reader never sees half a file and a failed pack
// leaves the target as it was. Runs on the calling thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Result.h"

// What a pack did; a pack that fails gives its reason instead.
struct CPackResult {
    int64_t nTiles = 0;         // tiles in the file
    int64_t nEmptySkipped = 0;  // files of no bytes, which hold no picture, left out
    // Tiles per image format read from their bytes ("png", "jpg", "webp"); the metadata's
    // format is the one most tiles have.
    std::map<std::string, int64_t> formats;
    std::string strFormat;   // the metadata's format
    int64_t nConflicts = 0;  // tiles whose sources held different bytes; the newer one won
    // Files left out for not being an image (PNG, JPEG, WebP or GIF by their first bytes) or for
    // being a symbolic link: how many, and the paths of the first few.
    int64_t nNotImages = 0;
    std::vector<std::filesystem::path> notImages;
    // For a file that stores identical tiles once: the distinct images stored, and the bytes
    // that storing every tile whole would have taken more.
    int64_t nDistinctImages = 0;
    int64_t nBytesSaved = 0;
};

// Called after each tile packed with the count so far; for progress displays.
using PackProgressFn = std::function<void(int64_t nPacked)>;

// Packs every tile found under saveFolder (see SavedTiles.h; missing tiles are simply absent).
// Refuses, leaving it untouched, a target that is a folder or an existing file that is not an
// MBTiles file (see IsMbtilesFile); a save folder without tiles is an error too.
CResult<CPackResult> PackMbtiles(const std::filesystem::path& saveFolder,
                                 const std::filesystem::path& mbtilesPath,
                                 const PackProgressFn& progress = {});

// Which folders go into which file. Several folders (the shards of a run, or runs on several
// machines) become one file; where two sources hold different bytes for one tile, the newer
// file wins (a tile already in an appended file counts as old as that file). With bAppend the
// target must be an existing MBTiles file: it gains the tiles in one transaction, its metadata
// bounds and zooms widened to hold them. stopRequested, checked between tiles, ends the pack
// with the target as it was. Packs into one folder take turns: a pack waits for one under way
// (waiting, when given, is called when the wait begins).
struct CPackJob {
    std::vector<std::filesystem::path> folders;
    std::filesystem::path target;
    bool bAppend = false;
    PackProgressFn progress;
    std::function<bool()> stopRequested;
    std::function<void()> waiting;
    bool bFolderLocked = false;  // the caller holds the lock on the target's folder
    // What the file says about its tiles; empty for the default: the first folder's name (an
    // appended file keeps its own), no description and no attribution (an appended file keeps
    // its own).
    std::string strName;
    std::string strDescription;
    std::string strAttribution;
};

CResult<CPackResult> PackMbtiles(const CPackJob& job);

// The refusals of PackMbtiles that concern the target alone, for a caller that wants to know
// before a long download.
CStatus CheckMbtilesTarget(const std::filesystem::path& mbtilesPath);
