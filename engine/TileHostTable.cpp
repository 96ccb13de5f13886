/*
 * Each entry holds a host-form template string, filled with x, y and the zoom of the tile's level.
 * An entry may also hold a URL template, which takes precedence while it is set; SetHost clears it
 * so that the host form applies again. The constructor fills every entry from its compiled default
 * host.
 */
#include "engine/TileHostTable.h"

namespace {

// Every public method checks the indices here first, so negative or too-large indices never reach
// the arrays.
bool InsideTable(int32_t nLanguage, int32_t nServer) {
    return nLanguage >= 0 && nLanguage < kTileUrlLanguages && nServer >= 0 &&
           nServer < kTileUrlServers;
}

}  // namespace

CTileHostTable::CTileHostTable() {
    for (int32_t nLanguage = 0; nLanguage < kTileUrlLanguages; ++nLanguage) {
        for (int32_t nServer = 0; nServer < kTileUrlServers; ++nServer) {
            m_strTemplates[nLanguage][nServer] =
                TileUrlTemplate(nLanguage, DefaultTileHost(nLanguage, nServer));
        }
    }
}

bool CTileHostTable::SetHost(int32_t nLanguage, int32_t nServer, const CTileHost& host) {
    if (!InsideTable(nLanguage, nServer)) {
        return false;
    }
    m_strTemplates[nLanguage][nServer] = TileUrlTemplate(nLanguage, host);
    // Dropping the URL template lets the new host form take effect.
    m_urlTemplates[nLanguage][nServer].reset();
    return true;
}

bool CTileHostTable::SetUrlTemplate(int32_t nLanguage, int32_t nServer,
                                    const CTileUrlTemplate& urlTemplate) {
    if (!InsideTable(nLanguage, nServer)) {
        return false;
    }
    // The host-form string is kept but goes unused while this template is set.
    m_urlTemplates[nLanguage][nServer] = urlTemplate;
    return true;
}

const wchar_t* CTileHostTable::FindTemplate(int32_t nLanguage, int32_t nServer) const {
    // An entry with a URL template answers null, because its host-form string is not what its
    // tiles are fetched from.
    if (!InsideTable(nLanguage, nServer) || m_urlTemplates[nLanguage][nServer]) {
        return nullptr;
    }
    return m_strTemplates[nLanguage][nServer].c_str();
}

std::optional<std::wstring> CTileHostTable::TileUrl(int32_t nLanguage, int32_t nServer,
                                                    const CTileIndex& tile) const {
    if (!InsideTable(nLanguage, nServer)) {
        return std::nullopt;
    }
    if (const std::optional<CTileUrlTemplate>& urlTemplate = m_urlTemplates[nLanguage][nServer]) {
        return urlTemplate->Expand(tile);
    }
    // In the host form, the level is turned into a zoom with ZoomOfLevel before formatting.
    return FormatTileUrl(m_strTemplates[nLanguage][nServer].c_str(), tile.m_nX, tile.m_nY,
                         ZoomOfLevel(tile.m_nLevel));
}
