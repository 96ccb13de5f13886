// Writes tiles into a GeoPackage (OGC, version 1.3): an SQLite file marked by its application id
// and user version, with the spatial reference systems (WGS 84, the two undefined ones and web
// mercator, EPSG:3857), the contents row of one tile table, its tile matrix set over the whole
// web-mercator square, a tile matrix per zoom present, and the tile table itself, rows counted
// from the north as the service counts them. One object per file, on one thread.
#pragma once

#include <memory>

#include "export/TileWriter.h"

// The user version of GeoPackage 1.3 (its application id is in PackFileKind.h).
inline constexpr int64_t kGeoPackageUserVersion = 10300;

// The name of the tile table that the writer makes.
inline constexpr char kGeoPackageTileTable[] = "tiles";

std::unique_ptr<ITileWriter> MakeGeoPackageWriter();
