// The eight tile hosts of a run as a value: for each entry of the URL table (language, server)
// the URL template its tiles are asked of, either the built-in path behind a host or a template
// of the deployment's own server form, and the header lines its requests carry. A fresh table holds
// the compiled hosts; a deployment's tile-host file gives another, which rides in the mission's
// options to every task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/hosts/TileHost.h"
#include "engine/hosts/TileLocation.h"
#include "engine/hosts/TileUrlTemplate.h"
#include "http/HttpHeaderLines.h"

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

    // Every request of the entry carries these header lines. False, changing nothing, for
    // indices outside the table.
    bool SetHeaders(int32_t nLanguage, int32_t nServer, const CHttpHeaderLines& headers);

    // Adds these lines to every entry's, replacing lines of the same names.
    void AddHeadersToAll(const CHttpHeaderLines& headers);

    // The entry's header lines; none for indices outside the table.
    const CHttpHeaderLines& Headers(int32_t nLanguage, int32_t nServer) const;

    // The UTF-8 URL a tile of the entry is fetched from; nullopt for indices outside the table.
    // Every download and every view of tiles builds URLs here.
    std::optional<std::string> TileUrl(int32_t nLanguage, int32_t nServer,
                                       const CTileIndex& tile) const;

    // A URL of the entry as logs and the failed-tile list show it: the query values the
    // entry's template writes itself (keys, tokens) masked; all masked for indices outside the
    // table.
    std::string ShownUrl(int32_t nLanguage, int32_t nServer, const std::string& strUrl) const;

    bool operator==(const CTileHostTable&) const = default;

private:
    // Always set; optional only because a template has no empty form.
    std::optional<CTileUrlTemplate> m_templates[kTileUrlLanguages][kTileUrlServers];
    CHttpHeaderLines m_headers[kTileUrlLanguages][kTileUrlServers];
};
