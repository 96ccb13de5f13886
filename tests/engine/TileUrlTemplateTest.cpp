/*
 * Checks tile URL templates: Parse and ParseWith turn a text plus a subdomain list or run values
 * into a template, Expand fills its placeholders from a tile, and each refusal carries an exact
 * reason text. Tiles are written {x, y, level}, where zoom is 17 minus the level, so {843, 388, 7}
 * is column 843, row 388 at zoom 10. The last test checks that a host table entry builds its URLs
 * from a template set on it until a host is set on it again.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/hosts/TileHostTable.h"
#include "engine/hosts/TileUrlTemplate.h"
#include "platform/Utf8.h"

namespace {

const std::vector<std::string> kAbc = {"a", "b", "c"};

// Parses a template that a case expects to be good, recording a test failure with the parser's
// reason when it is not.
CTileUrlTemplate MustParse(const std::string& text,
                           const std::vector<std::string>& subdomains = {}) {
    const CResult<CTileUrlTemplate> parsed = CTileUrlTemplate::Parse(text, subdomains);
    EXPECT_TRUE(parsed) << text << ": " << parsed.Reason();
    // On failure a fallback template is returned so the loop goes on; the case then also fails on
    // its URL.
    return parsed ? *parsed : CTileUrlTemplate::Parse("http://h/{q}", {}).Value();
}

struct ExpandCase {
    const char* name;
    std::string text;
    // The tile as {x, y, level}; {0, 0, 17} is the single tile of zoom 0.
    CTileIndex tile;
    std::string url;
};

TEST(TileUrlTemplate, EachPlaceholderIsFilledFromTheTile) {
    // {-y} counts rows from the south as (2^zoom - 1) - y, so 1023 - 388 = 635 at zoom 10. {q} has
    // one digit per zoom, x's bit plus twice y's bit from the highest bit down: x = 3 (11) and y =
    // 1 (01) give 1 then 3, "13", and zoom 0 gives no digits.
    const ExpandCase cases[] = {
        {"z x y with a key in the query",
         "https://tiles.example.net/{z}/{x}/{y}.png?key=abc",
         {843, 388, 7},
         "https://tiles.example.net/10/843/388.png?key=abc"},
        {"bare host is http",
         "127.0.0.1:8080/{z}/{x}/{y}",
         {843, 388, 7},
         "http://127.0.0.1:8080/10/843/388"},
        {"scheme in capitals",
         "HTTPS://tiles.example.net/{z}/{x}/{y}",
         {0, 0, 17},
         "https://tiles.example.net/0/0/0"},
        {"level instead of zoom",
         "http://h/{level}/{x}/{y}",
         {431663, 198674, -2},
         "http://h/-2/431663/198674"},
        {"row from the south at zoom 0", "http://h/{z}/{x}/{-y}", {0, 0, 17}, "http://h/0/0/0"},
        {"row from the south at zoom 10",
         "http://h/{z}/{x}/{-y}",
         {843, 388, 7},
         "http://h/10/843/635"},
        {"row from the south at zoom 19",
         "http://h/{z}/{x}/{-y}",
         {431663, 198674, -2},
         "http://h/19/431663/325613"},
        {"quadkey at zoom 0 is empty", "http://h/q/{q}.png", {0, 0, 17}, "http://h/q/.png"},
        {"quadkey at zoom 1", "http://h/{q}", {1, 0, 16}, "http://h/1"},
        {"quadkey at zoom 1, lower row", "http://h/{q}", {1, 1, 16}, "http://h/3"},
        {"quadkey at zoom 2", "http://h/{q}", {3, 1, 15}, "http://h/13"},
        {"quadkey at zoom 19",
         "http://h/{q}",
         {431663, 198674, -2},
         "http://h/1321001211000121131"},
        {"placeholders in the query",
         "http://h/tile?x={x}&y={y}&z={z}",
         {5, 6, 14},
         "http://h/tile?x=5&y=6&z=3"},
        {"a placeholder twice", "http://h/{z}/{x}/{y}/{z}", {1, 2, 15}, "http://h/2/1/2/2"},
    };
    for (const ExpandCase& c : cases) {
        // Each case is parsed without subdomains; its name is printed when the URL differs.
        EXPECT_EQ(MustParse(c.text).Expand(c.tile), c.url) << c.name;
    }
}

TEST(TileUrlTemplate, SubdomainDependsOnlyOnTheTileAndSpreadsOverTheList) {
    // Two templates parsed from one text must pick the same host for a tile, so the choice comes
    // from the tile and not from state kept in a template.
    const CTileUrlTemplate first = MustParse("https://{s}.tiles.example.net/{z}/{x}/{y}", kAbc);
    const CTileUrlTemplate again = MustParse("https://{s}.tiles.example.net/{z}/{x}/{y}", kAbc);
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
    // Neighbouring columns of one row must not share a host.
    EXPECT_NE(first.Expand({0, 0, 5}).substr(8, 1), first.Expand({1, 0, 5}).substr(8, 1));
}

struct RefusalCase {
    const char* name;
    std::string text;
    std::vector<std::string> subdomains;
    std::string reason;
};

// Reasons are compared word for word, so a changed message must be changed here too.
TEST(TileUrlTemplate, BadTemplatesAreRefusedWithTheReason) {
    // The one reason for every template whose placeholders do not name a tile: a column, a row and
    // a zoom, or a quadkey.
    const std::string kNoTile =
        "the tile is not given: use {x} and {y} (or {-y}) with {z} (or {level}), or {q}";
    const RefusalCase cases[] = {
        {"unknown placeholder",
         "http://h/{z}/{x}/{row}",
         {},
         "unknown placeholder {row} (known: {z} {x} {y} {-y} {q} {level} {s})"},
        {"empty placeholder",
         "http://h/{}/{q}",
         {},
         "unknown placeholder {} (known: {z} {x} {y} {-y} {q} {level} {s})"},
        {"unclosed brace", "http://h/{z}/{x}/{y", {}, "a brace is not balanced"},
        {"closing brace alone", "http://h/{z}/{x}/y}", {}, "a brace is not balanced"},
        {"nested braces", "http://h/{z{x}}/{y}", {}, "a brace is not balanced"},
        {"subdomain without a list",
         "http://{s}.h/{q}",
         {},
         "{s} needs subdomains (Subdomains=a,b,c)"},
        {"no row", "http://h/{z}/{x}.png", {}, kNoTile},
        {"no zoom", "http://h/{x}/{y}.png", {}, kNoTile},
        {"no column", "http://h/{z}/{-y}.png", {}, kNoTile},
        {"a space", "http://h/{z}/{x}/{y} .png", {}, "spaces are not allowed"},
        {"a line feed", "http://h/{q}\nX: 1", {}, "control characters are not allowed"},
        {"a user name", "https://me@h/{q}", {}, "a user name is not allowed"},
        {"user and password", "https://me:pw@h/{q}", {}, "a user name is not allowed"},
        {"other scheme", "ftp://h/{z}/{x}/{y}", {}, "only http:// and https:// are allowed"},
        {"file scheme",
         "file:///tiles/{z}/{x}/{y}.png",
         {},
         "only http:// and https:// are allowed"},
        {"no host", "https:///{z}/{x}/{y}", {}, "the host name is missing"},
        {"bad port", "http://h:0/{q}", {}, "the port must be a number from 1 to 65535"},
        {"a fragment", "http://h/{q}#top", {}, "a fragment is not allowed"},
    };
    for (const RefusalCase& c : cases) {
        // Each case is parsed with its own subdomain list, empty in all but the ones that need
        // one.
        const CResult<CTileUrlTemplate> parsed = CTileUrlTemplate::Parse(c.text, c.subdomains);
        EXPECT_FALSE(parsed) << c.name;
        EXPECT_EQ(parsed.Reason(), c.reason) << c.name;
    }
}

// The run's values fill {size}, {r} and {matrix}; {bbox} is the tile's EPSG:3857 box, and alone
// names the tile.
TEST(TileUrlTemplate, MapServicePlaceholdersTakeTheTilesBoxAndTheRunsValues) {
    // Run values: tiles of 512 pixels, retina on, and matrix names by zoom, where zoom 1's name is
    // empty.
    CTemplateValues values;
    values.nTileSize = 512;
    values.bRetina = true;
    values.matrixNames = {"z0", "", "z2"};
    const std::string kEdge = "20037508.342789244";  // pi times the sphere's radius
    // At zoom 0 {bbox} is the whole square from -kEdge to kEdge; tile (1, 0) at zoom 1 is the
    // north-east quarter, from 0 to kEdge on both axes.
    const ExpandCase cases[] = {
        {"the world's box at zoom 0",
         "http://h/wms?BBOX={bbox}",
         {0, 0, 17},
         "http://h/wms?BBOX=-" + kEdge + ",-" + kEdge + "," + kEdge + "," + kEdge},
        {"the north-east quarter at zoom 1",
         "http://h/{bbox}",
         {1, 0, 16},
         "http://h/0,0," + kEdge + "," + kEdge},
        {"a tile at zoom 10",
         "http://h/{bbox}",
         {843, 388, 7},
         "http://h/12953936.05754539,4813698.29328726,12993071.8160274,4852834.05176927"},
        {"size and density",
         "http://h/{z}/{x}/{y}{r}.png?s={size}",
         {1, 2, 15},
         "http://h/2/1/2@2x.png?s=512"},
        {"a matrix's name", "http://h/{matrix}/{y}/{x}.png", {1, 2, 15}, "http://h/z2/2/1.png"},
    };
    for (const ExpandCase& c : cases) {
        const CResult<CTileUrlTemplate> parsed = CTileUrlTemplate::ParseWith(c.text, values);
        ASSERT_TRUE(parsed) << c.name << ": " << parsed.Reason();
        EXPECT_EQ(parsed->Expand(c.tile), c.url) << c.name;
    }
    const CTileUrlTemplate matrix =
        CTileUrlTemplate::ParseWith("http://h/{matrix}/{y}/{x}", values).Value();
    // Zoom 0 is named z0, zoom 1 has an empty name and zoom 3 is past the list, so of these only
    // zoom 0 is served.
    EXPECT_TRUE(matrix.HasZoomFor(0));
    EXPECT_FALSE(matrix.HasZoomFor(1));
    EXPECT_FALSE(matrix.HasZoomFor(3));
    // A template without {matrix} serves zoom 19 as well.
    EXPECT_TRUE(MustParse("http://h/{z}/{x}/{y}").HasZoomFor(19));
    // Without run values {r} is empty and {size} is 256.
    EXPECT_EQ(MustParse("http://h/{z}/{x}/{y}{r}?{size}").Expand({1, 2, 15}), "http://h/2/1/2?256");
    // Plain Parse gives no matrix set, so {matrix} is refused.
    const CResult<CTileUrlTemplate> noSet =
        CTileUrlTemplate::Parse("http://h/{matrix}/{y}/{x}", {});
    ASSERT_FALSE(noSet);
    EXPECT_EQ(noSet.Reason(), "{matrix} needs a WMTS matrix set (--wmts)");
}

TEST(TileUrlTemplate, SubdomainListsAreCommaSeparatedNames) {
    EXPECT_EQ(CTileUrlTemplate::ParseSubdomains("a,b,c").Value(), kAbc);
    EXPECT_EQ(CTileUrlTemplate::ParseSubdomains("tile-1").Value(),
              std::vector<std::string>{"tile-1"});
    // Empty lists, empty names, spaces, dots and slashes all get the same reason.
    for (const std::string bad : {"", "a,,b", "a,", "a b", "a.b", "a/b"}) {
        const CResult<std::vector<std::string>> list = CTileUrlTemplate::ParseSubdomains(bad);
        EXPECT_FALSE(list) << bad;
        EXPECT_EQ(list.Reason(), "subdomains are letters, digits and '-', separated by commas");
    }
}

TEST(TileHostTable, EntryWithAUrlTemplateBuildsItsUrlsFromIt) {
    CTileHostTable table;
    // The URL entry (1, 2) builds from its host, kept to compare once the template is gone.
    const std::string hostForm = *table.TileUrl(1, 2, {843, 388, 7});
    const std::string otherEntry = *table.TileUrl(1, 1, {843, 388, 7});
    ASSERT_TRUE(table.SetUrlTemplate(1, 2, MustParse("http://h/{z}/{x}/{y}.png")));
    EXPECT_EQ(*table.TileUrl(1, 2, {843, 388, 7}), "http://h/10/843/388.png");
    // A template on one entry leaves the others' URLs unchanged.
    EXPECT_EQ(*table.TileUrl(1, 1, {843, 388, 7}), otherEntry);
    // Entry (2, 0) gives no URL, and entry (0, 4) refuses a template.
    EXPECT_FALSE(table.TileUrl(2, 0, {0, 0, 17}));
    EXPECT_FALSE(table.SetUrlTemplate(0, 4, MustParse("http://h/{q}")));

    // A host set later replaces the template.
    ASSERT_TRUE(table.SetHost(1, 2, DefaultTileHost(1, 2)));
    EXPECT_EQ(*table.TileUrl(1, 2, {843, 388, 7}), hostForm);
    // With the default host set again the table equals a new one, so no trace of the template is
    // left.
    EXPECT_EQ(table, CTileHostTable());
}

}  // namespace
