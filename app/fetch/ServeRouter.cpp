/*
 * Turns one decoded request into a status, headers and a body, with no socket involved. Answer
 * sorts requests by method, and Route splits the path into segments and dispatches on their count
 * and names. TileAnswer reads a tile through its CServedSource and adds an ETag, caching and a
 * content type. Every answer finally gets the CORS headers. The router keeps no mutable state of
 * its own: the sources and headers are const, and a source's recovery after a failed read happens
 * inside CServedSource.
 */
#include "app/fetch/ServeRouter.h"

#include <charconv>
#include <cstdio>
#include <functional>

#include "app/fetch/ServeCatalogue.h"
#include "export/ViewerAssets.h"
#include "net/ImageFormat.h"
#include "support/StringUtil.h"

namespace {

// Tiles rarely change once saved; an hour keeps a viewer from asking again while panning.
constexpr char kTileCacheControl[] = "public, max-age=3600";
constexpr char kAllowed[] = "GET, HEAD, OPTIONS";
constexpr char kText[] = "text/plain; charset=utf-8";
constexpr char kJson[] = "application/json";

// A plain-text answer with the given status and no Cache-Control.
CServeAnswer Text(int nStatus, std::string body) {
    CServeAnswer answer;
    answer.nStatus = nStatus;
    answer.body = std::move(body);
    answer.headers.emplace_back("Content-Type", kText);
    return answer;
}

// Always status 200. no-cache makes clients ask again each time, since these documents depend on
// the sources' readability and on the request's Host.
CServeAnswer Document(std::string body, const char* contentType) {
    CServeAnswer answer;
    answer.body = std::move(body);
    answer.headers.emplace_back("Content-Type", contentType);
    answer.headers.emplace_back("Cache-Control", "no-cache");
    return answer;
}

// Only the whole text as a base-10 integer counts: "", "12a", "+3" and values that overflow int64
// give nullopt, while "-3" gives -3.
std::optional<int64_t> Number(std::string_view text) {
    int64_t nValue = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), nValue);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return nValue;
}

// Splits at every '/', skipping one leading slash and keeping empty segments: "/a//b/" gives "a",
// "", "b", "". Both "/" and "" give no parts.
std::vector<std::string_view> PartsOf(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t nStart = path.empty() || path.front() != '/' ? 0 : 1;
    while (nStart <= path.size()) {
        const size_t nSlash = path.find('/', nStart);
        const size_t nEnd = nSlash == std::string_view::npos ? path.size() : nSlash;
        parts.push_back(path.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    if (parts.size() == 1 && parts.front().empty()) {
        parts.clear();  // "/"
    }
    return parts;
}

// A Host header fit to stand in a URL: a name or address and a port, nothing else.
bool PlainHost(std::string_view host) {
    // Only letters, digits, '.', '-', ':', '[' and ']' pass, so a Host holding '/', '@', a quote
    // or a space falls back to the listening address in Base.
    if (host.empty() || host.size() > 255) {
        return false;
    }
    for (const char c : host) {
        const bool bPlain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' ||
                            c == '[' || c == ']';
        if (!bPlain) {
            return false;
        }
    }
    return true;
}

// Chooses the content type by extension; any name other than .js, .css or .png is served as plain
// text.
const char* AssetType(std::string_view name) {
    if (name.ends_with(".js")) {
        return "text/javascript";
    }
    if (name.ends_with(".css")) {
        return "text/css";
    }
    return name.ends_with(".png") ? "image/png" : kText;
}

}  // namespace

// Splits on commas and trims each item. "*" matches any tag, and a "W/" prefix is dropped, so
// W/"ab" matches "ab". For example, `W/"x", "cd"` held against `"cd"` matches at the second item.
bool NoneMatchHolds(std::string_view ifNoneMatch, std::string_view etag) {
    size_t nStart = 0;
    while (nStart <= ifNoneMatch.size()) {
        const size_t nComma = ifNoneMatch.find(',', nStart);
        const size_t nEnd = nComma == std::string_view::npos ? ifNoneMatch.size() : nComma;
        std::string_view tag = TrimmedBlanks(ifNoneMatch.substr(nStart, nEnd - nStart));
        if (tag == "*") {
            return true;
        }
        if (tag.starts_with("W/")) {
            tag.remove_prefix(2);
        }
        if (tag == etag) {
            return true;
        }
        nStart = nEnd + 1;
    }
    return false;
}

CServeRouter::CServeRouter(std::vector<std::unique_ptr<CServedSource>> sources,
                           CServeHeaders headers)
    : m_sources(std::move(sources)), m_headers(std::move(headers)) {}

CServeAnswer CServeRouter::Answer(const CServeRequest& request) {
    CServeAnswer answer;
    // OPTIONS gets a 204 for any path, known or not.
    if (request.method == "OPTIONS") {
        // A page's preflight: what it may ask, and from where.
        answer.nStatus = 204;
        answer.headers.emplace_back("Allow", kAllowed);
        // The preflight headers are sent only when CORS is on. Max-Age lets a browser reuse the
        // preflight for a day, and If-None-Match is allowed so that pages may revalidate tiles.
        if (!m_headers.strCorsOrigin.empty()) {
            answer.headers.emplace_back("Access-Control-Allow-Methods", kAllowed);
            answer.headers.emplace_back("Access-Control-Allow-Headers", "If-None-Match");
            answer.headers.emplace_back("Access-Control-Max-Age", "86400");
        }
    } else if (request.method != "GET" && request.method != "HEAD") {
        answer = Text(405, "Only GET and HEAD are answered: the tiles are read-only\n");
        answer.headers.emplace_back("Allow", kAllowed);
    } else {
        // GET and HEAD are routed alike.
        answer = Route(request, PartsOf(request.path));
    }
    if (!m_headers.strCorsOrigin.empty()) {
        answer.headers.emplace_back("Access-Control-Allow-Origin", m_headers.strCorsOrigin);
        // Exposing ETag lets page scripts read it. Vary: Origin marks the answer as depending on
        // the Origin when one fixed origin is named.
        answer.headers.emplace_back("Access-Control-Expose-Headers", "ETag");
        if (m_headers.strCorsOrigin != "*") {
            answer.headers.emplace_back("Vary", "Origin");
        }
    }
    return answer;
}

bool CServeRouter::Healthy() {
    for (const std::unique_ptr<CServedSource>& pSource : m_sources) {
        if (!pSource->Readable()) {
            return false;
        }
    }
    return true;
}

CServeAnswer CServeRouter::Route(const CServeRequest& request,
                                 const std::vector<std::string_view>& parts) {
    // With one source, the short paths /{z}/{x}/{y}.ext and /tiles.json name it; with several
    // sources, only /NAME/... paths reach a source.
    const bool bOne = m_sources.size() == 1;
    // Before the tiles: /leaflet/images/layers.png has a tile path's three parts.
    if (parts.size() >= 2 && parts[0] == "leaflet") {
        std::string name(parts[1]);
        for (size_t i = 2; i < parts.size(); ++i) {
            name += "/" + std::string(parts[i]);
        }
        // A name the map library lacks falls through to the tile and document routes below, and
        // from there usually to 404.
        std::optional<std::string> bytes = MapLibraryFile(name);
        if (bytes) {
            CServeAnswer answer;
            answer.body = std::move(*bytes);
            answer.headers.emplace_back("Content-Type", AssetType(name));
            answer.headers.emplace_back("Cache-Control", "public, max-age=86400");
            return answer;
        }
    }
    // With several sources, a three-part path matches nothing below and ends in 404.
    if (parts.size() == 3 && bOne) {
        return TileAnswer(*m_sources.front(), parts, request);
    }
    // An unknown first segment falls through and ends in 404.
    if (parts.size() == 4) {
        CServedSource* pSource = SourceNamed(parts[0]);
        if (pSource != nullptr) {
            return TileAnswer(*pSource, {parts.begin() + 1, parts.end()}, request);
        }
    }
    if (parts.empty()) {
        return Document(PreviewPage(Entries()), "text/html; charset=utf-8");
    }
    if (parts.size() == 1 && parts[0] == "health") {
        return Healthy() ? Text(200, "ok\n") : Text(503, "A source cannot be read now\n");
    }
    if (parts.size() == 1 && parts[0] == "index.json") {
        return Document(CatalogueJson(Entries(), Base(request)), kJson);
    }
    // "/tiles.json" describes the one source only when there is just one; "/NAME/tiles.json" works
    // always. An unknown NAME gives nullptr and so a 404.
    CServedSource* pDescribed =
        parts.size() == 1 && parts[0] == "tiles.json" && bOne ? m_sources.front().get()
        : parts.size() == 2 && parts[1] == "tiles.json"       ? SourceNamed(parts[0])
                                                              : nullptr;
    if (pDescribed != nullptr) {
        // The entry is marked readable without asking the source.
        const CCatalogueEntry entry{pDescribed->Name(), pDescribed->Kind(), pDescribed->Info(),
                                    true};
        const std::string base =
            Base(request) +
            (parts.size() == 2 || !bOne ? "/" + UrlSegment(pDescribed->Name()) : std::string());
        return Document(TileJson(entry, base), kJson);
    }
    return Text(404, "Not found\n");
}

CServeAnswer CServeRouter::TileAnswer(CServedSource& source,
                                      const std::vector<std::string_view>& zxy,
                                      const CServeRequest& request) {
    // Callers pass exactly three parts. Without a dot the extension is empty, so the path is not a
    // tile path, and y is parsed from the whole last part.
    const std::string_view last = zxy[2];
    const size_t nDot = last.rfind('.');
    const std::string_view extension =
        nDot == std::string_view::npos ? std::string_view() : last.substr(nDot + 1);
    const std::optional<int64_t> nZoom = Number(zxy[0]);
    const std::optional<int64_t> nX = Number(zxy[1]);
    const std::optional<int64_t> nY = Number(last.substr(0, nDot));
    const bool bTilePath =
        extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "webp";
    std::string bytes;
    // A non-number, a zoom outside 0 to 30 or an unknown extension answers Missing without
    // touching the store. The four extensions name the same tile.
    const ETileRead eRead = bTilePath && nZoom && nX && nY && *nZoom >= 0 && *nZoom <= 30
                                ? source.Tile(static_cast<int32_t>(*nZoom), *nX, *nY, bytes)
                                : ETileRead::Missing;
    if (eRead == ETileRead::Unreadable) {
        CServeAnswer answer = Text(503, "The source cannot be read now; try again later\n");
        answer.headers.emplace_back("Retry-After", "5");
        return answer;
    }
    if (eRead == ETileRead::Missing) {
        return Text(404, "No such tile\n");
    }
    // The tag is up to 16 hex digits of std::hash over the bytes, in quotes, which fits the 24
    // bytes with its NUL. Equal bytes give an equal tag within this process.
    char etag[24];
    std::snprintf(etag, sizeof etag, "\"%016llx\"",
                  static_cast<unsigned long long>(std::hash<std::string>()(bytes)));
    CServeAnswer answer;
    answer.headers.emplace_back("ETag", etag);
    answer.headers.emplace_back("Cache-Control", kTileCacheControl);
    // A 304 keeps its ETag and Cache-Control but gets no Content-Type, and the body stays set.
    if (!request.ifNoneMatch.empty() && NoneMatchHolds(request.ifNoneMatch, etag)) {
        answer.nStatus = 304;
    } else {
        // The type comes from the bytes, not the extension, so a .png request for a WebP tile is
        // answered as WebP.
        const std::optional<EImageFormat> eFormat = DetectImageFormat(bytes);
        answer.headers.emplace_back(
            "Content-Type", eFormat ? ImageContentType(*eFormat) : "application/octet-stream");
    }
    answer.body = std::move(bytes);
    return answer;
}

// A linear search by exact name; the first match wins.
CServedSource* CServeRouter::SourceNamed(std::string_view name) const {
    for (const std::unique_ptr<CServedSource>& pSource : m_sources) {
        if (pSource->Name() == name) {
            return pSource.get();
        }
    }
    return nullptr;
}

std::string CServeRouter::Base(const CServeRequest& request) const {
    if (!m_headers.strPublicUrl.empty()) {
        return m_headers.strPublicUrl;
    }
    return PlainHost(request.host) ? "http://" + std::string(request.host) : m_headers.strOwnUrl;
}

// Readable is asked of each source, so building the list may try to reopen broken ones.
std::vector<CCatalogueEntry> CServeRouter::Entries() {
    std::vector<CCatalogueEntry> entries;
    for (const std::unique_ptr<CServedSource>& pSource : m_sources) {
        entries.push_back({pSource->Name(), pSource->Kind(), pSource->Info(), pSource->Readable()});
    }
    return entries;
}
