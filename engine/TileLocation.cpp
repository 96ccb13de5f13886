/*
 * Builds the compiled table of tile URL templates at static initialisation by joining each
 * server's default host with its language's path. It also looks up entries, gives back default
 * hosts, builds a template for a given host, and fills a template's "%d" placeholders.
 */
#include "engine/TileLocation.h"

#include <algorithm>

#include "engine/TileHostConfig.h"

namespace {

// The path and query of each row; the host goes in front.
const wchar_t* const kRowPaths[kTileUrlLanguages] = {
    L"/vt/lyrs=m@187000000&hl=zh-CN&src=app&x=%d&y=%d&z=%d&s=Galileo",
    L"/vt/lyrs=m@196000000&x=%d&y=%d&z=%d&s=Galileo",
};

const wchar_t* const kDefaultHosts[kTileUrlLanguages][kTileUrlServers] = {
    {ORVELLE_TILE_HOST_0_0, ORVELLE_TILE_HOST_0_1, ORVELLE_TILE_HOST_0_2, ORVELLE_TILE_HOST_0_3},
    {ORVELLE_TILE_HOST_1_0, ORVELLE_TILE_HOST_1_1, ORVELLE_TILE_HOST_1_2, ORVELLE_TILE_HOST_1_3},
};

bool InsideTable(int32_t nLanguage, int32_t nServer) {
    return nLanguage >= 0 && nLanguage < kTileUrlLanguages && nServer >= 0 &&
           nServer < kTileUrlServers;
}

// The compiled hosts passed the build's own check (host[:port]), so they always parse.
CTileHost ParsedDefault(int32_t nLanguage, int32_t nServer) {
    std::wstring strReason;
    // The parse reason is discarded; the optional is dereferenced unchecked.
    return *CTileHost::Parse(kDefaultHosts[nLanguage][nServer], strReason);
}

std::wstring DefaultTemplate(int32_t nLanguage, int32_t nServer) {
    return TileUrlTemplate(nLanguage, ParsedDefault(nLanguage, nServer));
}

// These strings own the text that g_strTileUrl points at. Within one file, dynamic initialisation
// follows the order of definition, so they are built before the pointer table reads them.
const std::wstring kDefaultTemplates[kTileUrlLanguages][kTileUrlServers] = {
    {DefaultTemplate(0, 0), DefaultTemplate(0, 1), DefaultTemplate(0, 2), DefaultTemplate(0, 3)},
    {DefaultTemplate(1, 0), DefaultTemplate(1, 1), DefaultTemplate(1, 2), DefaultTemplate(1, 3)},
};

}  // namespace

const wchar_t* const g_strTileUrl[kTileUrlLanguages][kTileUrlServers] = {
    {kDefaultTemplates[0][0].c_str(), kDefaultTemplates[0][1].c_str(),
     kDefaultTemplates[0][2].c_str(), kDefaultTemplates[0][3].c_str()},
    {kDefaultTemplates[1][0].c_str(), kDefaultTemplates[1][1].c_str(),
     kDefaultTemplates[1][2].c_str(), kDefaultTemplates[1][3].c_str()},
};

const wchar_t* FindTileUrlTemplate(int32_t nLanguage, int32_t nServer) {
    if (!InsideTable(nLanguage, nServer)) {
        return nullptr;
    }
    return g_strTileUrl[nLanguage][nServer];
}

CTileHost DefaultTileHost(int32_t nLanguage, int32_t nServer) {
    return ParsedDefault(nLanguage, nServer);
}

std::wstring TileUrlTemplate(int32_t nLanguage, const CTileHost& host) {
    // No bounds check is made, so nLanguage must already lie inside the table.
    return host.Base() + kRowPaths[nLanguage];
}

std::wstring FormatTileUrl(const wchar_t* pszTemplate, int32_t x, int32_t y, int32_t z) {
    const int32_t values[] = {x, y, z};
    std::wstring url;
    url.reserve(128);
    size_t nNext = 0;
    for (const wchar_t* p = pszTemplate; *p; ++p) {
        // Only the first three "%d" are filled, with x, y and z in that order. Later ones and
        // other '%' sequences are copied as they are. Reading p[1] is in bounds because p[0] is
        // not the terminator. Example: "x=%d&y=%d&z=%d" with 3, 5, 12 gives "x=3&y=5&z=12".
        if (p[0] == L'%' && p[1] == L'd' && nNext < std::size(values)) {
            url += std::to_wstring(values[nNext++]);
            // Skips the 'd' that was just replaced.
            ++p;
        } else {
            url += *p;
        }
    }
    return url;
}
