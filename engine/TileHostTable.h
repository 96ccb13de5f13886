// The eight tile hosts of a run as a value: for each entry of the URL table (language, server)
// the host its tiles are asked of, or a URL template of the deployment's own server form. A
// fresh table holds the compiled hosts; a deployment's tile-host file gives another, which rides
// in the mission's options to every task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/TileHost.h"
#include "engine/TileLocation.h"
#include "engine/TileUrlTemplate.h"

class CTileHostTable {
public:
    // Every entry at its compiled host: the templates of g_strTileUrl.
    CTileHostTable();

    // Puts this host in front of the entry's own path and query. False, changing nothing, for
    // indices outside the table.
    bool SetHost(int32_t nLanguage, int32_t nServer, const CTileHost& host);

    // The entry's tiles come from this template instead. False, changing nothing, for indices
    // outside the table.
    bool SetUrlTemplate(int32_t nLanguage, int32_t nServer, const CTileUrlTemplate& urlTemplate);

    // The entry's URL template in the host form (three "%d" for x, y and z); null for indices
    // outside the table and for an entry that holds a URL template. Valid while the table lives
    // and the entry is not set again.
    const wchar_t* FindTemplate(int32_t nLanguage, int32_t nServer) const;

    // The URL a tile of the entry is fetched from, whichever form the entry holds; nullopt for
    // indices outside the table. Every download and every view of tiles builds URLs here.
    std::optional<std::wstring> TileUrl(int32_t nLanguage, int32_t nServer,
                                        const CTileIndex& tile) const;

    bool operator==(const CTileHostTable&) const = default;

private:
    std::wstring m_strTemplates[kTileUrlLanguages][kTileUrlServers];
    std::optional<CTileUrlTemplate> m_urlTemplates[kTileUrlLanguages][kTileUrlServers];
};
