#include "export/PackFormat.h"

#include <algorithm>
#include <cwctype>

namespace {

struct CFormatName {
    EPackFormat eFormat;
    std::string_view name;
    std::wstring_view extension;
    const wchar_t* title;
};

constexpr CFormatName kFormats[] = {
    {EPackFormat::Mbtiles, "mbtiles", L".mbtiles", L"MBTiles"},
    {EPackFormat::GeoPackage, "gpkg", L".gpkg", L"GeoPackage"},
    {EPackFormat::Pmtiles, "pmtiles", L".pmtiles", L"PMTiles"},
};

}  // namespace

std::optional<EPackFormat> ParsePackFormat(std::string_view name) {
    for (const CFormatName& f : kFormats) {
        if (f.name == name) {
            return f.eFormat;
        }
    }
    return std::nullopt;
}

EPackFormat PackFormatOfPath(std::wstring_view path) {
    std::wstring lower(path);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    for (const CFormatName& f : kFormats) {
        if (lower.ends_with(f.extension)) {
            return f.eFormat;
        }
    }
    return EPackFormat::Mbtiles;
}

const wchar_t* PackFormatTitle(EPackFormat eFormat) {
    for (const CFormatName& f : kFormats) {
        if (f.eFormat == eFormat) {
            return f.title;
        }
    }
    return L"MBTiles";
}
