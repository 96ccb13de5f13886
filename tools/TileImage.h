// The picture the demo tile server sends for a tile: 256 x 256 pixels, a tint per level, a grid
// line along the top and left edges, and the tile's level, column, row and zoom written large
// enough to read. The same tile always gives the same bytes.
#pragma once

#include <string>

// PNG bytes of tile (x, y) at the service's zoom z; the level drawn is the system's (17 - z).
std::string RenderTilePng(int x, int y, int z);

// The same picture as JPEG bytes, for servers that send JPEG tiles.
std::string RenderTileJpeg(int x, int y, int z);
