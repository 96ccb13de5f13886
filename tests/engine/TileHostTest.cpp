/*
 * Tests how tile hosts are configured. CTileHost::Parse turns a host entry into a base URL, or
 * refuses it with a reason text. A CTileHostTable holds one host per language and server entry and
 * starts from the hosts of the compiled g_strTileUrl templates. TileUrl puts the entry's base in
 * front of its row's path, with the tile's column, row and zoom filled in. The tests check each
 * accepted entry's URL and each refusal's exact reason, that SetHost changes only its own entry,
 * that indices outside the table are refused, and that setting the default host back makes the
 * table equal to a fresh one.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/hosts/TileHost.h"
#include "engine/hosts/TileHostTable.h"
#include "engine/hosts/TileLocation.h"
#include "platform/Utf8.h"

namespace {

struct HostCase {
    const char* name;
    std::string entry;
    // When an entry is refused, url is empty and reason holds the exact text; when it is accepted,
    // reason is empty.
    std::string url;     // of tile (843, 388, 7) in the English row; empty when refused
    std::string reason;  // empty when accepted
};

// Row 1's path for tile (843, 388, 7): column and row as given, z = 17 - 7 = 10.
const std::string kEnglishPath = "/vt/lyrs=m@196000000&x=843&y=388&z=10&s=Galileo";

TEST(TileHostTable, EntryGivesTheUrlBuiltOrTheReasonItIsRefused) {
    const HostCase cases[] = {
        {"bare host is http", "tiles.example.net", "http://tiles.example.net", ""},
        {"host and port", "127.0.0.1:8443", "http://127.0.0.1:8443", ""},
        {"https base", "https://tiles.example.org", "https://tiles.example.org", ""},
        {"scheme in any case, host kept as written", "HTTPS://Tiles.Example.org:443",
         "https://Tiles.Example.org:443", ""},
        {"http base with port", "http://localhost:27600", "http://localhost:27600", ""},
        {"root path alone is dropped", "https://tiles.example.net/", "https://tiles.example.net",
         ""},
        {"IPv6 literal", "https://[::1]:8443", "https://[::1]:8443", ""},
        {"highest port", "tiles.example.net:65535", "http://tiles.example.net:65535", ""},

        {"space inside", "tiles example.net", "", "spaces are not allowed"},
        {"a path", "https://tiles.example.net/maps", "", "a path is not allowed"},
        {"a path without scheme", "tiles.example.net/x", "", "a path is not allowed"},
        {"a backslash path", "tiles.example.net\\x", "", "a path is not allowed"},
        {"a user name", "https://user@tiles.example.net", "", "a user name is not allowed"},
        {"user and password", "http://u:p@tiles.example.net", "", "a user name is not allowed"},
        {"a query", "tiles.example.net?x=1", "", "a query or fragment is not allowed"},
        {"carriage return and line feed", "tiles.example.net\r\nX-Evil: 1", "",
         "control characters are not allowed"},
        {"tab", "tiles.example.net\t", "", "control characters are not allowed"},
        {"NUL", std::string("tiles\0.example.net", 18), "", "control characters are not allowed"},
        {"port zero", "tiles.example.net:0", "", "the port must be a number from 1 to 65535"},
        {"port too high", "tiles.example.net:65536", "",
         "the port must be a number from 1 to 65535"},
        {"port empty", "https://tiles.example.net:", "",
         "the port must be a number from 1 to 65535"},
        {"port signed", "tiles.example.net:+80", "", "the port must be a number from 1 to 65535"},
        {"port not a number", "tiles.example.net:http", "",
         "the port must be a number from 1 to 65535"},
        {"other scheme", "ftp://tiles.example.net", "", "only http:// and https:// are allowed"},
        {"scheme only", "https://", "", "the host name is missing"},
        {"port only", ":8080", "", "the host name is missing"},
        // A placeholder in a host would take the column's place in the URL.
        {"percent sign", "tiles%d.example.net", "",
         "not a host name (letters, digits, '-' and '.') or an IP address"},
        {"underscore", "tiles_1.example.net", "",
         "not a host name (letters, digits, '-' and '.') or an IP address"},
        {"empty label", "tiles..example.net", "",
         "not a host name (letters, digits, '-' and '.') or an IP address"},
        {"label starting with a hyphen", "-tiles.example.net", "",
         "not a host name (letters, digits, '-' and '.') or an IP address"},
        {"non-ASCII name", "tüles.example.net", "",
         "not a host name (letters, digits, '-' and '.') or an IP address"},
        {"unclosed IPv6", "[::1", "",
         "not a host name (letters, digits, '-' and '.') or an IP address"},
        {"IPv6 with two double colons", "[1::2::3]", "",
         "not a host name (letters, digits, '-' and '.') or an IP address"},
    };
    for (const HostCase& c : cases) {
        const CResult<CTileHost> host = CTileHost::Parse(c.entry);
        // The reason is compared before Ok, so a wrongly refused entry shows its reason text in
        // the failure.
        EXPECT_EQ(host.Reason(), c.reason) << c.name;
        // ASSERT stops the test if Ok and an empty reason disagree, before any later case runs on
        // a bad premise.
        ASSERT_EQ(host.Ok(), c.reason.empty()) << c.name;
        if (!host) {
            continue;
        }
        CTileHostTable table;
        // Entry (1, 2) is in row 1, so the expected URL uses kEnglishPath.
        ASSERT_TRUE(table.SetHost(1, 2, *host)) << c.name;
        EXPECT_EQ(*table.TileUrl(1, 2, {843, 388, 7}), c.url + kEnglishPath) << c.name;
    }
}

TEST(TileHostTable, HostReplacesOnlyItsEntryOfItsOwnTableAndKeepsTheRowsPath) {
    const CTileHost host = CTileHost::Parse("https://tiles.example.org:8443").Value();
    const CTileIndex tile{843, 388, 7};
    // The compiled table's templates filled with the tile: what every fresh table asks.
    auto compiledUrl = [&](int32_t nLanguage, int32_t nServer) {
        std::wstring url = g_strTileUrl[nLanguage][nServer];
        for (const auto& [name, value] :
             {std::pair{L"{x}", L"843"}, std::pair{L"{y}", L"388"}, std::pair{L"{z}", L"10"}}) {
            url.replace(url.find(name), std::wstring(name).size(), value);
        }
        return WideToUtf8(url);
    };
    const CTileHostTable defaults;
    // A fresh table gives, for every entry, exactly its compiled template filled with the tile.
    for (int32_t nLanguage = 0; nLanguage < kTileUrlLanguages; ++nLanguage) {
        for (int32_t nServer = 0; nServer < kTileUrlServers; ++nServer) {
            EXPECT_EQ(*defaults.TileUrl(nLanguage, nServer, tile), compiledUrl(nLanguage, nServer));
        }
    }

    CTileHostTable table;
    ASSERT_TRUE(table.SetHost(0, 3, host));
    // The new base takes the place of the host, and row 0's path, with its label parameters, is
    // kept.
    EXPECT_EQ(*table.TileUrl(0, 3, tile),
              "https://tiles.example.org:8443/vt/lyrs=m@187000000&hl=zh-CN&src=app&x=843&y=388&"
              "z=10&s=Galileo");
    // One entry in the same row and one in the same column are still unchanged.
    EXPECT_EQ(*table.TileUrl(0, 1, tile), compiledUrl(0, 1));
    EXPECT_EQ(*table.TileUrl(1, 3, tile), compiledUrl(1, 3));
    EXPECT_FALSE(table == defaults);
    // SetHost changed the table's own entry and left the compiled template as it was.
    EXPECT_EQ(WideToUtf8(g_strTileUrl[0][3]),
              DefaultTileHost(0, 3).Base() +
                  "/vt/lyrs=m@187000000&hl=zh-CN&src=app&x={x}&y={y}&z={z}&s=Galileo")
        << "the compiled table stays";

    // Language 2 and server 4 are just past the table's ends, so SetHost refuses them and TileUrl
    // gives nothing.
    EXPECT_FALSE(table.SetHost(2, 0, host));
    EXPECT_FALSE(table.SetHost(0, 4, host));
    EXPECT_FALSE(table.TileUrl(2, 0, tile));
    EXPECT_FALSE(table.TileUrl(0, -1, tile));
    // Setting entry (0, 3) back to its default host makes this table equal to a fresh one again.
    ASSERT_TRUE(table.SetHost(0, 3, DefaultTileHost(0, 3)));
    EXPECT_TRUE(table == defaults);
}

}  // namespace
