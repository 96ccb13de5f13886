// A tile URL as a deployment writes it for a server of its own form, such as
// "https://{s}.tiles.example.net/{z}/{x}/{y}.png?key=abc". Placeholders: {z} zoom, {x} column,
// {y} row from the north, {-y} row from the south, {q} quadkey, {level} the program's level, {s}
// one of the template's subdomains, {bbox} the tile's edges in EPSG:3857 metres
// (minx,miny,maxx,maxy, as a WMS GetMap asks), {size} its side in pixels, {r} "@2x" for
// high-density tiles, and {matrix} the name a WMTS matrix set gives the tile's zoom. A
// CTileUrlTemplate exists only for text that passed the check.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/geometry/TileGeometry.h"
#include "platform/Result.h"

// What a template's placeholders take besides the tile: the run's choices, not the tile's.
struct CTemplateValues {
    std::vector<std::string> subdomains;   // for {s}, in UTF-8
    int32_t nTileSize = 256;               // for {size}: pixels on a side
    bool bRetina = false;                  // {r} is "@2x" (else empty)
    std::vector<std::string> matrixNames;  // for {matrix}: by zoom; empty where a zoom has none
    bool operator==(const CTemplateValues& other) const = default;
};

class CTileUrlTemplate {
public:
    // A tile-host value is a template when it has a '{'; otherwise it is a host.
    static bool IsTemplateText(std::string_view text);

    // The UTF-8 text read as a template with these subdomains for {s}; the failure says why
    // in a few words ("{s} needs subdomains").
    static CResult<CTileUrlTemplate> Parse(const std::string& text,
                                           const std::vector<std::string>& subdomains);
    // The same with the run's values for {size}, {r} and {matrix} too.
    static CResult<CTileUrlTemplate> ParseWith(const std::string& text,
                                               const CTemplateValues& values);

    // "a,b,c" as a list of subdomains; refused when one is empty or not made of letters,
    // digits and '-'.
    static CResult<std::vector<std::string>> ParseSubdomains(const std::string& text);

    // The URL of a tile in UTF-8. The subdomain depends only on the tile, so a rerun asks the
    // same host.
    std::string Expand(const CTileIndex& tile) const;

    const std::string& Text() const { return m_strText; }  // UTF-8
    const CTemplateValues& Values() const { return m_values; }
    // Whether tiles of this zoom can be asked for: false only where the template's {matrix} has
    // no name for the zoom.
    bool HasZoomFor(int32_t nZoom) const;
    bool operator==(const CTileUrlTemplate& other) const = default;

private:
    enum class EPart {
        Text,
        Zoom,
        Column,
        Row,
        RowFromSouth,
        Quadkey,
        Level,
        Subdomain,
        Bbox,
        Size,
        Retina,
        Matrix
    };
    struct CPiece {
        EPart ePart = EPart::Text;
        std::string strText;  // for EPart::Text, in UTF-8
        bool operator==(const CPiece& other) const = default;
    };

    CTileUrlTemplate() = default;
    // Cuts the text into pieces; refused at a stray brace or an unknown name.
    CStatus Split();
    bool Has(EPart ePart) const;
    // Why the scheme's host part is not a host once its placeholders are filled; empty if it is.
    std::string HostReason() const;
    void AppendPart(EPart ePart, const CTileIndex& tile, std::string& url) const;

    std::string m_strText;
    std::vector<CPiece> m_pieces;
    CTemplateValues m_values;
};

// The tile's edges in EPSG:3857 metres as "minx,miny,maxx,maxy", each number in its shortest
// exact form.
std::string TileBboxText(const CTileIndex& tile);

// The tile's quadkey: one digit 0-3 per zoom step, the coarsest first; empty at zoom 0.
std::string TileQuadkey(const CTileIndex& tile);
