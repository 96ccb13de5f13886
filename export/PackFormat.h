// The kinds of file a pack writes, named on the command line or read from the target's
// extension. Pure functions of values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class EPackFormat { Mbtiles, GeoPackage, Pmtiles };

// "mbtiles", "gpkg" or "pmtiles"; nullopt for any other name.
std::optional<EPackFormat> ParsePackFormat(std::string_view name);

// The format a target's extension names (.mbtiles, .gpkg, .pmtiles, in any case); MBTiles for
// any other name, as before there was a choice.
EPackFormat PackFormatOfPath(std::wstring_view path);

// The name readers know the format by: "MBTiles", "GeoPackage", "PMTiles".
const wchar_t* PackFormatTitle(EPackFormat eFormat);
