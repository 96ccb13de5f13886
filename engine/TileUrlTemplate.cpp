/*
 * Validates a deployment's tile URL template and expands it per tile. Parse checks the characters,
 * normalises or adds the scheme, and Split cuts the text into literal pieces and placeholder
 * pieces. It then requires subdomains for {s} and enough placeholders to name a tile. HostReason
 * expands the template once per subdomain and checks the authority. Expand later joins the same
 * pieces for a real tile, with AppendPart turning each placeholder into text, so the checked and
 * fetched URLs are built the same way.
 */
#include "engine/TileUrlTemplate.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "engine/TileHost.h"
#include "engine/TileLocation.h"
#include "engine/TileNumbering.h"
#include "http/Url.h"
#include "platform/Utf8.h"
#include "support/StringUtil.h"

namespace {

bool IsSubdomainCharacter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
           c == L'-';
}

std::string CharacterReason(std::string_view text) {
    // The checks run in this order and the first reason found is the one reported.
    if (std::string reason = ControlOrSpaceReason(text); !reason.empty()) {
        return reason;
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

bool CTileUrlTemplate::IsTemplateText(const std::wstring& text) {
    return text.find(L'{') != std::wstring::npos;
}

// Example: "a{x}b" gives Text "a", Column, Text "b". Neighbouring literal characters are gathered
// and converted to UTF-8 once per run.
bool CTileUrlTemplate::Split(std::wstring& strReason) {
    static const std::pair<std::wstring_view, EPart> kNames[] = {
        {L"z", EPart::Zoom},          {L"x", EPart::Column},  {L"y", EPart::Row},
        {L"-y", EPart::RowFromSouth}, {L"q", EPart::Quadkey}, {L"level", EPart::Level},
        {L"s", EPart::Subdomain},
    };
    const std::wstring& text = m_strText;
    std::wstring strPlain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'{' && text[i] != L'}') {
            strPlain += text[i];
            continue;
        }
        const size_t nClose = text[i] == L'{' ? text.find_first_of(L"{}", i + 1) : i;
        // A '}' before any '{', or a '{' with no '}' or with another '{' first, fails. "{}"
        // reaches the name lookup as an empty name and is reported as unknown.
        if (text[i] == L'}' || nClose == std::wstring::npos || text[nClose] == L'{') {
            strReason = L"a brace is not balanced";
            return false;
        }
        const std::wstring_view name(text.data() + i + 1, nClose - i - 1);
        const auto* pFound = std::find_if(std::begin(kNames), std::end(kNames),
                                          [&](const auto& entry) { return entry.first == name; });
        if (pFound == std::end(kNames)) {
            strReason = L"unknown placeholder {" + std::wstring(name) +
                        L"} (known: {z} {x} {y} {-y} {q} {level} {s})";
            return false;
        }
        if (!strPlain.empty()) {
            m_pieces.push_back({EPart::Text, WideToUtf8(std::exchange(strPlain, {}))});
        }
        m_pieces.push_back({pFound->second, {}});
        // The loop's ++i then steps past the '}'.
        i = nClose;
    }
    if (!strPlain.empty()) {
        m_pieces.push_back({EPart::Text, WideToUtf8(strPlain)});
    }
    return true;
}

bool CTileUrlTemplate::Has(EPart ePart) const {
    return std::any_of(m_pieces.begin(), m_pieces.end(),
                       [ePart](const CPiece& piece) { return piece.ePart == ePart; });
}

std::string CTileUrlTemplate::HostReason() const {
    // Every subdomain must give a host; other placeholders stand for digits.
    const CTileIndex anyTile{0, 0, 0};
    const std::vector<std::string> subdomains =
        m_subdomains.empty() ? std::vector<std::string>{"a"} : m_subdomains;
    for (const std::string& subdomain : subdomains) {
        std::string url;
        for (const CPiece& piece : m_pieces) {
            if (piece.ePart == EPart::Text) {
                url += piece.strText;
            } else if (piece.ePart == EPart::Subdomain) {
                url += subdomain;
            } else {
                AppendPart(piece.ePart, anyTile, url);
            }
        }
        const size_t nHostStart = url.find("://") + 3;
        const size_t nHostEnd = url.find_first_of("/?\\", nHostStart);
        const std::string_view authority =
            std::string_view(url).substr(nHostStart, nHostEnd - nHostStart);
        if (authority.find('@') != std::string_view::npos) {
            return "a user name is not allowed";
        }
        if (std::string reason = AuthorityReason(authority); !reason.empty()) {
            return reason;
        }
    }
    return {};
}

std::optional<CTileUrlTemplate> CTileUrlTemplate::Parse(const std::wstring& text,
                                                        const std::vector<std::wstring>& subdomains,
                                                        std::wstring& strReason) {
    strReason.clear();
    if (const std::string reason = CharacterReason(WideToUtf8(text)); !reason.empty()) {
        strReason = Utf8ToWide(reason);
        return std::nullopt;
    }
    std::wstring_view rest = text;
    std::wstring scheme = L"http";
    const size_t nSchemeEnd = rest.find(L"://");
    if (nSchemeEnd != std::wstring_view::npos && rest.find_first_of(L"/?{") > nSchemeEnd) {
        scheme = LowerAscii(std::wstring(rest.substr(0, nSchemeEnd)));
        if (!IsFetchableScheme(WideToUtf8(scheme))) {
            strReason = L"only http:// and https:// are allowed";
            return std::nullopt;
        }
        rest.remove_prefix(nSchemeEnd + 3);
    }
    CTileUrlTemplate tpl;
    tpl.m_strText = scheme + L"://" + std::wstring(rest);
    for (const std::wstring& subdomain : subdomains) {
        tpl.m_subdomains.push_back(WideToUtf8(subdomain));
    }
    if (!tpl.Split(strReason)) {
        return std::nullopt;
    }
    if (tpl.Has(EPart::Subdomain) && subdomains.empty()) {
        strReason = L"{s} needs subdomains (Subdomains=a,b,c)";
        return std::nullopt;
    }
    // Either {q} alone is enough, or a column with {y} or {-y} and with {z} or {level}.
    const bool bColumnAndRow = tpl.Has(EPart::Column) &&
                               (tpl.Has(EPart::Row) || tpl.Has(EPart::RowFromSouth)) &&
                               (tpl.Has(EPart::Zoom) || tpl.Has(EPart::Level));
    if (!bColumnAndRow && !tpl.Has(EPart::Quadkey)) {
        strReason =
            L"the tile is not given: use {x} and {y} (or {-y}) with {z} (or {level}), "
            L"or {q}";
        return std::nullopt;
    }
    if (const std::string reason = tpl.HostReason(); !reason.empty()) {
        strReason = Utf8ToWide(reason);
        return std::nullopt;
    }
    return tpl;
}

std::optional<std::vector<std::wstring>> CTileUrlTemplate::ParseSubdomains(
    const std::wstring& text, std::wstring& strReason) {
    strReason.clear();
    std::vector<std::wstring> subdomains;
    size_t nStart = 0;
    for (;;) {
        const size_t nComma = text.find(L',', nStart);
        // At the last part, nComma is npos and substr takes the rest of the text. Empty text,
        // "a,,b" and a trailing comma each produce an empty part and are rejected.
        const std::wstring part = text.substr(nStart, nComma - nStart);
        if (part.empty() || !std::all_of(part.begin(), part.end(), IsSubdomainCharacter)) {
            strReason = L"subdomains are letters, digits and '-', separated by commas";
            return std::nullopt;
        }
        subdomains.push_back(part);
        if (nComma == std::wstring::npos) {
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
            // Both {z} and {-y} use ZoomOfLevel, so level 0 gives zoom 17.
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
            const auto nCount = static_cast<int64_t>(m_subdomains.size());
            // The sum is taken in 64 bits so that it cannot overflow. The double modulo keeps the
            // index non-negative. A {s} piece exists only when Parse had subdomains, so nCount is
            // not zero. Example: three subdomains and tile x 5, y 7 give 12 % 3 = 0, the first
            // one.
            const int64_t nSum = int64_t{tile.m_nX} + tile.m_nY;
            url += m_subdomains[static_cast<size_t>(((nSum % nCount) + nCount) % nCount)];
            break;
        }
        case EPart::Text:
            break;
    }
}

std::string CTileUrlTemplate::Expand(const CTileIndex& tile) const {
    std::string url;
    // The reserve only avoids regrowth; placeholder text may still make the URL longer.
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

std::string TileQuadkey(const CTileIndex& tile) {
    std::string quadkey;
    for (int32_t nStep = ZoomOfLevel(tile.m_nLevel); nStep > 0; --nStep) {
        // Each step takes bit nStep-1 of x as 1 and of y as 2, highest bit first. Example: zoom 2
        // (level 15), x 3, y 1 gives '1' then '3', so "13". Zoom 0 or below gives "".
        const uint32_t nMask = uint32_t{1} << (nStep - 1);
        const auto x = static_cast<uint32_t>(tile.m_nX);
        const auto y = static_cast<uint32_t>(tile.m_nY);
        quadkey += static_cast<char>('0' + ((x & nMask) ? 1 : 0) + ((y & nMask) ? 2 : 0));
    }
    return quadkey;
}
