// Packs save folders into a file of any format the pack writes: MBTiles one row per tile (see
// MbtilesPacker.h), MBTiles storing identical tiles once, GeoPackage or PMTiles. The others go
// through a plain MBTiles staged beside the target, where folders are merged and their conflicts
// settled as for MBTiles, and are then written whole by their writer into a temporary file
// renamed over the target; the staging and temporary files go with the pack, however it ends.
// Runs on the calling thread.
#pragma once

#include <filesystem>

#include "export/MbtilesPacker.h"
#include "export/PackFormat.h"

struct CFormatPackJob : CPackJob {
    EPackFormat eFormat = EPackFormat::Mbtiles;
    bool bDedup = false;  // MBTiles: identical tiles stored once, tiles a view
};

// Refuses, before writing anything: --append onto a format other than MBTiles (the others are
// written whole), --dedup with --append or onto a GeoPackage, and a target that is a folder or an
// existing file of another kind than the format's.
CResult<CPackResult> PackTiles(const CFormatPackJob& job);

// The refusals of PackTiles that concern the target alone.
CStatus CheckPackTarget(const std::filesystem::path& path, EPackFormat eFormat);
