/*
 * Checks and expands tile URL templates. ParseWith refuses bad characters and writes the scheme
 * out in lower case, using http when none is given. Split then cuts the text into literal pieces
 * and placeholder pieces. The template must then have the values its placeholders need, must name
 * the tile, and must give a valid host for each subdomain. Expand walks the pieces in order,
 * writing literal text as it stands and each placeholder through AppendPart, which uses
 * TileQuadkey and TileBboxText for {q} and {bbox}.
 */
#include "engine/hosts/TileUrlTemplate.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <utility>

#include "engine/geometry/Projection.h"
#include "engine/geometry/TileNumbering.h"
#include "engine/hosts/TileHost.h"
#include "engine/hosts/TileLocation.h"
#include "http/Url.h"
#include "support/StringUtil.h"

namespace {

// Allows only ASCII letters, digits and '-'; ParseSubdomains applies it to each comma-separated
// name.
bool IsSubdomainCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

std::string CharacterReason(std::string_view text) {
    if (CStatus status = ControlOrSpaceReason(text); !status) {
        return status.Reason();
    }
    if (text.find('#') != std::string_view::npos) {
        return "a fragment is not allowed";
    }
    // A path written with the other slash would fail every tile, one request at a time.
    if (text.find('\\') != std::string_view::npos) {
        return "a backslash is not allowed (a URL's parts are separated by '/')";
    }
    return {};
}

}  // namespace

// Any '{' counts, balanced or not, so text with a stray brace is read as a template and is then
// refused by Split.
bool CTileUrlTemplate::IsTemplateText(std::string_view text) {
    return text.find('{') != std::string_view::npos;
}

// The braces are ASCII, so the UTF-8 text is cut byte by byte.
CStatus CTileUrlTemplate::Split() {
    // Names must match exactly, including case: "{Z}" is an unknown placeholder.
    static const std::pair<std::string_view, EPart> kNames[] = {
        {"z", EPart::Zoom},          {"x", EPart::Column},      {"y", EPart::Row},
        {"-y", EPart::RowFromSouth}, {"q", EPart::Quadkey},     {"level", EPart::Level},
        {"s", EPart::Subdomain},     {"bbox", EPart::Bbox},     {"size", EPart::Size},
        {"r", EPart::Retina},        {"matrix", EPart::Matrix},
    };
    const std::string& text = m_strText;
    std::string strPlain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '{' && text[i] != '}') {
            strPlain += text[i];
            continue;
        }
        // For '{' this finds the next brace of either kind; for '}' it stays at i, so the next
        // test refuses it. "{x}" finds nothing, "{{x}" finds a '{', and "x}" starts with '}', so
        // all three fail.
        const size_t nClose = text[i] == '{' ? text.find_first_of("{}", i + 1) : i;
        if (text[i] == '}' || nClose == std::string::npos || text[nClose] == '{') {
            return CStatus::Failure("a brace is not balanced");
        }
        // "{}" gives an empty name, which no entry matches.
        const std::string_view name(text.data() + i + 1, nClose - i - 1);
        const auto* pFound = std::find_if(std::begin(kNames), std::end(kNames),
                                          [&](const auto& entry) { return entry.first == name; });
        if (pFound == std::end(kNames)) {
            return CStatus::Failure(
                "unknown placeholder {" + std::string(name) +
                "} (known: {z} {x} {y} {-y} {q} {level} {s})");
        }
        // Pending text is flushed first so the pieces keep the text's order; "{x}{y}" gives two
        // placeholder pieces with no empty text piece between them.
        if (!strPlain.empty()) {
            m_pieces.push_back({EPart::Text, std::exchange(strPlain, {})});
        }
        m_pieces.push_back({pFound->second, {}});
        // The loop's increment then steps past the closing brace.
        i = nClose;
    }
    if (!strPlain.empty()) {
        m_pieces.push_back({EPart::Text, strPlain});
    }
    return COk{};
}

bool CTileUrlTemplate::Has(EPart ePart) const {
    return std::any_of(m_pieces.begin(), m_pieces.end(),
                       [ePart](const CPiece& piece) { return piece.ePart == ePart; });
}

std::string CTileUrlTemplate::HostReason() const {
    // Every subdomain must give a host; other placeholders stand for digits.
    const CTileIndex anyTile{0, 0, 0};
    // ParseWith refuses {s} without subdomains, so with an empty list the template has no {s}; "a"
    // is then never written and only makes the loop run once.
    const std::vector<std::string> subdomains =
        m_values.subdomains.empty() ? std::vector<std::string>{"a"} : m_values.subdomains;
    for (const std::string& subdomain : subdomains) {
        std::string url;
        for (const CPiece& piece : m_pieces) {
            if (piece.ePart == EPart::Text) {
                url += piece.strText;
            } else if (piece.ePart == EPart::Subdomain) {
                url += subdomain;
            } else {
                // The sample tile is at level 0, which is zoom 17, so a host written as
                // "z{z}.example.net" is checked as "z17.example.net".
                AppendPart(piece.ePart, anyTile, url);
            }
        }
        // m_strText always starts with the scheme and "://", as ParseWith built it, so this finds
        // that prefix.
        const size_t nHostStart = url.find("://") + 3;
        // When no '/', '?' or '\\' follows the host, the end is npos, and substr then takes the
        // rest of the URL.
        const size_t nHostEnd = url.find_first_of("/?\\", nHostStart);
        const std::string_view authority =
            std::string_view(url).substr(nHostStart, nHostEnd - nHostStart);
        if (authority.find('@') != std::string_view::npos) {
            return "a user name is not allowed";
        }
        if (CStatus status = AuthorityReason(authority); !status) {
            return status.Reason();
        }
    }
    return {};
}

CResult<CTileUrlTemplate> CTileUrlTemplate::Parse(const std::string& text,
                                                  const std::vector<std::string>& subdomains) {
    CTemplateValues values;
    values.subdomains = subdomains;
    return ParseWith(text, values);
}

CResult<CTileUrlTemplate> CTileUrlTemplate::ParseWith(const std::string& text,
                                                      const CTemplateValues& values) {
    using CParsed = CResult<CTileUrlTemplate>;
    if (std::string reason = CharacterReason(text); !reason.empty()) {
        return CParsed::Failure(std::move(reason));
    }
    std::string_view rest = text;
    std::string scheme = "http";
    const size_t nSchemeEnd = rest.find("://");
    if (nSchemeEnd != std::string_view::npos && rest.find_first_of("/?{") > nSchemeEnd) {
        scheme = LowerAscii(std::string(rest.substr(0, nSchemeEnd)));
        if (!IsFetchableScheme(scheme)) {
            return CParsed::Failure("only http:// and https:// are allowed");
        }
        rest.remove_prefix(nSchemeEnd + 3);
    }
    CTileUrlTemplate tpl;
    // The stored text always names its scheme, which HostReason relies on.
    tpl.m_strText = scheme + "://" + std::string(rest);
    tpl.m_values = values;
    if (CStatus split = tpl.Split(); !split) {
        return CParsed::Failure(split.Reason());
    }
    if (tpl.Has(EPart::Subdomain) && values.subdomains.empty()) {
        return CParsed::Failure("{s} needs subdomains (Subdomains=a,b,c)");
    }
    if (tpl.Has(EPart::Matrix) && values.matrixNames.empty()) {
        return CParsed::Failure("{matrix} needs a WMTS matrix set (--wmts)");
    }
    // This needs a column, a row in either direction and some form of zoom. For example,
    // "{x}/{y}.png" fails unless it has {q} or {bbox}, each of which names a tile on its own.
    const bool bColumnAndRow =
        tpl.Has(EPart::Column) && (tpl.Has(EPart::Row) || tpl.Has(EPart::RowFromSouth)) &&
        (tpl.Has(EPart::Zoom) || tpl.Has(EPart::Level) || tpl.Has(EPart::Matrix));
    if (!bColumnAndRow && !tpl.Has(EPart::Quadkey) && !tpl.Has(EPart::Bbox)) {
        return CParsed::Failure(
            "the tile is not given: use {x} and {y} (or {-y}) with {z} (or {level}), or {q}");
    }
    // This check runs last because it expands the split pieces and needs the subdomains checked
    // above.
    if (std::string reason = tpl.HostReason(); !reason.empty()) {
        return CParsed::Failure(std::move(reason));
    }
    return tpl;
}

CResult<std::vector<std::string>> CTileUrlTemplate::ParseSubdomains(const std::string& text) {
    std::vector<std::string> subdomains;
    size_t nStart = 0;
    for (;;) {
        const size_t nComma = text.find(',', nStart);
        // At the last part nComma is npos, so substr takes the rest. "a,,b", "a," and "" each
        // yield an empty part and are refused.
        const std::string part = text.substr(nStart, nComma - nStart);
        if (part.empty() || !std::all_of(part.begin(), part.end(), IsSubdomainCharacter)) {
            return CResult<std::vector<std::string>>::Failure(
                "subdomains are letters, digits and '-', separated by commas");
        }
        subdomains.push_back(part);
        if (nComma == std::string::npos) {
            return subdomains;
        }
        nStart = nComma + 1;
    }
}

void CTileUrlTemplate::AppendPart(EPart ePart, const CTileIndex& tile, std::string& url) const {
    switch (ePart) {
        case EPart::Zoom:
            url += std::to_string(ZoomOfLevel(tile.m_nLevel));
            break;
        case EPart::Column:
            url += std::to_string(tile.m_nX);
            break;
        case EPart::Row:
            url += std::to_string(tile.m_nY);
            break;
        case EPart::RowFromSouth:
            // Counts rows from the south instead: at zoom 2 there are four rows, so row 0 becomes
            // 3.
            url += std::to_string(FlippedRow(ZoomOfLevel(tile.m_nLevel), tile.m_nY));
            break;
        case EPart::Quadkey:
            url += TileQuadkey(tile);
            break;
        case EPart::Level:
            url += std::to_string(tile.m_nLevel);
            break;
        case EPart::Subdomain: {
            // Neighbouring tiles go to different hosts, and a tile always to the same one.
            const auto nCount = static_cast<int64_t>(m_values.subdomains.size());
            const int64_t nSum = int64_t{tile.m_nX} + tile.m_nY;
            // In C++, % keeps the sign of a negative sum, so adding nCount and taking % again
            // keeps the index in [0, nCount). For example, x 5 and y 2 with three subdomains give
            // 7 % 3 = 1, the second subdomain. nCount is never 0 here because ParseWith refuses
            // {s} without subdomains.
            url += m_values.subdomains[static_cast<size_t>(((nSum % nCount) + nCount) % nCount)];
            break;
        }
        case EPart::Bbox:
            url += TileBboxText(tile);
            break;
        case EPart::Size:
            url += std::to_string(m_values.nTileSize);
            break;
        case EPart::Retina:
            url += m_values.bRetina ? "@2x" : "";
            break;
        case EPart::Matrix: {
            const int32_t nZoom = ZoomOfLevel(tile.m_nLevel);
            // A zoom with no name writes nothing; HasZoomFor reports such zooms.
            if (nZoom >= 0 && static_cast<size_t>(nZoom) < m_values.matrixNames.size()) {
                url += m_values.matrixNames[static_cast<size_t>(nZoom)];
            }
            break;
        }
        case EPart::Text:
            break;
    }
}

std::string CTileUrlTemplate::Expand(const CTileIndex& tile) const {
    std::string url;
    // This is only a capacity hint for the placeholder digits; longer URLs still grow.
    url.reserve(m_strText.size() + 32);
    for (const CPiece& piece : m_pieces) {
        if (piece.ePart == EPart::Text) {
            url += piece.strText;
        } else {
            AppendPart(piece.ePart, tile, url);
        }
    }
    return url;
}

bool CTileUrlTemplate::HasZoomFor(int32_t nZoom) const {
    if (!Has(EPart::Matrix)) {
        return true;
    }
    // This matches AppendPart: the zoom must index a name, and an empty name counts as none.
    return nZoom >= 0 && static_cast<size_t>(nZoom) < m_values.matrixNames.size() &&
           !m_values.matrixNames[static_cast<size_t>(nZoom)].empty();
}

std::string TileBboxText(const CTileIndex& tile) {
    // The world is 2 pi R metres on a side, centred on (0, 0).
    const double dHalfWorld = kPi * kSphereRadiusMeters;
    const double dTile = 2.0 * dHalfWorld / static_cast<double>(TilesPerSide(tile.m_nLevel));
    // Rows count south from the top edge, so a tile's south edge uses m_nY + 1. At level 17 (one
    // tile) the four edges are -pi R, -pi R, pi R and pi R, which is the whole world.
    const double dEdges[] = {-dHalfWorld + tile.m_nX * dTile, dHalfWorld - (tile.m_nY + 1) * dTile,
                             -dHalfWorld + (tile.m_nX + 1) * dTile, dHalfWorld - tile.m_nY * dTile};
    std::string text;
    for (const double dEdge : dEdges) {
        std::array<char, 32> buffer{};
        const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), dEdge);
        text += text.empty() ? "" : ",";
        // If a conversion fails, nothing is appended for that edge.
        text.append(buffer.data(), ec == std::errc() ? end : buffer.data());
    }
    return text;
}

std::string TileQuadkey(const CTileIndex& tile) {
    std::string quadkey;
    for (int32_t nStep = ZoomOfLevel(tile.m_nLevel); nStep > 0; --nStep) {
        // Bit nStep - 1 of the column adds 1 and the same bit of the row adds 2. At zoom 2, column
        // 3 and row 1 give '1' and then '3', so the quadkey is "13".
        const uint32_t nMask = uint32_t{1} << (nStep - 1);
        const auto x = static_cast<uint32_t>(tile.m_nX);
        const auto y = static_cast<uint32_t>(tile.m_nY);
        quadkey += static_cast<char>('0' + ((x & nMask) ? 1 : 0) + ((y & nMask) ? 2 : 0));
    }
    return quadkey;
}
