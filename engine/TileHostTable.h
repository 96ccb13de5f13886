// The eight tile hosts of a run as a value: for each entry of the URL table (language, server)
// the host its tiles are asked of. A fresh table holds the compiled hosts; a deployment's
// tile-host file gives another, which rides in the mission's options to every task.
#pragma once

#include <cstdint>
#include <string>

#include "engine/TileHost.h"
#include "engine/TileLocation.h"

class CTileHostTable {
public:
    // Every entry at its compiled host: the templates of g_strTileUrl.
    CTileHostTable();

    // Puts this host in front of the entry's own path and query. False, changing nothing, for
    // indices outside the table.
    bool SetHost(int32_t nLanguage, int32_t nServer, const CTileHost& host);

    // The entry's URL template (three "%d" for x, y and z); null for indices outside the table.
    // Valid while the table lives and the entry is not set again.
    const wchar_t* FindTemplate(int32_t nLanguage, int32_t nServer) const;

    bool operator==(const CTileHostTable&) const = default;

private:
    std::wstring m_strTemplates[kTileUrlLanguages][kTileUrlServers];
};
