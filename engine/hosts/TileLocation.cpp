#include "engine/hosts/TileLocation.h"

#include "engine/hosts/TileHostConfig.h"
#include "platform/Utf8.h"

namespace {

// The path and query of each row; the host goes in front.
const char* const kRowPaths[kTileUrlLanguages] = {
    "/vt/lyrs=m@187000000&hl=zh-CN&src=app&x={x}&y={y}&z={z}&s=Galileo",
    "/vt/lyrs=m@196000000&x={x}&y={y}&z={z}&s=Galileo",
};

const char* const kDefaultHosts[kTileUrlLanguages][kTileUrlServers] = {
    {ORVELLE_TILE_HOST_0_0, ORVELLE_TILE_HOST_0_1, ORVELLE_TILE_HOST_0_2, ORVELLE_TILE_HOST_0_3},
    {ORVELLE_TILE_HOST_1_0, ORVELLE_TILE_HOST_1_1, ORVELLE_TILE_HOST_1_2, ORVELLE_TILE_HOST_1_3},
};

// The compiled hosts passed the build's own check (host[:port]), so they always parse.
CTileHost ParsedDefault(int32_t nLanguage, int32_t nServer) {
    return CTileHost::Parse(kDefaultHosts[nLanguage][nServer]).Value();
}

// The wide table is made once, before main, for the interfaces that take it wide.
std::wstring DefaultTemplate(int32_t nLanguage, int32_t nServer) {
    return Utf8ToWide(TileUrlTemplate(nLanguage, ParsedDefault(nLanguage, nServer)));
}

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

CTileHost DefaultTileHost(int32_t nLanguage, int32_t nServer) {
    return ParsedDefault(nLanguage, nServer);
}

std::string TileUrlTemplate(int32_t nLanguage, const CTileHost& host) {
    return host.Base() + kRowPaths[nLanguage];
}
