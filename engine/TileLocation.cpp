#include "engine/TileLocation.h"

#include <algorithm>

#include "engine/TileHostConfig.h"

#define ORVELLE_REGIONAL_URL(host) \
    L"http://" host L"/vt/lyrs=m@187000000&hl=zh-CN&src=app&x=%d&y=%d&z=%d&s=Galileo"
#define ORVELLE_INTERNATIONAL_URL(host) \
    L"http://" host L"/vt/lyrs=m@196000000&x=%d&y=%d&z=%d&s=Galileo"

const wchar_t* const g_strTileUrl[kTileUrlLanguages][kTileUrlServers] = {
    {
        ORVELLE_REGIONAL_URL(ORVELLE_TILE_HOST_0_0),
        ORVELLE_REGIONAL_URL(ORVELLE_TILE_HOST_0_1),
        ORVELLE_REGIONAL_URL(ORVELLE_TILE_HOST_0_2),
        ORVELLE_REGIONAL_URL(ORVELLE_TILE_HOST_0_3),
    },
    {
        ORVELLE_INTERNATIONAL_URL(ORVELLE_TILE_HOST_1_0),
        ORVELLE_INTERNATIONAL_URL(ORVELLE_TILE_HOST_1_1),
        ORVELLE_INTERNATIONAL_URL(ORVELLE_TILE_HOST_1_2),
        ORVELLE_INTERNATIONAL_URL(ORVELLE_TILE_HOST_1_3),
    },
};

const wchar_t* FindTileUrlTemplate(int32_t nLanguage, int32_t nServer) {
    if (nLanguage < 0 || nLanguage >= kTileUrlLanguages || nServer < 0 ||
        nServer >= kTileUrlServers) {
        return nullptr;
    }
    return g_strTileUrl[nLanguage][nServer];
}

std::wstring FormatTileUrl(const wchar_t* pszTemplate, int32_t x, int32_t y, int32_t z) {
    const int32_t values[] = {x, y, z};
    std::wstring url;
    url.reserve(128);
    size_t nNext = 0;
    for (const wchar_t* p = pszTemplate; *p; ++p) {
        if (p[0] == L'%' && p[1] == L'd' && nNext < std::size(values)) {
            url += std::to_wstring(values[nNext++]);
            ++p;
        } else {
            url += *p;
        }
    }
    return url;
}

std::wstring TileFolderPath(const std::wstring& strSavePath, const CTileIndex& tile) {
    std::wstring folder = strSavePath;
    std::replace(folder.begin(), folder.end(), L'\\', L'/');
    // x >> 10 is an arithmetic shift and % keeps the dividend's sign, as the folder form asks.
    folder += L"/tiles/" + std::to_wstring(tile.m_nLevel);
    folder += L'/' + std::to_wstring((tile.m_nX >> 10) % 1024);
    folder += L'/' + std::to_wstring(tile.m_nX % 1024);
    folder += L'/' + std::to_wstring((tile.m_nY >> 10) % 1024);
    return folder;
}

std::wstring TileFilePath(const std::wstring& strFolder, const CTileIndex& tile) {
    return strFolder + L'/' + std::to_wstring(tile.m_nY % 1024) + L".png";
}
