// Writes tiles into a PMTiles version 3 file: the header, a root directory within the first
// 16 KiB (with leaf directories when the tiles need more), the metadata JSON (name, description
// and attribution when given, format, bounds, center, zooms), then the tile data clustered in
// tile id order. The directories and the metadata are gzip-compressed, as the format recommends
// (a web client then finds most files' every entry in the root, one request fewer). Identical tiles
// are stored once, and neighbours on the Hilbert curve sharing one image become one run. Tiles
// arrive in any order: their bytes wait in a scratch file beside the target until Finish. One
// object per file, on one thread.
#pragma once

#include <memory>

#include "export/PmtilesFormat.h"
#include "export/TileWriter.h"

// eInternal: the compression of the directories and the metadata, None or Gzip.
std::unique_ptr<ITileWriter> MakePmtilesWriter(
    EPmtilesCompression eInternal = EPmtilesCompression::Gzip);
