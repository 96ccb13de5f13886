#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/TileHostTable.h"
#include "engine/TileUrlTemplate.h"
#include "platform/Utf8.h"

namespace {

const std::vector<std::wstring> kAbc = {L"a", L"b", L"c"};

CTileUrlTemplate MustParse(const std::wstring& text,
                           const std::vector<std::wstring>& subdomains = {}) {
    std::wstring strReason;
    const std::optional<CTileUrlTemplate> parsed =
        CTileUrlTemplate::Parse(text, subdomains, strReason);
    EXPECT_TRUE(parsed) << WideToUtf8(text) << ": " << WideToUtf8(strReason);
    return parsed ? *parsed : *CTileUrlTemplate::Parse(L"http://h/{q}", {}, strReason);
}

struct ExpandCase {
    const char* name;
    std::wstring text;
    CTileIndex tile;
    std::wstring url;
};

TEST(TileUrlTemplate, EachPlaceholderIsFilledFromTheTile) {
    const ExpandCase cases[] = {
        {"z x y with a key in the query",
         L"https://tiles.example.net/{z}/{x}/{y}.png?key=abc",
         {843, 388, 7},
         L"https://tiles.example.net/10/843/388.png?key=abc"},
        {"bare host is http",
         L"127.0.0.1:8080/{z}/{x}/{y}",
         {843, 388, 7},
         L"http://127.0.0.1:8080/10/843/388"},
        {"scheme in capitals",
         L"HTTPS://tiles.example.net/{z}/{x}/{y}",
         {0, 0, 17},
         L"https://tiles.example.net/0/0/0"},
        {"level instead of zoom",
         L"http://h/{level}/{x}/{y}",
         {431663, 198674, -2},
         L"http://h/-2/431663/198674"},
        {"row from the south at zoom 0", L"http://h/{z}/{x}/{-y}", {0, 0, 17}, L"http://h/0/0/0"},
        {"row from the south at zoom 10",
         L"http://h/{z}/{x}/{-y}",
         {843, 388, 7},
         L"http://h/10/843/635"},
        {"row from the south at zoom 19",
         L"http://h/{z}/{x}/{-y}",
         {431663, 198674, -2},
         L"http://h/19/431663/325613"},
        {"quadkey at zoom 0 is empty", L"http://h/q/{q}.png", {0, 0, 17}, L"http://h/q/.png"},
        {"quadkey at zoom 1", L"http://h/{q}", {1, 0, 16}, L"http://h/1"},
        {"quadkey at zoom 1, lower row", L"http://h/{q}", {1, 1, 16}, L"http://h/3"},
        {"quadkey at zoom 2", L"http://h/{q}", {3, 1, 15}, L"http://h/13"},
        {"quadkey at zoom 19",
         L"http://h/{q}",
         {431663, 198674, -2},
         L"http://h/1321001211000121131"},
        {"placeholders in the query",
         L"http://h/tile?x={x}&y={y}&z={z}",
         {5, 6, 14},
         L"http://h/tile?x=5&y=6&z=3"},
        {"a placeholder twice", L"http://h/{z}/{x}/{y}/{z}", {1, 2, 15}, L"http://h/2/1/2/2"},
    };
    for (const ExpandCase& c : cases) {
        EXPECT_EQ(MustParse(c.text).Expand(c.tile), WideToUtf8(c.url)) << c.name;
    }
}

TEST(TileUrlTemplate, SubdomainDependsOnlyOnTheTileAndSpreadsOverTheList) {
    const CTileUrlTemplate first = MustParse(L"https://{s}.tiles.example.net/{z}/{x}/{y}", kAbc);
    const CTileUrlTemplate again = MustParse(L"https://{s}.tiles.example.net/{z}/{x}/{y}", kAbc);
    std::map<std::string, int> uses;
    for (int32_t x = 100; x < 110; ++x) {
        for (int32_t y = 200; y < 209; ++y) {
            const std::string url = first.Expand({x, y, 5});
            EXPECT_EQ(url, again.Expand({x, y, 5}));
            ++uses[url.substr(8, 1)];
        }
    }
    // 90 tiles over three hosts: each gets its third.
    EXPECT_EQ(uses, (std::map<std::string, int>{{"a", 30}, {"b", 30}, {"c", 30}}));
    EXPECT_NE(first.Expand({0, 0, 5}).substr(8, 1), first.Expand({1, 0, 5}).substr(8, 1));
}

struct RefusalCase {
    const char* name;
    std::wstring text;
    std::vector<std::wstring> subdomains;
    std::wstring reason;
};

TEST(TileUrlTemplate, BadTemplatesAreRefusedWithTheReason) {
    const std::wstring kNoTile =
        L"the tile is not given: use {x} and {y} (or {-y}) with {z} (or {level}), or {q}";
    const RefusalCase cases[] = {
        {"unknown placeholder",
         L"http://h/{z}/{x}/{row}",
         {},
         L"unknown placeholder {row} (known: {z} {x} {y} {-y} {q} {level} {s})"},
        {"empty placeholder",
         L"http://h/{}/{q}",
         {},
         L"unknown placeholder {} (known: {z} {x} {y} {-y} {q} {level} {s})"},
        {"unclosed brace", L"http://h/{z}/{x}/{y", {}, L"a brace is not balanced"},
        {"closing brace alone", L"http://h/{z}/{x}/y}", {}, L"a brace is not balanced"},
        {"nested braces", L"http://h/{z{x}}/{y}", {}, L"a brace is not balanced"},
        {"subdomain without a list",
         L"http://{s}.h/{q}",
         {},
         L"{s} needs subdomains (Subdomains=a,b,c)"},
        {"no row", L"http://h/{z}/{x}.png", {}, kNoTile},
        {"no zoom", L"http://h/{x}/{y}.png", {}, kNoTile},
        {"no column", L"http://h/{z}/{-y}.png", {}, kNoTile},
        {"a space", L"http://h/{z}/{x}/{y} .png", {}, L"spaces are not allowed"},
        {"a line feed", L"http://h/{q}\nX: 1", {}, L"control characters are not allowed"},
        {"a user name", L"https://me@h/{q}", {}, L"a user name is not allowed"},
        {"user and password", L"https://me:pw@h/{q}", {}, L"a user name is not allowed"},
        {"other scheme", L"ftp://h/{z}/{x}/{y}", {}, L"only http:// and https:// are allowed"},
        {"file scheme",
         L"file:///tiles/{z}/{x}/{y}.png",
         {},
         L"only http:// and https:// are allowed"},
        {"no host", L"https:///{z}/{x}/{y}", {}, L"the host name is missing"},
        {"bad port", L"http://h:0/{q}", {}, L"the port must be a number from 1 to 65535"},
        {"a fragment", L"http://h/{q}#top", {}, L"a fragment is not allowed"},
    };
    for (const RefusalCase& c : cases) {
        std::wstring strReason;
        EXPECT_FALSE(CTileUrlTemplate::Parse(c.text, c.subdomains, strReason)) << c.name;
        EXPECT_EQ(WideToUtf8(strReason), WideToUtf8(c.reason)) << c.name;
    }
}

TEST(TileUrlTemplate, SubdomainListsAreCommaSeparatedNames) {
    std::wstring strReason;
    EXPECT_EQ(CTileUrlTemplate::ParseSubdomains(L"a,b,c", strReason), kAbc);
    EXPECT_EQ(CTileUrlTemplate::ParseSubdomains(L"tile-1", strReason),
              std::vector<std::wstring>{L"tile-1"});
    for (const std::wstring bad : {L"", L"a,,b", L"a,", L"a b", L"a.b", L"a/b"}) {
        EXPECT_FALSE(CTileUrlTemplate::ParseSubdomains(bad, strReason)) << WideToUtf8(bad);
        EXPECT_EQ(WideToUtf8(strReason),
                  "subdomains are letters, digits and '-', separated by commas");
    }
}

TEST(TileHostTable, EntryWithAUrlTemplateBuildsItsUrlsFromIt) {
    CTileHostTable table;
    const std::string hostForm = *table.TileUrl(1, 2, {843, 388, 7});
    const std::string otherEntry = *table.TileUrl(1, 1, {843, 388, 7});
    ASSERT_TRUE(table.SetUrlTemplate(1, 2, MustParse(L"http://h/{z}/{x}/{y}.png")));
    EXPECT_EQ(*table.TileUrl(1, 2, {843, 388, 7}), "http://h/10/843/388.png");
    EXPECT_EQ(*table.TileUrl(1, 1, {843, 388, 7}), otherEntry);
    EXPECT_FALSE(table.TileUrl(2, 0, {0, 0, 17}));
    EXPECT_FALSE(table.SetUrlTemplate(0, 4, MustParse(L"http://h/{q}")));

    // A host set later replaces the template.
    ASSERT_TRUE(table.SetHost(1, 2, DefaultTileHost(1, 2)));
    EXPECT_EQ(*table.TileUrl(1, 2, {843, 388, 7}), hostForm);
    EXPECT_EQ(table, CTileHostTable());
}

}  // namespace
