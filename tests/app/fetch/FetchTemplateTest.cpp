// orvelle-fetch with a URL template: servers of other forms (z/x/y with a key and subdomains,
// TMS rows, quadkeys) fill the same tree with the bytes they send, levels given as zooms, the
// pack of JPEG tiles, and bad templates refused before anything is fetched.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "FetchProcess.h"
#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

namespace {

namespace fs = std::filesystem;
using test_files::ReadFile;

// The city rectangle as zooms: levels 5 to 7 are zooms 12 to 10; 38 tiles.
const std::vector<std::string> kCityByZoom = {"--west",     "116.2", "--north",    "40.1",
                                              "--east",     "116.6", "--south",    "39.8",
                                              "--min-zoom", "10",    "--max-zoom", "12"};

using CTree = std::map<std::tuple<int, int, int>, std::string>;  // (level, x, y) -> bytes

// Every file of <folder>/tiles/<level>/<X1>/<X0>/<Y1>/<Y0>.png, by tile.
CTree ReadTree(const fs::path& folder) {
    CTree tree;
    // Each path part's stem is parsed as a number, so "5/3/298/1/525.png" gives the key (5, 3370,
    // 1549). A part that is not a number makes std::stoi throw, and paths not five parts deep are
    // not added.
    for (const auto& entry : fs::recursive_directory_iterator(folder / "tiles")) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const fs::path relative = fs::relative(entry.path(), folder / "tiles");
        std::vector<int> parts;
        for (const fs::path& part : relative) {
            parts.push_back(std::stoi(part.stem().string()));
        }
        // Files keep the .png name whatever the server sent, which is why JPEG bytes are checked
        // under .png paths.
        EXPECT_EQ(relative.extension(), ".png") << relative;
        if (parts.size() == 5) {
            tree[{parts[0], parts[1] * 1024 + parts[2], parts[3] * 1024 + parts[4]}] =
                ReadFile(entry.path());
        }
    }
    return tree;
}

class FetchTemplate : public test_files::CTempWorkingDirTest {
protected:
    // ASSERT in SetUp ends the test before its body runs if the server cannot start.
    void SetUp() override { ASSERT_TRUE(m_server.Start()); }

    std::string Base(const std::string& host = "127.0.0.1") const {
        return "http://" + host + ":" + std::to_string(m_server.Port());
    }

    CTileServer m_server;
};

TEST_F(FetchTemplate, EachServerFormFillsTheSameTreeWithTheBytesItSent) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool bJpeg;
    } cases[] = {
        {"z/x/y JPEG with a key and subdomains",
         {"--url-template", Base("{s}.localhost") + "/xyz/{z}/{x}/{y}.jpg?key=abc", "--subdomains",
          "t0,t1,t2"},
         true},
        {"TMS rows", {"--url-template", Base() + "/tms/{z}/{x}/{-y}.png"}, false},
        {"quadkeys", {"--url-template", Base() + "/quadkey/{q}.png"}, false},
    };
    for (const auto& c : cases) {
        // The folder and the request log are cleared for each case, so trees and requests never
        // mix across server forms.
        fs::remove_all(m_dir / "maps");
        m_server.ClearRequests();
        const CFetchRunResult result =
            RunFetch(m_dir, Join(Join(kCityByZoom, c.args), {"--output", "maps"}));
        ASSERT_EQ(result.nExitCode, 0) << c.name << ": " << result.strErr;
        // Levels and zooms are related by level = 17 - zoom, so zooms 12 to 10 are levels 5 to 7.
        EXPECT_NE(result.strErr.find("Levels 5 to 7 (zooms 12 to 10)\n"), std::string::npos)
            << result.strErr;

        const CTree tree = ReadTree(m_dir / "maps");
        // 38 tiles is 25 at level 5, 9 at level 6 and 4 at level 7, and each must hold the bytes
        // that server form sent.
        EXPECT_EQ(tree.size(), 38u) << c.name;
        for (const auto& [tile, bytes] : tree) {
            const auto [nLevel, x, y] = tile;
            EXPECT_EQ(bytes, c.bJpeg ? CTileServer::TileJpeg(x, y, 17 - nLevel)
                                     : CTileServer::TilePng(x, y, 17 - nLevel))
                << c.name << " level " << nLevel << " x " << x << " y " << y;
        }
        // One request per tile shows that no tile was asked for twice.
        EXPECT_EQ(m_server.Requests().size(), 38u) << c.name;
    }
    // The last case's requests: level 7, column 843, row 388 is quadkey 1321001211.
    bool bFound = false;
    // Requests were cleared at the start of each case, so only the quadkey case's requests are
    // searched here.
    for (const CTileRequest& request : m_server.Requests()) {
        bFound = bFound || request.target == "/quadkey/1321001211.png";
    }
    EXPECT_TRUE(bFound);
}

TEST_F(FetchTemplate, KeyAndSubdomainsReachTheServerAndJpegTilesPackAsJpg) {
    const CFetchRunResult result = RunFetch(
        m_dir, Join(kCityByZoom,
                    {"--url-template", Base("{s}.localhost") + "/xyz/{z}/{x}/{y}.jpg?key=abc",
                     "--subdomains", "a,b", "--output", "maps", "--mbtiles", "city.mbtiles"}));
    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    std::map<std::string, int> hosts;
    for (const CTileRequest& request : m_server.Requests()) {
        EXPECT_NE(request.target.find("?key=abc"), std::string::npos) << request.target;
        // The host's first label is the subdomain that was used, such as "a" from "a.localhost".
        ++hosts[request.host.substr(0, request.host.find('.'))];
    }
    // Both subdomains appear, each on at least 15 of the 38 requests, so the load is spread
    // between them.
    EXPECT_EQ(hosts.size(), 2u);
    EXPECT_GE(hosts["a"], 15);
    EXPECT_GE(hosts["b"], 15);
    EXPECT_EQ(QueryOne(m_dir / "city.mbtiles", "SELECT value FROM metadata WHERE name='format'"),
              "jpg");
    // At zoom 10 there are 1024 rows, so y 388 is stored as row 1023 - 388 = 635.
    EXPECT_EQ(QueryOne(m_dir / "city.mbtiles",
                       "SELECT tile_data FROM tiles WHERE zoom_level = 10 AND tile_column = 843"
                       " AND tile_row = 635"),
              CTileServer::TileJpeg(843, 388, 10));

    // One PNG among the JPEGs: the file names the format most tiles have and says so.
    test_files::WriteFile(m_dir / "maps/tiles/7/0/843/0/388.png", CTileServer::TilePng(1, 1, 1));
    const CFetchRunResult pack = RunFetch(m_dir, {"pack", "maps", "mixed.mbtiles"});
    EXPECT_EQ(pack.nExitCode, 0) << pack.strErr;
    EXPECT_EQ(pack.strErr,
              "Packed 38 tiles into mixed.mbtiles\n"
              "The tiles mix image formats (37 jpg, 1 png); the file's format says jpg, which most "
              "of them are; a reader may not show the others\n");
}

TEST_F(FetchTemplate, DryRunByZoomNamesLevelsAndZooms) {
    // The text form names each level with its zoom, and the JSON form gives the same counts as
    // fields.
    const CFetchRunResult text = RunFetch(m_dir, Join(kCityByZoom, {"--dry-run", "-o", "maps"}));
    EXPECT_EQ(text.nExitCode, 0) << text.strErr;
    EXPECT_EQ(text.strOut,
              "level 5 (zoom 12): 25 tiles\nlevel 6 (zoom 11): 9 tiles\nlevel 7 (zoom 10): 4 "
              "tiles\ntotal: 38 tiles\n");
    const CFetchRunResult json =
        RunFetch(m_dir, Join(kCityByZoom, {"--dry-run", "--json", "-o", "maps"}));
    EXPECT_EQ(json.strOut,
              "{\"levels\":[{\"level\":5,\"zoom\":12,\"tiles\":25},{\"level\":6,\"zoom\":11,"
              "\"tiles\":9},{\"level\":7,\"zoom\":10,\"tiles\":4}],\"total\":38}\n");
}

TEST_F(FetchTemplate, BadTemplatesAndZoomsAreRefusedWithExitCode2) {
    const std::string base = Base();
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"unknown placeholder",
         {"--url-template", base + "/{z}/{x}/{row}.png"},
         "--url-template \"" + base +
             "/{z}/{x}/{row}.png\" refused: unknown placeholder {row} (known: {z} {x} {y} {-y} "
             "{q} {level} {s})\n"},
        {"unbalanced brace",
         {"--url-template", base + "/{z}/{x}/{y.png"},
         "refused: a brace is not balanced\n"},
        {"subdomain without a list",
         {"--url-template", "http://{s}.localhost/{q}"},
         "refused: {s} needs subdomains (Subdomains=a,b,c)\n"},
        {"no row",
         {"--url-template", base + "/{z}/{x}.png"},
         "refused: the tile is not given: use {x} and {y} (or {-y}) with {z} (or {level}), or "
         "{q}\n"},
        {"a space", {"--url-template", base + "/{q} .png"}, "refused: spaces are not allowed\n"},
        {"a user name",
         {"--url-template", "http://me@localhost/{q}"},
         "refused: a user name is not allowed\n"},
        {"another scheme",
         {"--url-template", "ftp://localhost/{q}"},
         "refused: only http:// and https:// are allowed\n"},
        {"bad subdomains",
         {"--url-template", "http://{s}.localhost/{q}", "--subdomains", "a,,b"},
         "--subdomains \"a,,b\" refused: subdomains are letters, digits and '-', separated by "
         "commas\n"},
        {"subdomains alone",
         {"--subdomains", "a,b", "--server", "1"},
         "--subdomains goes with --url-template"},
        {"a map service's option without it",
         {"--wms-layers", "roads"},
         "--wms-layers goes with --wms"},
        {"two sources",
         {"--url-template", base + "/{q}.png", "--wms", base + "/wms"},
         "give one of --url-template, --wms and --wmts"},
        {"a WMTS layer not named", {"--wmts", base + "/caps.xml"}, "--wmts needs --wmts-layer"},
        {"a WMS version of neither kind",
         {"--wms", base + "/wms", "--wms-layers", "roads", "--wms-version", "1.0.0"},
         "--wms-version takes 1.1.1 or 1.3.0, not \"1.0.0\""},
        {"a tile size of neither kind",
         {"--tile-size", "300"},
         "--tile-size: 300 not in {256,512}"},
        {"zooms and levels",
         {"--min-level", "5"},
         "give the levels either as --min-level and --max-level or as --min-zoom and "
         "--max-zoom, not both"},
        {"zoom beyond 19",
         {"--max-zoom", "20"},
         "Invalid zoom range! Levels go from -2 to 17 (zooms 19 to 0), the first not above the "
         "last.\n"},
    };
    for (const auto& c : cases) {
        // kCityByZoom already gives zooms, so a case adding --min-level or --max-zoom clashes with
        // or exceeds them.
        const CFetchRunResult result =
            RunFetch(m_dir, Join(Join(kCityByZoom, c.args), {"--output", "maps"}));
        EXPECT_EQ(result.nExitCode, 2) << c.name;
        EXPECT_NE(result.strErr.find(c.message), std::string::npos)
            << c.name << ": " << result.strErr;
        // Each refusal happens before anything is written, so the working folder stays empty: no
        // save folder, log or list.
        EXPECT_EQ(test_files::EntriesOf(m_dir), std::vector<std::string>{}) << c.name;
    }
    // Refused templates never reach the server.
    EXPECT_TRUE(m_server.Requests().empty());
}

// The failed list sits in the save folder, which people copy and share.
TEST_F(FetchTemplate, TheKeyIsMaskedInTheListAndTheLogsYetTheRetryFromTheListSendsIt) {
    const std::vector<std::string> templateArgs = {
        "--url-template", Base() + "/xyz/{z}/{x}/{y}.png?key=s3cret", "--output", "maps"};
    m_server.SetFault(3370, 1549, 12, ETileFault::Status404);
    // One tile answering 404 with no retries makes the run exit 1 and leaves one line in the
    // failed list.
    const CFetchRunResult failed =
        RunFetch(m_dir, Join(Join(kCityByZoom, templateArgs), {"--retries", "0"}));
    ASSERT_EQ(failed.nExitCode, 1) << failed.strErr;
    const std::string list = ReadFile(m_dir / "maps/failed-tiles.tsv");
    // The key's value is written as "***" in the list's URL, followed by the failure reason.
    EXPECT_NE(list.find("/xyz/12/3370/1549.png?key=***\tstatus 404"), std::string::npos) << list;
    std::string everything = list + failed.strOut + failed.strErr;
    // Every file in the log folder is searched along with the list and both output streams, so the
    // key may appear in none of them.
    for (const auto& entry : fs::directory_iterator(m_dir / "log")) {
        everything += ReadFile(entry.path());
    }
    EXPECT_EQ(everything.find("s3cret"), std::string::npos) << everything;

    m_server.ClearFaults();
    m_server.ClearRequests();
    // The retry takes its tiles from the list but its URL from the template. The single request
    // therefore carries the real key, not the masked one.
    const CFetchRunResult retried = RunFetch(
        m_dir, Join(templateArgs, {"--tiles-from", (m_dir / "maps/failed-tiles.tsv").string()}));
    ASSERT_EQ(retried.nExitCode, 0) << retried.strErr;
    const std::vector<CTileRequest> requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/xyz/12/3370/1549.png?key=s3cret");
}

// Tiles are checked to be images; a server of another format is served with the option.
TEST_F(FetchTemplate, ABodyThatIsNoImageFailsUnlessAnyBodyIsAccepted) {
    // This tile's body is XML rather than an image.
    m_server.SetFault(3370, 1549, 12, ETileFault::XmlBody);
    const std::vector<std::string> args = Join(
        kCityByZoom,
        {"--url-template", Base() + "/xyz/{z}/{x}/{y}.png", "--output", "maps", "--retries", "0"});
    const CFetchRunResult refused = RunFetch(m_dir, args);
    ASSERT_EQ(refused.nExitCode, 1) << refused.strErr;
    // The failure reason records the content type, the body's size and its first bytes.
    EXPECT_NE(ReadFile(m_dir / "maps/failed-tiles.tsv")
                  .find("\tnot an image: application/xml, 72 bytes: <?xml"),
              std::string::npos);
    // That is the path of level 5, x 3370, y 1549. The rejected body is not saved.
    EXPECT_FALSE(fs::exists(m_dir / "maps/tiles/5/3/298/1/525.png"));

    const CFetchRunResult accepted = RunFetch(m_dir, Join(args, {"--accept-any-body"}));
    ASSERT_EQ(accepted.nExitCode, 0) << accepted.strErr;
    // With --accept-any-body the XML body is saved like the others, so all 38 tiles are present.
    EXPECT_EQ(ReadTree(m_dir / "maps").size(), 38u);
}

}  // namespace
