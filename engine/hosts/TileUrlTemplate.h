// A tile URL as a deployment writes it for a server of its own form, such as
// "https://{s}.tiles.example.net/{z}/{x}/{y}.png?key=abc". Placeholders: {z} zoom, {x} column,
// {y} row from the north, {-y} row from the south, {q} quadkey, {level} the program's level, {s}
// one of the template's subdomains. A CTileUrlTemplate exists only for text that passed the check.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/geometry/TileGeometry.h"
#include "platform/Result.h"

class CTileUrlTemplate {
public:
    // A tile-host value is a template when it has a '{'; otherwise it is a host.
    static bool IsTemplateText(std::string_view text);

    // The UTF-8 text read as a template with these subdomains for {s}; the failure says why
    // in a few words ("{s} needs subdomains").
    static CResult<CTileUrlTemplate> Parse(const std::string& text,
                                           const std::vector<std::string>& subdomains);

    // "a,b,c" as a list of subdomains; refused when one is empty or not made of letters,
    // digits and '-'.
    static CResult<std::vector<std::string>> ParseSubdomains(const std::string& text);

    // The URL of a tile in UTF-8. The subdomain depends only on the tile, so a rerun asks the
    // same host.
    std::string Expand(const CTileIndex& tile) const;

    const std::string& Text() const { return m_strText; }  // UTF-8
    bool operator==(const CTileUrlTemplate& other) const = default;

private:
    enum class EPart { Text, Zoom, Column, Row, RowFromSouth, Quadkey, Level, Subdomain };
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
    std::vector<std::string> m_subdomains;  // in UTF-8
};

// The tile's quadkey: one digit 0-3 per zoom step, the coarsest first; empty at zoom 0.
std::string TileQuadkey(const CTileIndex& tile);
