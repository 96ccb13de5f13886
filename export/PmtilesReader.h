// Reads tiles from a PMTiles version 3 file of raster tiles, its directories gzip-compressed (as
// this program writes them, and most writers do) or stored as they are (as it wrote them before):
// the header, metadata and root directory once, leaf directories as tiles ask for them.
#pragma once

#include <filesystem>
#include <memory>

#include "export/TileStore.h"

// Fails when the file cannot be opened, does not start as such a file, or is shorter than its
// header says.
CResult<std::unique_ptr<ITileStore>> OpenPmtilesStore(const std::filesystem::path& path);
