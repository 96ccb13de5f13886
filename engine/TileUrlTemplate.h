// A tile URL as a deployment writes it for a server of its own form, such as
// "https://{s}.tiles.example.net/{z}/{x}/{y}.png?key=abc". Placeholders: {z} zoom, {x} column,
// {y} row from the north, {-y} row from the south, {q} quadkey, {level} the program's level, {s}
// one of the template's subdomains. A CTileUrlTemplate exists only for text that passed the check.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/TileGeometry.h"

class CTileUrlTemplate {
public:
    // A tile-host value is a template when it has a '{'; otherwise it is a host.
    static bool IsTemplateText(const std::wstring& text);

    // The text read as a template with these subdomains for {s}; nullopt when it is not one,
    // with strReason saying why in a few words ("{s} needs subdomains").
    static std::optional<CTileUrlTemplate> Parse(const std::wstring& text,
                                                 const std::vector<std::wstring>& subdomains,
                                                 std::wstring& strReason);

    // "a,b,c" as a list of subdomains; nullopt with the reason when one is empty or not made of
    // letters, digits and '-'.
    static std::optional<std::vector<std::wstring>> ParseSubdomains(const std::wstring& text,
                                                                    std::wstring& strReason);

    // The URL of a tile in UTF-8. The subdomain depends only on the tile, so a rerun asks the
    // same host.
    std::string Expand(const CTileIndex& tile) const;

    const std::wstring& Text() const { return m_strText; }
    bool operator==(const CTileUrlTemplate& other) const = default;

private:
    enum class EPart { Text, Zoom, Column, Row, RowFromSouth, Quadkey, Level, Subdomain };
    struct CPiece {
        EPart ePart = EPart::Text;
        std::string strText;  // for EPart::Text, in UTF-8
        bool operator==(const CPiece& other) const = default;
    };

    CTileUrlTemplate() = default;
    // Cuts the text into pieces; false with the reason at a stray brace or an unknown name.
    bool Split(std::wstring& strReason);
    bool Has(EPart ePart) const;
    // Why the scheme's host part is not a host once its placeholders are filled; empty if it is.
    std::string HostReason() const;
    void AppendPart(EPart ePart, const CTileIndex& tile, std::string& url) const;

    std::wstring m_strText;
    std::vector<CPiece> m_pieces;
    std::vector<std::string> m_subdomains;  // in UTF-8
};

// The tile's quadkey: one digit 0-3 per zoom step, the coarsest first; empty at zoom 0.
std::string TileQuadkey(const CTileIndex& tile);
