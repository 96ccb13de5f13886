// Writes tiles into a PMTiles version 3 file: the header, a root directory within the first
// 16 KiB (with leaf directories when the tiles need more), the metadata JSON (name, format,
// bounds, center, zooms), then the tile data clustered in tile id order. Identical tiles are
// stored once, and neighbours on the Hilbert curve sharing one image become one run. Tiles
// arrive in any order: their bytes wait in a scratch file beside the target until Finish. One
// object per file, on one thread.
#pragma once

#include <memory>

#include "export/TileWriter.h"

std::unique_ptr<ITileWriter> MakePmtilesWriter();
