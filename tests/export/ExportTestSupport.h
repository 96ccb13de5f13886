// Test helpers of the export tests: a real download of a small area from the in-process tile
// server into a save folder, and the file paths and bytes a tile is expected to have.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/geometry/TileGeometry.h"

namespace export_test {

// A city at levels 5 to 7: 25, 9 and 4 tiles.
const CCoord kCityTopLeft(40.1, 116.2, 5);
const CCoord kCityBottomRight(39.8, 116.6, 7);

// Downloads the area from a tile server of this process into saveFolder with 4 workers; stops
// the server before returning, so nothing afterwards can reach it. False (with a test failure)
// when the download did not report every tile in time. A URL path such as
// "/xyz/{z}/{x}/{y}.jpg" fetches the tiles through that template on the same server.
bool DownloadArea(const std::filesystem::path& saveFolder, const CCoord& topLeft,
                  const CCoord& bottomRight, const std::string& urlTemplatePath = "");

// Every tile of the area, level by level, from the geometry alone.
std::vector<CTileIndex> TilesOfArea(const CCoord& topLeft, const CCoord& bottomRight);

// <save>/tiles/<level>/<x/1024>/<x%1024>/<y/1024>/<y%1024>.png, written out independently.
std::filesystem::path TileFile(const std::filesystem::path& saveFolder, const CTileIndex& t);

// The bytes the demo server sends for the tile.
std::string DemoTileBytes(const CTileIndex& t);

}  // namespace export_test
