#include "engine/TileLocation.h"

#include <algorithm>
#include <list>
#include <mutex>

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

// Every template text ever built, each kept until the process ends so that a pointer read
// from the table never dangles; an equal text is shared, so resetting and reloading the same
// hosts adds nothing. Protected by g_templatesMutex.
std::mutex g_templatesMutex;
std::list<std::wstring>& Templates() {
    static auto* s_pTemplates = new std::list<std::wstring>;
    return *s_pTemplates;
}

const wchar_t* StoredTemplate(const std::wstring& strTemplate) {
    std::lock_guard<std::mutex> guard(g_templatesMutex);
    std::list<std::wstring>& templates = Templates();
    auto it = std::find(templates.begin(), templates.end(), strTemplate);
    if (it == templates.end()) {
        it = templates.insert(templates.end(), strTemplate);
    }
    return it->c_str();
}

const wchar_t* TemplateOf(int32_t nLanguage, const CTileHost& host) {
    return StoredTemplate(host.Base() + kRowPaths[nLanguage]);
}

// The compiled hosts passed the build's own check (host[:port]), so they always parse.
CTileHost ParsedDefault(int32_t nLanguage, int32_t nServer) {
    std::wstring strReason;
    return *CTileHost::Parse(kDefaultHosts[nLanguage][nServer], strReason);
}

}  // namespace

std::atomic<const wchar_t*> g_strTileUrl[kTileUrlLanguages][kTileUrlServers] = {
    {TemplateOf(0, ParsedDefault(0, 0)), TemplateOf(0, ParsedDefault(0, 1)),
     TemplateOf(0, ParsedDefault(0, 2)), TemplateOf(0, ParsedDefault(0, 3))},
    {TemplateOf(1, ParsedDefault(1, 0)), TemplateOf(1, ParsedDefault(1, 1)),
     TemplateOf(1, ParsedDefault(1, 2)), TemplateOf(1, ParsedDefault(1, 3))},
};

const wchar_t* FindTileUrlTemplate(int32_t nLanguage, int32_t nServer) {
    if (!InsideTable(nLanguage, nServer)) {
        return nullptr;
    }
    return g_strTileUrl[nLanguage][nServer].load();
}

CTileHost DefaultTileHost(int32_t nLanguage, int32_t nServer) {
    return ParsedDefault(nLanguage, nServer);
}

bool SetTileHost(int32_t nLanguage, int32_t nServer, const CTileHost& host) {
    if (!InsideTable(nLanguage, nServer)) {
        return false;
    }
    g_strTileUrl[nLanguage][nServer].store(TemplateOf(nLanguage, host));
    return true;
}

void ResetTileHosts() {
    for (int32_t nLanguage = 0; nLanguage < kTileUrlLanguages; ++nLanguage) {
        for (int32_t nServer = 0; nServer < kTileUrlServers; ++nServer) {
            SetTileHost(nLanguage, nServer, ParsedDefault(nLanguage, nServer));
        }
    }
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
