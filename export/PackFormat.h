// The kinds of file a pack writes, named on the command line or read from the target's
// extension. Pure functions of values.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

enum class EPackFormat { Mbtiles, GeoPackage, Pmtiles };

// "mbtiles", "gpkg" or "pmtiles"; nullopt for any other name.
std::optional<EPackFormat> ParsePackFormat(std::string_view name);

// The format a target's extension names (.mbtiles, .gpkg, .pmtiles, in any case); MBTiles for
// any other name, as before there was a choice.
EPackFormat PackFormatOfPath(const std::filesystem::path& path);

// The name readers know the format by: "MBTiles", "GeoPackage", "PMTiles".
const char* PackFormatTitle(EPackFormat eFormat);
