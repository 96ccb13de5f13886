// orvelle-fetch serve end to end: the built program serving a downloaded city from its save
// folder and from each packed format, asked by a real HTTP client and by GDAL's WMS driver.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FetchProcess.h"
#include "ServeFixture.h"
#include "tests/common/ShellCommand.h"
#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

namespace {

namespace fs = std::filesystem;
using test_files::ReadFile;
using test_files::RunCommand;
using test_files::WriteFile;

// Every source gives every tile byte-exact with its headers, 404 beside them, 304 for a tile
// the client holds, nothing for a write; SIGTERM ends it with 0.
TEST_F(FetchServe, EverySourceServesEveryTileByteExact) {
    const fs::path dir = s_pWork->Path();
    EXPECT_EQ(RunCommand("head -c 4 '" + (dir / "city.db").string() + "'; echo"), "SQLi\n");
    for (const char* source :
         {"maps", "city.mbtiles", "city.gpkg", "city.pmtiles", "dedup.mbtiles", "city.db"}) {
        CServe serve(dir, source);
        ASSERT_GT(serve.Port(), 0) << source;
        httplib::Client client("127.0.0.1", serve.Port());
        size_t nExact = 0;
        for (const CZxyTile& t : CityTiles()) {
            const auto answer = client.Get(TilePath(t).c_str());
            nExact += answer && answer->status == 200 &&
                      answer->body == CTileServer::TilePng(t.x, t.y, t.z) &&
                      answer->get_header_value("Content-Type") == "image/png";
        }
        EXPECT_EQ(nExact, CityTiles().size()) << source;

        const CZxyTile first = CityTiles().front();
        const auto answer = client.Get(TilePath(first, ".jpg").c_str());
        ASSERT_TRUE(answer) << source;
        EXPECT_EQ(answer->get_header_value("Content-Type"), "image/png") << "the bytes decide";
        EXPECT_EQ(answer->get_header_value("Cache-Control"), "public, max-age=3600") << source;
        const std::string etag = answer->get_header_value("ETag");
        EXPECT_EQ(etag.size(), 18u) << source;
        // Not through cpp-httplib's client: it reads a body after a 304 that gives the
        // tile's Content-Length, which HTTP allows and forbids a body with.
        CRawConnection raw(serve.Port());
        ASSERT_TRUE(
            raw.Send(RawRequest("GET", TilePath(first), "If-None-Match: " + etag + "\r\n")));
        const CRawAnswer again = raw.Read();
        EXPECT_EQ(again.nStatus, 304) << source;
        EXPECT_EQ(again.body, "");

        for (const char* missing : {"/12/0/0.png", "/40/1/1.png", "/12/3370/99999999999.png",
                                    "/12/3370/1549.gif", "/index.html"}) {
            const auto none = client.Get(missing);
            ASSERT_TRUE(none) << missing;
            EXPECT_EQ(none->status, 404) << source << " " << missing;
        }
        const auto write = client.Put(TilePath(first).c_str(), "x", "image/png");
        ASSERT_TRUE(write);
        EXPECT_GE(write->status, 400) << source;

        serve.Process().Signal(SIGTERM);
        const CFetchRunResult ended = serve.Process().Wait();
        EXPECT_EQ(ended.nExitCode, 0) << source << ": " << ended.strErr;
        EXPECT_NE(ended.strErr.find("Stopped serving"), std::string::npos) << ended.strErr;
    }
}

TEST_F(FetchServe, CtrlCEndsIt) {
    CServe serve(s_pWork->Path(), "city.pmtiles");
    serve.Process().Interrupt();
    EXPECT_EQ(serve.Process().Wait().nExitCode, 0);
}

// A port in use, a source of no known kind and a missing one: exit 2 with a message.
TEST_F(FetchServe, APortInUseOrABadSourceIsRefusedWithExitCode2) {
    const fs::path dir = s_pWork->Path();
    CServe first(dir, "maps");
    ASSERT_GT(first.Port(), 0);
    WriteFile(dir / "notes.txt", "my notes\n");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"serve", "maps", "--port", std::to_string(first.Port())},
         "Cannot listen on 127.0.0.1 port " + std::to_string(first.Port()) +
             ": the port is in use"},
        {{"serve", "notes.txt"}, "is not a save folder, MBTiles, GeoPackage or PMTiles file"},
        {{"serve", "none.mbtiles"}, "There is no folder or file none.mbtiles"},
    };
    for (const auto& c : cases) {
        const CFetchRunResult result = RunFetch(dir, c.args);
        EXPECT_EQ(result.nExitCode, 2) << c.message;
        EXPECT_NE(result.strErr.find(c.message), std::string::npos) << result.strErr;
    }
    EXPECT_EQ(ReadFile(dir / "notes.txt"), "my notes\n");
    first.Process().Signal(SIGTERM);
    EXPECT_EQ(first.Process().Wait().nExitCode, 0);
}

// GDAL reads the server as an XYZ layer through a TMS service description: a tile's window of
// its zoom-12 raster has the tile's pixels.
TEST_F(FetchServe, GdalReadsItAsAnXyzLayer) {
    int found = 0;
    RunCommand("command -v gdal_translate && command -v convert", &found);
    if (found != 0) {
        GTEST_SKIP() << "gdal-bin or imagemagick is not installed (bash scripts/deps.sh)";
    }
    const fs::path dir = s_pWork->Path();
    CServe serve(dir, "city.gpkg");
    const fs::path xml = dir / "xyz.xml";
    WriteFile(xml, "<GDAL_WMS><Service name=\"TMS\"><ServerUrl>http://127.0.0.1:" +
                       std::to_string(serve.Port()) +
                       "/${z}/${x}/${y}.png</ServerUrl></Service><DataWindow>"
                       "<UpperLeftX>-20037508.342789244</UpperLeftX>"
                       "<UpperLeftY>20037508.342789244</UpperLeftY>"
                       "<LowerRightX>20037508.342789244</LowerRightX>"
                       "<LowerRightY>-20037508.342789244</LowerRightY>"
                       "<TileLevel>12</TileLevel><TileCountX>1</TileCountX>"
                       "<TileCountY>1</TileCountY><YOrigin>top</YOrigin></DataWindow>"
                       "<Projection>EPSG:3857</Projection><BlockSizeX>256</BlockSizeX>"
                       "<BlockSizeY>256</BlockSizeY><BandsCount>3</BandsCount></GDAL_WMS>\n");
    const CZxyTile t{12, 3372, 1551};
    int status = 0;
    RunCommand("gdal_translate -q -of PNG -srcwin " + std::to_string(t.x * 256) + " " +
                   std::to_string(t.y * 256) + " 256 256 '" + xml.string() + "' '" +
                   (dir / "window.png").string() + "'",
               &status);
    ASSERT_EQ(status, 0);
    WriteFile(dir / "tile.png", CTileServer::TilePng(t.x, t.y, t.z));
    const std::string seen =
        RunCommand("convert '" + (dir / "window.png").string() + "' -alpha off -depth 8 rgb:-");
    EXPECT_EQ(seen.size(), 256u * 256 * 3);
    EXPECT_TRUE(seen == RunCommand("convert '" + (dir / "tile.png").string() +
                                   "' -alpha off -depth 8 rgb:-"))
        << "GDAL's pixels differ from the tile's";
    serve.Process().Signal(SIGTERM);
    EXPECT_EQ(serve.Process().Wait().nExitCode, 0);
}

}  // namespace
