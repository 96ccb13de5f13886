/*
 * Keeps one URL template and one set of header lines for each of the 2 by 4 (language, server)
 * entries. The constructor fills every template from the compiled hosts, and the setters replace
 * one entry's template or headers. TileUrl expands the entry's template for a tile, and ShownUrl
 * masks a URL using that template's text. Each indexed method checks its indices with InsideTable
 * before it touches either array.
 */
#include "engine/hosts/TileHostTable.h"

#include "support/UrlMask.h"

namespace {

// This is the one bounds check, and every indexed method calls it first, so indices outside the
// table never reach m_templates or m_headers.
bool InsideTable(int32_t nLanguage, int32_t nServer) {
    return nLanguage >= 0 && nLanguage < kTileUrlLanguages && nServer >= 0 &&
           nServer < kTileUrlServers;
}

// A host passed its own check, and the built-in paths hold {x}, {y} and {z} and no brace
// besides, so the text always reads as a template.
CTileUrlTemplate HostTemplate(int32_t nLanguage, const CTileHost& host) {
    return CTileUrlTemplate::Parse(TileUrlTemplate(nLanguage, host), {}).Value();
}

}  // namespace

CTileHostTable::CTileHostTable() {
    for (int32_t nLanguage = 0; nLanguage < kTileUrlLanguages; ++nLanguage) {
        for (int32_t nServer = 0; nServer < kTileUrlServers; ++nServer) {
            m_templates[nLanguage][nServer] =
                HostTemplate(nLanguage, DefaultTileHost(nLanguage, nServer));
        }
    }
}

bool CTileHostTable::SetHost(int32_t nLanguage, int32_t nServer, const CTileHost& host) {
    if (!InsideTable(nLanguage, nServer)) {
        return false;
    }
    // This replaces any template that SetUrlTemplate set earlier for the entry; the entry's header
    // lines stay as they were.
    m_templates[nLanguage][nServer] = HostTemplate(nLanguage, host);
    return true;
}

bool CTileHostTable::SetUrlTemplate(int32_t nLanguage, int32_t nServer,
                                    const CTileUrlTemplate& urlTemplate) {
    if (!InsideTable(nLanguage, nServer)) {
        return false;
    }
    m_templates[nLanguage][nServer] = urlTemplate;
    return true;
}

std::string CTileHostTable::ShownUrl(int32_t nLanguage, int32_t nServer,
                                     const std::string& strUrl) const {
    if (!InsideTable(nLanguage, nServer)) {
        // With no template to say which query values the entry writes itself, the one-argument
        // form is used.
        return MaskUrl(strUrl);
    }
    return MaskUrl(strUrl, m_templates[nLanguage][nServer]->Text());
}

std::optional<std::string> CTileHostTable::TileUrl(int32_t nLanguage, int32_t nServer,
                                                   const CTileIndex& tile) const {
    if (!InsideTable(nLanguage, nServer)) {
        return std::nullopt;
    }
    return m_templates[nLanguage][nServer]->Expand(tile);
}

bool CTileHostTable::SetHeaders(int32_t nLanguage, int32_t nServer,
                                const CHttpHeaderLines& headers) {
    if (!InsideTable(nLanguage, nServer)) {
        return false;
    }
    m_headers[nLanguage][nServer] = headers;
    return true;
}

void CTileHostTable::AddHeadersToAll(const CHttpHeaderLines& headers) {
    // Runs over all eight entries, language by server.
    for (auto& row : m_headers) {
        for (CHttpHeaderLines& entry : row) {
            entry.Merge(headers);
        }
    }
}

const CHttpHeaderLines& CTileHostTable::Headers(int32_t nLanguage, int32_t nServer) const {
    // The empty set is a function-local static, so the reference returned for bad indices stays
    // valid after the call.
    static const CHttpHeaderLines s_none;
    return InsideTable(nLanguage, nServer) ? m_headers[nLanguage][nServer] : s_none;
}
