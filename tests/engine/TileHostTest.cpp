#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/TileHost.h"
#include "engine/TileHostTable.h"
#include "engine/TileLocation.h"
#include "platform/Utf8.h"

namespace {

struct HostCase {
    const char* name;
    std::wstring entry;
    std::wstring url;     // of tile (843, 388, 7) in the English row; empty when refused
    std::wstring reason;  // empty when accepted
};

const std::wstring kEnglishPath = L"/vt/lyrs=m@196000000&x=843&y=388&z=10&s=Galileo";

TEST(TileHostTable, EntryGivesTheUrlBuiltOrTheReasonItIsRefused) {
    const HostCase cases[] = {
        {"bare host is http", L"tiles.example.net", L"http://tiles.example.net", L""},
        {"host and port", L"127.0.0.1:8443", L"http://127.0.0.1:8443", L""},
        {"https base", L"https://tiles.example.org", L"https://tiles.example.org", L""},
        {"scheme in any case, host kept as written", L"HTTPS://Tiles.Example.org:443",
         L"https://Tiles.Example.org:443", L""},
        {"http base with port", L"http://localhost:27600", L"http://localhost:27600", L""},
        {"root path alone is dropped", L"https://tiles.example.net/", L"https://tiles.example.net",
         L""},
        {"IPv6 literal", L"https://[::1]:8443", L"https://[::1]:8443", L""},
        {"highest port", L"tiles.example.net:65535", L"http://tiles.example.net:65535", L""},

        {"space inside", L"tiles example.net", L"", L"spaces are not allowed"},
        {"a path", L"https://tiles.example.net/maps", L"", L"a path is not allowed"},
        {"a path without scheme", L"tiles.example.net/x", L"", L"a path is not allowed"},
        {"a backslash path", L"tiles.example.net\\x", L"", L"a path is not allowed"},
        {"a user name", L"https://user@tiles.example.net", L"", L"a user name is not allowed"},
        {"user and password", L"http://u:p@tiles.example.net", L"", L"a user name is not allowed"},
        {"a query", L"tiles.example.net?x=1", L"", L"a query or fragment is not allowed"},
        {"carriage return and line feed", L"tiles.example.net\r\nX-Evil: 1", L"",
         L"control characters are not allowed"},
        {"tab", L"tiles.example.net\t", L"", L"control characters are not allowed"},
        {"NUL", std::wstring(L"tiles\0.example.net", 18), L"",
         L"control characters are not allowed"},
        {"port zero", L"tiles.example.net:0", L"", L"the port must be a number from 1 to 65535"},
        {"port too high", L"tiles.example.net:65536", L"",
         L"the port must be a number from 1 to 65535"},
        {"port empty", L"https://tiles.example.net:", L"",
         L"the port must be a number from 1 to 65535"},
        {"port signed", L"tiles.example.net:+80", L"",
         L"the port must be a number from 1 to 65535"},
        {"port not a number", L"tiles.example.net:http", L"",
         L"the port must be a number from 1 to 65535"},
        {"other scheme", L"ftp://tiles.example.net", L"", L"only http:// and https:// are allowed"},
        {"scheme only", L"https://", L"", L"the host name is missing"},
        {"port only", L":8080", L"", L"the host name is missing"},
        // A placeholder in a host would take the column's place in the URL.
        {"percent sign", L"tiles%d.example.net", L"",
         L"not a host name (letters, digits, '-' and '.') or an IP address"},
        {"underscore", L"tiles_1.example.net", L"",
         L"not a host name (letters, digits, '-' and '.') or an IP address"},
        {"empty label", L"tiles..example.net", L"",
         L"not a host name (letters, digits, '-' and '.') or an IP address"},
        {"label starting with a hyphen", L"-tiles.example.net", L"",
         L"not a host name (letters, digits, '-' and '.') or an IP address"},
        {"non-ASCII name", L"tüles.example.net", L"",
         L"not a host name (letters, digits, '-' and '.') or an IP address"},
        {"unclosed IPv6", L"[::1", L"",
         L"not a host name (letters, digits, '-' and '.') or an IP address"},
        {"IPv6 with two double colons", L"[1::2::3]", L"",
         L"not a host name (letters, digits, '-' and '.') or an IP address"},
    };
    for (const HostCase& c : cases) {
        std::wstring reason = L"left over";
        const std::optional<CTileHost> host = CTileHost::Parse(c.entry, reason);
        EXPECT_EQ(reason, c.reason) << c.name;
        ASSERT_EQ(host.has_value(), c.reason.empty()) << c.name;
        if (!host) {
            continue;
        }
        CTileHostTable table;
        ASSERT_TRUE(table.SetHost(1, 2, *host)) << c.name;
        EXPECT_EQ(*table.TileUrl(1, 2, {843, 388, 7}), WideToUtf8(c.url + kEnglishPath)) << c.name;
    }
}

TEST(TileHostTable, HostReplacesOnlyItsEntryOfItsOwnTableAndKeepsTheRowsPath) {
    std::wstring reason;
    const CTileHost host = *CTileHost::Parse(L"https://tiles.example.org:8443", reason);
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
    for (int32_t nLanguage = 0; nLanguage < kTileUrlLanguages; ++nLanguage) {
        for (int32_t nServer = 0; nServer < kTileUrlServers; ++nServer) {
            EXPECT_EQ(*defaults.TileUrl(nLanguage, nServer, tile), compiledUrl(nLanguage, nServer));
        }
    }

    CTileHostTable table;
    ASSERT_TRUE(table.SetHost(0, 3, host));
    EXPECT_EQ(*table.TileUrl(0, 3, tile),
              "https://tiles.example.org:8443/vt/lyrs=m@187000000&hl=zh-CN&src=app&x=843&y=388&"
              "z=10&s=Galileo");
    EXPECT_EQ(*table.TileUrl(0, 1, tile), compiledUrl(0, 1));
    EXPECT_EQ(*table.TileUrl(1, 3, tile), compiledUrl(1, 3));
    EXPECT_FALSE(table == defaults);
    EXPECT_EQ(std::wstring(g_strTileUrl[0][3]),
              DefaultTileHost(0, 3).Base() +
                  L"/vt/lyrs=m@187000000&hl=zh-CN&src=app&x={x}&y={y}&z={z}&s=Galileo")
        << "the compiled table stays";

    EXPECT_FALSE(table.SetHost(2, 0, host));
    EXPECT_FALSE(table.SetHost(0, 4, host));
    EXPECT_FALSE(table.TileUrl(2, 0, tile));
    EXPECT_FALSE(table.TileUrl(0, -1, tile));
    ASSERT_TRUE(table.SetHost(0, 3, DefaultTileHost(0, 3)));
    EXPECT_TRUE(table == defaults);
}

}  // namespace
