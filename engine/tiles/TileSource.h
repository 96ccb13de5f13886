// Where a mission's tiles come from when they are not its rectangle: one tile at a time, called
// under the mission's task lock, so an implementation needs no lock of its own.
#pragma once

#include "engine/geometry/TileGeometry.h"

class ITileSource {
public:
    virtual ~ITileSource() = default;

    // The next tile; false once every tile has been given, and for ever after.
    virtual bool Next(CTileIndex& tile) = 0;
};
