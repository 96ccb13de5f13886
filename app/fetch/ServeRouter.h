// What serve answers to one request, apart from how it travels: the tiles of the sources at
// their paths with validators and caching headers, the discovery documents, the preview page
// and its map library, the health check, and the refusals (404, 405, 503). Owns the sources;
// called from the server's threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/fetch/ServeCatalogue.h"
#include "app/fetch/ServedSource.h"

struct CServeRequest {
    std::string_view method;
    std::string_view path;         // decoded, from '/', without the query
    std::string_view ifNoneMatch;  // empty when not sent
    std::string_view host;         // the Host header; empty when not sent
};

struct CServeAnswer {
    int nStatus = 200;
    // Of a 304 too, never sent then: a 304's Content-Length may only be what a 200 would say.
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct CServeHeaders {
    std::string strCorsOrigin;  // empty: no Access-Control-Allow-Origin
    std::string strPublicUrl;   // empty: from the request's Host
    std::string strOwnUrl;      // the address listened on, for requests without a Host
};

class CServeRouter {
public:
    CServeRouter(std::vector<std::unique_ptr<CServedSource>> sources, CServeHeaders headers);

    CServeAnswer Answer(const CServeRequest& request);

    // Every source reads now.
    bool Healthy();

private:
    CServeAnswer Route(const CServeRequest& request, const std::vector<std::string_view>& parts);
    CServeAnswer TileAnswer(CServedSource& source, const std::vector<std::string_view>& zxy,
                            const CServeRequest& request);
    CServedSource* SourceNamed(std::string_view name) const;
    std::string Base(const CServeRequest& request) const;
    std::vector<CCatalogueEntry> Entries();

    const std::vector<std::unique_ptr<CServedSource>> m_sources;
    const CServeHeaders m_headers;
};

// Whether an If-None-Match value (a list of entity tags, weak or strong, or "*") names the
// strong tag etag ("\"...\""), by the weak comparison the header calls for.
bool NoneMatchHolds(std::string_view ifNoneMatch, std::string_view etag);
