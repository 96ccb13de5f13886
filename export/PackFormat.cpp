/*
 * Maps pack formats to their command-line names, file extensions and display titles through the
 * one table kFormats, which every lookup scans in order; an unknown name gives no format, while an
 * unknown extension or format falls back to MBTiles.
 */
#include "export/PackFormat.h"

#include <string>

#include "platform/Utf8.h"

namespace {

struct CFormatName {
    EPackFormat eFormat;
    std::string_view name;
    std::string_view extension;
    const char* title;
};

constexpr CFormatName kFormats[] = {
    {EPackFormat::Mbtiles, "mbtiles", ".mbtiles", "MBTiles"},
    {EPackFormat::GeoPackage, "gpkg", ".gpkg", "GeoPackage"},
    {EPackFormat::Pmtiles, "pmtiles", ".pmtiles", "PMTiles"},
};

}  // namespace

std::optional<EPackFormat> ParsePackFormat(std::string_view name) {
    // Names match exactly, case included: "MBTiles" gives nullopt.
    for (const CFormatName& f : kFormats) {
        if (f.name == name) {
            return f.eFormat;
        }
    }
    return std::nullopt;
}

EPackFormat PackFormatOfPath(const std::filesystem::path& path) {
    // The extensions are ASCII, so only A-Z need lowering; the bytes of other letters stay.
    std::string lower = Utf8OfPath(path);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    for (const CFormatName& f : kFormats) {
        // The test runs on the whole lowered path, so "tiles.GPKG" gives GeoPackage and a path
        // with no listed extension gives Mbtiles.
        if (lower.ends_with(f.extension)) {
            return f.eFormat;
        }
    }
    return EPackFormat::Mbtiles;
}

const char* PackFormatTitle(EPackFormat eFormat) {
    for (const CFormatName& f : kFormats) {
        if (f.eFormat == eFormat) {
            return f.title;
        }
    }
    return "MBTiles";
}
