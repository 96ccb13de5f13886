// Writes tiles into an MBTiles file in the layout of MBTiles 1.3 that stores each distinct image
// once: map (zoom, column, TMS row, image id), images (image id, bytes) and tiles, a view joining
// them, which every MBTiles reader takes for the table. An image's id is its hash, with a suffix
// where two different images share one. The marks and metadata are those of a plain pack, so an
// append into the file later takes it as one of its own. One object per file, on one thread.
#pragma once

#include <memory>

#include "export/TileWriter.h"

std::unique_ptr<ITileWriter> MakeDedupMbtilesWriter();
