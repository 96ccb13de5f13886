// Reads tiles from a PMTiles version 3 file whose directories are gzip-compressed (as this
// program writes them, and most writers do) or stored as they are (as this program wrote them
// before): the header and root directory once, leaf directories as tiles ask for them.
#pragma once

#include <filesystem>
#include <memory>

#include "export/TileStore.h"

// Fails when the file cannot be opened or does not start as such a file.
CResult<std::unique_ptr<ITileStore>> OpenPmtilesStore(const std::filesystem::path& path);
