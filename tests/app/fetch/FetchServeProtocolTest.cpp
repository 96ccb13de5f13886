// orvelle-fetch serve as clients other than a quiet one meet it: many idle and slow
// connections, pipelined requests, links and FIFOs in the folder, other methods, conditional
// requests, cross-origin pages, discovery documents, several sources and a source that breaks.
// Raw loopback sockets, so that every byte on the wire is the test's, and a real browser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FetchProcess.h"
#include "ServeFixture.h"
#include "engine/folder/SaveFolderLayout.h"
#include "engine/geometry/TileNumbering.h"
#include "tests/common/ShellCommand.h"
#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

namespace {

namespace fs = std::filesystem;
using test_files::ReadFile;
using test_files::WriteFile;

// The tile most checks use, in the server's zoom, x, y numbering.
const CZxyTile kFirst{12, 3370, 1549};

fs::path TileFileOf(const fs::path& save, const CZxyTile& t) {
    // The server's zoom is turned into the folder's level before the layout builds the file path.
    return TileFile(save, CTileIndex{t.x, t.y, LevelOfZoom(t.z)});
}

// A request on a fresh connection is answered with the tile while others hold theirs.
void ExpectAnsweredBeside(int nPort, const std::string& what, const CZxyTile& t = kFirst) {
    // A new connection shows that the server still accepts and answers while the connections the
    // caller holds stay open.
    CRawConnection fresh(nPort);
    ASSERT_TRUE(fresh.Send(RawRequest("GET", TilePath(t)))) << what;
    const CRawAnswer answer = fresh.Read();
    EXPECT_EQ(answer.nStatus, 200) << what;
    // The body must be byte for byte the local tile server's image of the same tile.
    EXPECT_TRUE(answer.body == CTileServer::TilePng(t.x, t.y, t.z)) << what;
}

// Connections that say nothing, or send their header a byte at a time, hold nobody up: each
// costs the server no thread.
TEST_F(FetchServe, IdleAndSlowConnectionsHoldNobodyUp) {
    CServe serve(s_pWork->Path(), "maps");
    // A port of 0 or less would mean the server did not come up.
    ASSERT_GT(serve.Port(), 0);
    const struct {
        const char* what;
        size_t nConnections;
        std::string sent;  // what each of them sends, and then no more
    } cases[] = {
        {"200 idle connections", 200, ""},
        {"50 connections with half a header", 50, "GET /12/3370/1549.png HTTP/1.1\r\nHo"},
        {"50 kept-alive connections after an answer", 50, RawRequest("GET", TilePath(kFirst))},
    };
    for (const auto& c : cases) {
        // A case's connections stay open until this vector is destroyed at the end of its
        // iteration.
        std::vector<std::unique_ptr<CRawConnection>> held;
        for (size_t i = 0; i < c.nConnections; ++i) {
            held.push_back(std::make_unique<CRawConnection>(serve.Port()));
            ASSERT_TRUE(held.back()->Connected()) << c.what;
            // In the idle case nothing is sent: the empty string short-circuits the Send.
            ASSERT_TRUE(c.sent.empty() || held.back()->Send(c.sent)) << c.what;
        }
        // Asked while all of the case's connections are still held.
        ExpectAnsweredBeside(serve.Port(), c.what);
    }
    EXPECT_EQ(serve.Stop(), 0);
}

// Requests sent together on one connection get their answers in order on it.
TEST_F(FetchServe, PipelinedRequestsAreAnsweredInOrder) {
    CServe serve(s_pWork->Path(), "city.pmtiles");
    CRawConnection connection(serve.Port());
    const std::vector<CZxyTile> tiles = CityTiles();
    std::string requests;
    // Five requests in a single write, the third a HEAD, followed by one for a tile the source
    // lacks.
    for (size_t i = 0; i < 5; ++i) {
        requests += RawRequest(i == 2 ? "HEAD" : "GET", TilePath(tiles[i]));
    }
    requests += RawRequest("GET", "/12/0/0.png");
    ASSERT_TRUE(connection.Send(requests));
    for (size_t i = 0; i < 5; ++i) {
        // The argument is true for the HEAD answer, whose length header is not followed by a body.
        const CRawAnswer answer = connection.Read(i == 2);
        EXPECT_EQ(answer.nStatus, 200) << i;
        EXPECT_TRUE(
            answer.body ==
            (i == 2 ? std::string() : CTileServer::TilePng(tiles[i].x, tiles[i].y, tiles[i].z)))
            << i;
    }
    // The sixth answer comes last on the same connection, after all five tiles.
    EXPECT_EQ(connection.Read().nStatus, 404);
    EXPECT_EQ(serve.Stop(), 0);
}

// A link or a FIFO at a tile's path is no tile: nothing outside the folder is served, no read
// waits for a writer, and the server still ends on SIGTERM.
TEST_F(FetchServe, LinksAndFifosInTheFolderAreNotServed) {
    const fs::path dir = s_pWork->Path();
    const fs::path save = dir / "traps";
    // Any leftover copy is cleared first; the traps go into a copy, so the shared maps folder
    // stays untouched.
    fs::remove_all(save);
    fs::copy(dir / "maps", save, fs::copy_options::recursive);
    // A file outside the copy whose text must never appear in an answer.
    WriteFile(dir / "secret.txt", "secret\n");
    const std::vector<CZxyTile> tiles = CityTiles();
    const struct {
        const char* what;
        CZxyTile tile;
        // Each case replaces one tile's file with its trap; the second argument is the work
        // directory.
        void (*make)(const fs::path& file, const fs::path& dir);
    } cases[] = {
        {"a link to a file outside", tiles[0],
         [](const fs::path& file, const fs::path& d) {
             fs::create_symlink(d / "secret.txt", file);
         }},
        {"a link to another tile", tiles[1],
         [](const fs::path& file, const fs::path&) {
             // A relative link, resolved in the tile's own folder, to the sibling 529.png (1553 %
             // 1024 is 529).
             fs::create_symlink(std::to_string(1553 % 1024) + ".png", file);
         }},
        {"a folder of the path linked outside", tiles[30],
         [](const fs::path& file, const fs::path& d) {
             // The tile's whole folder is moved out of the copy and a link is left in its place,
             // so the path leaves the folder through a folder rather than through the file.
             const fs::path folder = file.parent_path();
             fs::rename(folder, d / "moved");
             fs::create_symlink(d / "moved", folder);
         }},
        {"a FIFO", tiles[2],
         [](const fs::path& file, const fs::path&) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
        {"a link to a device", tiles[3],
         [](const fs::path& file, const fs::path&) { fs::create_symlink("/dev/zero", file); }},
    };
    for (const auto& c : cases) {
        const fs::path file = TileFileOf(save, c.tile);
        // The copied tile is removed first, so that the trap can be created at its path.
        fs::remove(file);
        c.make(file, dir);
    }
    CServe serve(dir, "traps");
    for (int nRound = 0; nRound < 3; ++nRound) {  // more than the server's threads
        for (const auto& c : cases) {
            // A fresh connection for each request.
            CRawConnection connection(serve.Port());
            ASSERT_TRUE(connection.Send(RawRequest("GET", TilePath(c.tile))));
            const CRawAnswer answer = connection.Read();
            // Every trap is answered 404, and no answer's body holds the outside file's text.
            EXPECT_EQ(answer.nStatus, 404) << c.what;
            EXPECT_EQ(answer.body.find("secret"), std::string::npos) << c.what;
        }
    }
    // A real tile answered after all the rounds shows that no thread was left blocked by a trap.
    ExpectAnsweredBeside(serve.Port(), "after the traps", tiles[5]);
    EXPECT_EQ(serve.Stop(), 0);
    // The moved folder lies outside the copy, so it is removed on its own.
    fs::remove_all(dir / "moved");
    fs::remove_all(save);
}

// Methods, validators, HEAD and the cross-origin header, each one exchange on a kept-alive
// connection.
TEST_F(FetchServe, AnswersFollowHttpForEveryMethodAndValidator) {
    CServe serve(s_pWork->Path(), "city.mbtiles");
    CRawConnection connection(serve.Port());
    ASSERT_TRUE(connection.Send(RawRequest("GET", TilePath(kFirst))));
    const CRawAnswer get = connection.Read();
    ASSERT_EQ(get.nStatus, 200);
    // The later cases send this tag back in their conditional requests.
    const std::string etag = get.Header("etag");
    ASSERT_EQ(etag.size(), 18u);
    EXPECT_FALSE(get.Header("date").empty());
    // Without --cors or --no-cors, any origin may read.
    EXPECT_EQ(get.Header("access-control-allow-origin"), "*");
    const struct {
        const char* what;
        std::string request;
        int nStatus;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"a strong tag",
         RawRequest("GET", TilePath(kFirst), "If-None-Match: " + etag + "\r\n"),
         304,
         {"etag", "date", "cache-control"},
         {"content-type"}},
        {"a weak tag",
         RawRequest("GET", TilePath(kFirst), "If-None-Match: W/" + etag + "\r\n"),
         304,
         {"etag", "date"},
         {}},
        {"any tag", RawRequest("GET", TilePath(kFirst), "If-None-Match: *\r\n"), 304, {"etag"}, {}},
        {"a list",
         RawRequest("GET", TilePath(kFirst),
                    "If-None-Match: \"0000\", W/\"1111\",  " + etag + "\r\n"),
         304,
         {"etag"},
         {}},
        {"another tag",
         RawRequest("GET", TilePath(kFirst), "If-None-Match: \"0000\"\r\n"),
         200,
         {"etag", "content-length"},
         {}},
        {"HEAD",
         RawRequest("HEAD", TilePath(kFirst)),
         200,
         {"etag", "content-length", "content-type", "date", "cache-control"},
         {}},
        {"PUT",
         RawRequest("PUT", TilePath(kFirst), "Content-Length: 3\r\n") + "abc",
         405,
         {"allow"},
         {"etag"}},
        {"POST", RawRequest("POST", TilePath(kFirst), "Content-Length: 0\r\n"), 405, {"allow"}, {}},
        {"DELETE", RawRequest("DELETE", TilePath(kFirst)), 405, {"allow"}, {}},
        {"PATCH",
         RawRequest("PATCH", "/tiles.json", "Content-Length: 2\r\n") + "{}",
         405,
         {"allow"},
         {}},
        {"OPTIONS",
         RawRequest("OPTIONS", TilePath(kFirst)),
         204,
         {"allow", "access-control-allow-methods"},
         {}},
        {"a tile it lacks",
         RawRequest("GET", "/12/0/0.png"),
         404,
         {"access-control-allow-origin"},
         {"etag"}},
        {"the health check", RawRequest("GET", "/health"), 200, {}, {}},
        {"the map library's image, a tile path's length",
         RawRequest("GET", "/leaflet/images/layers.png"),
         fs::exists("/usr/share/javascript/leaflet/images/layers.png") ? 200 : 404,
         {},
         {}},
    };
    // All cases share one kept-alive connection in order, so an answer to a request with a body
    // must leave that body consumed, or the next request would be misread.
    for (const auto& c : cases) {
        ASSERT_TRUE(connection.Send(c.request)) << c.what;
        // rfind at position 0 tests whether the request starts with HEAD, the only answer read
        // without a body.
        const CRawAnswer answer = connection.Read(c.request.rfind("HEAD", 0) == 0);
        EXPECT_EQ(answer.nStatus, c.nStatus) << c.what;
        for (const std::string& name : c.present) {
            EXPECT_TRUE(answer.Has(name)) << c.what << " lacks " << name;
        }
        for (const std::string& name : c.absent) {
            EXPECT_FALSE(answer.Has(name)) << c.what << " has " << name;
        }
        // Every refused method is answered with the same list of allowed ones.
        if (answer.nStatus == 405) {
            EXPECT_EQ(answer.Header("allow"), "GET, HEAD, OPTIONS") << c.what;
        }
        // A 304 may leave out the length; it is only checked when present.
        if (answer.nStatus == 304 && answer.Has("content-length")) {
            // Only the length a 200 would have: never the 0 of the empty answer.
            EXPECT_EQ(answer.Header("content-length"), get.Header("content-length")) << c.what;
        }
        // HEAD must match the earlier GET's length and tag exactly.
        if (std::string(c.what) == "HEAD") {
            EXPECT_EQ(answer.Header("content-length"), get.Header("content-length"));
            EXPECT_EQ(answer.Header("etag"), etag);
        }
    }
    EXPECT_EQ(serve.Stop(), 0);
}

// --cors narrows the pages that may read to one origin, --no-cors to none.
TEST_F(FetchServe, CorsOriginCanBeNarrowedOrDropped) {
    const struct {
        std::vector<std::string> options;
        std::string origin;  // empty: no header
    } cases[] = {
        {{}, "*"},
        {{"--cors", "https://app.example.net"}, "https://app.example.net"},
        {{"--no-cors"}, ""},
    };
    // A new server for each case, started with that case's options.
    for (const auto& c : cases) {
        CServe serve(s_pWork->Path(), "city.gpkg", c.options);
        CRawConnection connection(serve.Port());
        // The request's origin differs from the narrowed one, so a match shows that the configured
        // origin is sent, not the request's echoed.
        ASSERT_TRUE(connection.Send(
            RawRequest("GET", TilePath(kFirst), "Origin: https://other.example.org\r\n")));
        const CRawAnswer answer = connection.Read();
        EXPECT_EQ(answer.nStatus, 200);
        EXPECT_EQ(answer.Header("access-control-allow-origin"), c.origin);
        // Has tells a missing header from an empty one, which Header alone cannot.
        EXPECT_EQ(answer.Has("access-control-allow-origin"), !c.origin.empty());
        EXPECT_EQ(serve.Stop(), 0);
    }
    // The two options together are refused as a command-line error.
    const CFetchRunResult both =
        RunFetch(s_pWork->Path(), {"serve", "maps", "--cors", "https://a.example", "--no-cors"});
    EXPECT_EQ(both.nExitCode, 2) << both.strErr;
}

nlohmann::json JsonAt(int nPort, const std::string& path, const std::string& host = {}) {
    CRawConnection connection(nPort);
    // With a host given, the request is written by hand so that this Host reaches the server;
    // otherwise RawRequest's own request is sent.
    connection.Send(host.empty() ? RawRequest("GET", path)
                                 : "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    const CRawAnswer answer = connection.Read();
    EXPECT_EQ(answer.nStatus, 200) << path;
    EXPECT_EQ(answer.Header("content-type"), "application/json") << path;
    // With exceptions off, a body that is not JSON parses into a discarded value instead of
    // throwing, and the callers' checks then fail on it.
    return nlohmann::json::parse(answer.body, nullptr, false);
}

// TileJSON gives clients the tiles' address, zooms, edges and format; --public-url puts the
// proxy's address in it.
TEST_F(FetchServe, TileJsonDescribesTheSource) {
    CServe serve(s_pWork->Path(), "city.pmtiles");
    // Without --public-url, the request's Host decides the address written into tiles.
    const nlohmann::json doc = JsonAt(serve.Port(), "/tiles.json", "tiles.example.net:8080");
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc["tilejson"], "3.0.0");
    EXPECT_EQ(doc["tiles"][0], "http://tiles.example.net:8080/{z}/{x}/{y}.png");
    EXPECT_EQ(doc["minzoom"], 10);
    EXPECT_EQ(doc["maxzoom"], 12);
    EXPECT_EQ(doc["format"], "png");
    EXPECT_EQ(doc["name"], "maps") << "the name pack wrote into the metadata";
    ASSERT_EQ(doc["bounds"].size(), 4u);
    // TileJSON bounds are west, south, east, north, so index 0 is the west edge and index 3 the
    // north.
    EXPECT_NEAR(doc["bounds"][0].get<double>(), 116.2, 0.1);
    EXPECT_NEAR(doc["bounds"][3].get<double>(), 40.1, 0.2);
    ASSERT_EQ(doc["center"].size(), 3u);
    EXPECT_EQ(serve.Stop(), 0);

    CServe behind(s_pWork->Path(), "city.mbtiles",
                  {"--public-url", "https://tiles.example.net/maps/"});
    const nlohmann::json proxied = JsonAt(behind.Port(), "/tiles.json");
    EXPECT_EQ(proxied["tiles"][0], "https://tiles.example.net/maps/{z}/{x}/{y}.png");
    EXPECT_EQ(proxied["minzoom"], 10);
    EXPECT_EQ(proxied["maxzoom"], 12);
    EXPECT_EQ(behind.Stop(), 0);
}

// Several sources: each under its name, listed at /index.json, shown by the page at /.
TEST_F(FetchServe, SeveralSourcesAreServedUnderTheirNames) {
    // city.mbtiles and city.gpkg would both be served as city, so the command is refused before
    // serving.
    const CFetchRunResult clash =
        RunFetch(s_pWork->Path(), {"serve", "maps", "city.mbtiles", "city.gpkg", "--port", "0"});
    EXPECT_EQ(clash.nExitCode, 2);
    EXPECT_NE(clash.strErr.find("Two sources would both be served as /city/"), std::string::npos)
        << clash.strErr;

    CServe two(s_pWork->Path(), std::vector<std::string>{"maps", "city.pmtiles"});
    ASSERT_GT(two.Port(), 0);
    for (const char* name : {"maps", "city"}) {
        CRawConnection connection(two.Port());
        // A tile and the TileJSON, pipelined on one connection, both under the source's name
        // prefix.
        ASSERT_TRUE(connection.Send(RawRequest("GET", "/" + std::string(name) + TilePath(kFirst)) +
                                    RawRequest("GET", "/" + std::string(name) + "/tiles.json")));
        const CRawAnswer tile = connection.Read();
        EXPECT_EQ(tile.nStatus, 200) << name;
        EXPECT_TRUE(tile.body == CTileServer::TilePng(kFirst.x, kFirst.y, kFirst.z)) << name;
        const CRawAnswer doc = connection.Read();
        EXPECT_NE(doc.body.find("/" + std::string(name) + "/{z}/{x}/{y}.png"), std::string::npos)
            << doc.body;
    }
    // The sources are listed in the order given on the command line.
    const nlohmann::json index = JsonAt(two.Port(), "/index.json");
    ASSERT_EQ(index["sources"].size(), 2u);
    EXPECT_EQ(index["sources"][0]["name"], "maps");
    EXPECT_EQ(index["sources"][1]["kind"], "PMTiles file");
    CRawConnection page(two.Port());
    // The page, the map library's script and a tile at the root, pipelined and answered in order.
    ASSERT_TRUE(page.Send(RawRequest("GET", "/") + RawRequest("GET", "/leaflet/leaflet.js") +
                          RawRequest("GET", TilePath(kFirst))));
    const CRawAnswer html = page.Read();
    EXPECT_EQ(html.nStatus, 200);
    EXPECT_NE(html.body.find("/maps/{z}/{x}/{y}.png"), std::string::npos);
    EXPECT_NE(html.body.find("/leaflet/leaflet.js"), std::string::npos);
    const CRawAnswer script = page.Read();
    // The script is served from the system's copy when that is present, and 404 otherwise.
    EXPECT_EQ(script.nStatus, fs::exists("/usr/share/javascript/leaflet/leaflet.js") ? 200 : 404);
    EXPECT_EQ(page.Read().nStatus, 404) << "with two sources no tile is at the root";
    EXPECT_EQ(two.Stop(), 0);
}

// A PMTiles file cut short while served: 503 and a word on standard error, then served again
// once it is whole; /health follows.
TEST_F(FetchServe, ASourceCutShortIsAnswered503UntilWhole) {
    const fs::path dir = s_pWork->Path();
    const std::string whole = ReadFile(dir / "city.pmtiles");
    // A copy, so that cutting it leaves city.pmtiles whole for the other tests.
    WriteFile(dir / "cut.pmtiles", whole);
    CServe serve(dir, "cut.pmtiles");
    // Each status check uses its own connection.
    const auto status = [&serve](const std::string& path) {
        CRawConnection connection(serve.Port());
        connection.Send(RawRequest("GET", path));
        return connection.Read().nStatus;
    };
    EXPECT_EQ(status(TilePath(kFirst)), 200);
    // Halved while served; some tiles may still lie in the part left, so only more than zero 503s
    // are required.
    fs::resize_file(dir / "cut.pmtiles", whole.size() / 2);
    size_t n503 = 0;
    for (const CZxyTile& t : CityTiles()) {
        n503 += status(TilePath(t)) == 503;
    }
    EXPECT_GT(n503, 0u);
    EXPECT_TRUE(serve.Process().WaitForError("can no longer be read", kWaitLimitMs))
        << serve.Process().ErrorSoFar();
    // While the source cannot be read, the health check reports 503 as well.
    EXPECT_EQ(status("/health"), 503);
    // The whole content is written back in place, for the server to notice and reopen.
    WriteFile(dir / "cut.pmtiles", whole);
    int nLast = 0;
    // At most 600 tries, 100 ms apart, about a minute in all.
    for (int i = 0; i < 600 && nLast != 200; ++i) {  // reopened at most once a second
        nLast = status(TilePath(kFirst));
        if (nLast != 200) {
            usleep(100000);
        }
    }
    EXPECT_EQ(nLast, 200);
    EXPECT_TRUE(serve.Process().WaitForError("reads again", kWaitLimitMs));
    EXPECT_EQ(status("/health"), 200);
    EXPECT_EQ(serve.Stop(), 0);
}

// Where it listens: beyond loopback it warns; an IPv6 address reads as one in the URL.
TEST_F(FetchServe, TheAddressIsSaidAsAUrlWithAWarningBeyondLoopback) {
    const struct {
        std::string bind;
        std::string url;
        bool bWarns;
    } cases[] = {
        {"127.0.0.1", "http://127.0.0.1:", false},
        {"0.0.0.0", "http://0.0.0.0:", true},
        {"::1", "http://[::1]:", false},
        {"::", "http://[::]:", true},
    };
    for (const auto& c : cases) {
        CFetchProcess process(s_pWork->Path(), {"serve", "maps", "--port", "0", "--bind", c.bind});
        // The line telling how to end shows that the server is listening; its absence is only
        // allowed for IPv6 binds.
        if (!process.WaitForError("Ctrl-C ends", kWaitLimitMs)) {
            // A machine without IPv6 cannot listen on its addresses: that case says nothing here.
            EXPECT_NE(c.bind.find(':'), std::string::npos) << process.ErrorSoFar();
            continue;
        }
        if (c.bWarns) {
            EXPECT_TRUE(process.WaitForError("Warning: listening on " + c.bind, kWaitLimitMs));
        }
        // SIGTERM ends serving with exit code 0, after which all of standard error can be
        // searched.
        process.Signal(SIGTERM);
        const CFetchRunResult ended = process.Wait();
        EXPECT_EQ(ended.nExitCode, 0);
        EXPECT_NE(ended.strErr.find(c.url), std::string::npos) << ended.strErr;
        // The warning appears exactly when the case expects it.
        EXPECT_EQ(ended.strErr.find("Warning") != std::string::npos, c.bWarns) << ended.strErr;
    }
}

// --log prints a line per request; --help shows serve's own examples.
TEST_F(FetchServe, AccessLogAndHelp) {
    CServe serve(s_pWork->Path(), "maps", {"--log"});
    CRawConnection connection(serve.Port());
    ASSERT_TRUE(
        connection.Send(RawRequest("GET", TilePath(kFirst)) + RawRequest("GET", "/12/0/0.png")));
    EXPECT_EQ(connection.Read().nStatus, 200);
    EXPECT_EQ(connection.Read().nStatus, 404);
    serve.Process().Signal(SIGTERM);
    const CFetchRunResult ended = serve.Process().Wait();
    EXPECT_EQ(ended.nExitCode, 0);
    // Two requests give two log lines, on standard output.
    EXPECT_EQ(LinesOf(ended.strOut), 2u) << ended.strOut;
    // Each line starts with the client address, two dashes and then the bracketed time.
    EXPECT_NE(ended.strOut.find("127.0.0.1 - - ["), std::string::npos) << ended.strOut;
    EXPECT_NE(ended.strOut.find("\"GET " + TilePath(kFirst) + " HTTP/1.1\" 200 "),
              std::string::npos)
        << ended.strOut;
    EXPECT_NE(ended.strOut.find("\"GET /12/0/0.png HTTP/1.1\" 404 "), std::string::npos);

    const CFetchRunResult help = RunFetch(s_pWork->Path(), {"serve", "--help"});
    EXPECT_EQ(help.nExitCode, 0);
    EXPECT_NE(help.strOut.find("orvelle-fetch serve city.mbtiles region.pmtiles ./maps"),
              std::string::npos)
        << help.strOut;
    // The download's option must not appear in serve's help.
    EXPECT_EQ(help.strOut.find("--min-level"), std::string::npos) << "the download's examples";
}

}  // namespace

namespace {

// Debian's chromium, headless, on a URL: the DOM once the page has settled; empty when it is not
// installed.
std::string BrowserDom(const fs::path& dir, const std::string& url) {
    int found = 0;
    // command -v exits 0 only when the browser is on the path; its exit code goes to found.
    test_files::RunCommand("command -v chromium", &found);
    if (found != 0) {
        return {};
    }
    // timeout stops the browser after 60 seconds and kills it 10 seconds later. The virtual time
    // budget lets the page's scripts and tile loads run before the DOM is dumped, and a profile in
    // the work directory keeps runs apart. The URL and the path sit inside single quotes, so they
    // must not contain one.
    return test_files::RunCommand(
        "timeout -k 10 60 chromium --headless=new --no-sandbox --disable-gpu --no-first-run"
        " --disable-background-networking --disable-component-update --disable-sync"
        " --window-size=512,512 --virtual-time-budget=5000 --user-data-dir='" +
        (dir / "profile").string() + "' --dump-dom '" + url + "' 2>/dev/null");
}

// A real browser: the preview page draws the tiles with its map library, and a page of another
// origin reads TileJSON and a tile with fetch(), allowed by default and refused with --no-cors.
TEST_F(FetchServe, ABrowserDrawsThePageAndReadsFromAnotherOrigin) {
    const fs::path dir = s_pWork->Path();
    CServe serve(dir, "maps");
    const std::string base = "http://127.0.0.1:" + std::to_string(serve.Port());
    // An empty DOM means there is no browser, and the test is skipped.
    const std::string page = BrowserDom(dir, base + "/");
    if (page.empty()) {
        GTEST_SKIP() << "chromium is not installed (bash scripts/deps.sh installs it)";
    }
    // The page is expected to record the loaded tiles on an attribute, and no error attribute at
    // all.
    EXPECT_NE(page.find("data-tiles-loaded=\""), std::string::npos) << page.substr(0, 2000);
    EXPECT_EQ(page.find("data-tile-errors"), std::string::npos);

    // The page is loaded from a file URL, so its origin is not the server's. It fetches the
    // TileJSON, fills the template for tile 12/3370/1549, then records the blob's size, or a
    // refusal, on the body.
    const auto readerPage = [&dir](const std::string& server) {
        const fs::path file = dir / "reader.html";
        WriteFile(file,
                  "<!DOCTYPE html><html><body><script>\n"
                  "fetch('" +
                      server +
                      "/tiles.json').then(r => r.json())\n"
                      "  .then(j => fetch(j.tiles[0].replace('{z}', '12').replace('{x}', '3370')"
                      ".replace('{y}', '1549')))\n"
                      "  .then(r => r.blob()).then(b => { document.body.dataset.read = b.size; })\n"
                      "  .catch(e => { document.body.dataset.refused = 'yes'; });\n"
                      "</script></body></html>\n");
        return "file://" + file.string();
    };
    // Allowed: the size read equals the length of the tile image.
    const std::string allowed = BrowserDom(dir, readerPage(base));
    EXPECT_NE(allowed.find("data-read=\"" +
                           std::to_string(CTileServer::TilePng(3370, 1549, 12).size()) + "\""),
              std::string::npos)
        << allowed;
    EXPECT_EQ(serve.Stop(), 0);

    CServe closed(dir, "maps", {"--no-cors"});
    const std::string refused =
        BrowserDom(dir, readerPage("http://127.0.0.1:" + std::to_string(closed.Port())));
    // With --no-cors the cross-origin fetch fails, and the catch records the refusal.
    EXPECT_NE(refused.find("data-refused=\"yes\""), std::string::npos) << refused;
    EXPECT_EQ(closed.Stop(), 0);
}

}  // namespace
