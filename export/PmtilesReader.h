// Reads tiles from a PMTiles version 3 file of raster tiles, its directories uncompressed (as
// this program writes them) or gzip-compressed (as most other makers write them): the header,
// metadata and root directory once, leaf directories as tiles ask for them.
#pragma once

#include <filesystem>
#include <memory>

#include "export/TileStore.h"

// Fails when the file cannot be opened, does not start as such a file, or is shorter than its
// header says.
CResult<std::unique_ptr<ITileStore>> OpenPmtilesStore(const std::filesystem::path& path);
