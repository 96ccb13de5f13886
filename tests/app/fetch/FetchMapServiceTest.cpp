// orvelle-fetch from map services: MapProxy serving WMS and WMTS on loopback from the local tile
// server. A download through --wms (both versions), --wmts (RESTful and KVP capabilities) and a
// settings file's WMTS slot gives, tile for tile, what MapProxy serves as its own tiles of the
// same place; 512-pixel tiles come out 512 pixels wide and GDAL reads their pack at that size;
// and what the service refuses, or a layer that cannot be taken, fails with the service's or the
// program's reason and saves nothing. Skipped where MapProxy is not installed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FetchProcess.h"
#include "tests/common/ShellCommand.h"
#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

namespace {

namespace fs = std::filesystem;
using test_files::FilesOf;
using test_files::ReadFile;

// Debian's MapProxy runs under Debian's Python, which may not be the first on PATH.
constexpr const char* kPython = "/usr/bin/python3";

// The city at zooms 10 to 12: 38 tiles.
const std::vector<std::string> kCity = {
    "--west", "116.2",      "--north", "40.1",       "--east", "116.6",     "--south",
    "39.8",   "--min-zoom", "10",      "--max-zoom", "12",     "--retries", "0"};

// The tile server and MapProxy in front of it, for all tests of the suite: MapProxy takes a
// second or two to start.
class CMapProxy {
public:
    CMapProxy() {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            ::unsetenv(name);
        }
        int nExit = -1;
        test_files::RunCommand(std::string(kPython) + " -c 'import mapproxy.wsgiapp' 2>&1", &nExit);
        if (nExit != 0) {
            m_strProblem = "MapProxy is not installed (Debian's mapproxy, scripts/deps.sh)";
            return;
        }
        if (!m_tiles.Start()) {
            m_strProblem = "the tile server did not start";
            return;
        }
        const std::string source =
            "http://127.0.0.1:" + std::to_string(m_tiles.Port()) + "/xyz/%(z)s/%(x)s/%(y)s.png";
        m_pProcess = std::make_unique<CFetchProcess>(
            m_folder.Path(),
            std::vector<std::string>{ORVELLE_TEST_MAPPROXY_SCRIPT, m_folder.Path().string(),
                                     source},
            kPython);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
        while (!fs::exists(m_folder.Path() / "port") && std::chrono::steady_clock::now() < end &&
               m_pProcess->ErrorSoFar().find("Error") == std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_strPort = ReadFile(m_folder.Path() / "port");
        if (m_strPort.empty()) {
            m_strProblem = "MapProxy did not start: " + m_pProcess->ErrorSoFar();
        }
    }

    const std::string& Problem() const { return m_strProblem; }
    std::string Base() const { return "http://127.0.0.1:" + m_strPort; }

private:
    test_files::CTempFolder m_folder{"orvelle-mapproxy"};
    CTileServer m_tiles;
    std::unique_ptr<CFetchProcess> m_pProcess;
    std::string m_strPort;
    std::string m_strProblem;
};

class FetchMapService : public test_files::CTempWorkingDirTest {
protected:
    static void SetUpTestSuite() { s_pProxy = new CMapProxy(); }
    static void TearDownTestSuite() {
        delete s_pProxy;
        s_pProxy = nullptr;
    }
    void SetUp() override {
        if (!s_pProxy->Problem().empty()) {
            GTEST_SKIP() << s_pProxy->Problem();
        }
    }

    static std::string Base() { return s_pProxy->Base(); }
    static std::string RestCapabilities() { return Base() + "/wmts/1.0.0/WMTSCapabilities.xml"; }
    static std::string KvpCapabilities() {
        return Base() + "/service?REQUEST=GetCapabilities&SERVICE=WMTS";
    }

    // The tiles of a run into a folder of its own, by their path below it.
    std::map<std::string, std::string> Fetch(const std::string& name,
                                             const std::vector<std::string>& args,
                                             CFetchRunResult& result) {
        result = RunFetch(m_dir, Join(args, {"--output", name}));
        return FilesOf(m_dir / name / "tiles");
    }

    static CMapProxy* s_pProxy;
};

CMapProxy* FetchMapService::s_pProxy = nullptr;

// A PNG's width from its header.
uint32_t PngWidth(const std::string& bytes) {
    if (bytes.size() < 24) {
        return 0;
    }
    uint32_t nWidth = 0;
    for (size_t i = 16; i < 20; ++i) {
        nWidth = (nWidth << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return nWidth;
}

TEST_F(FetchMapService, WmsAndWmtsGiveTheServicesOwnTilesOfEachPlace) {
    CFetchRunResult result;
    // MapProxy's own tiles, through an XYZ template: its matrices are named "00" to "19", which
    // {z} writes alike from zoom 10 on.
    const auto own = Fetch(
        "own",
        Join(kCity, {"--url-template", Base() + "/wmts/city/GLOBAL_WEBMERCATOR/{z}/{x}/{y}.png"}),
        result);
    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    ASSERT_EQ(own.size(), kCityTiles);
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string shown;  // what the run says of its source on standard error
    } cases[] = {
        {"WMS 1.3.0, the URL's own parameter kept",
         {"--wms", Base() + "/service?map=city", "--wms-layers", "city"},
         "WMS 1.3.0 layers city"},
        {"WMS 1.1.1",
         {"--wms", Base() + "/service", "--wms-layers", "city", "--wms-version", "1.1.1"},
         "WMS 1.1.1 layers city"},
        {"WMTS, RESTful",
         {"--wmts", RestCapabilities(), "--wmts-layer", "city"},
         "WMTS layer city, style default, format image/png, matrix set GLOBAL_WEBMERCATOR (zooms "
         "0 to 19), RESTful URLs"},
        {"WMTS, KVP",
         {"--wmts", KvpCapabilities(), "--wmts-layer", "city", "--wmts-matrix-set",
          "GLOBAL_WEBMERCATOR"},
         "matrix set GLOBAL_WEBMERCATOR (zooms 0 to 19), KVP requests"},
        {"a WMTS slot of the settings file",
         {"--settings", "slot.ini", "--server", "1", "--language", "en"},
         ""},
    };
    test_files::WriteFile(m_dir / "slot.ini",
                          "[TileHosts]\nEnglish_Server1_Wmts=" + RestCapabilities() +
                              "\nEnglish_Server1_WmtsLayer=city\n");
    for (const auto& c : cases) {
        const auto tiles = Fetch(c.name, Join(kCity, c.args), result);
        EXPECT_EQ(result.nExitCode, 0) << c.name << ": " << result.strErr;
        EXPECT_NE(result.strErr.find(c.shown), std::string::npos)
            << c.name << ": " << result.strErr;
        EXPECT_NE(result.strErr.find("38 saved, 0 failed"), std::string::npos) << c.name;
        EXPECT_TRUE(tiles == own) << c.name << ": " << tiles.size() << " tiles, not the "
                                  << own.size() << " of the service's own";
    }
}

TEST_F(FetchMapService, TilesOf512PixelsComeAtThatSizeAndGdalReadsTheirPack) {
    const std::vector<std::string> city = {"--west",     "116.2", "--north",    "40.1",
                                           "--east",     "116.6", "--south",    "39.8",
                                           "--min-zoom", "10",    "--max-zoom", "11"};
    CFetchRunResult result;
    const auto wms = Fetch("wms",
                           Join(city, {"--wms", Base() + "/service", "--wms-layers", "city",
                                       "--tile-size", "512", "--mbtiles", "wms.mbtiles"}),
                           result);
    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    const auto wmts = Fetch("wmts",
                            Join(city, {"--wmts", RestCapabilities(), "--wmts-layer", "city512",
                                        "--tile-size", "512", "--mbtiles", "wmts.gpkg"}),
                            result);
    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    ASSERT_EQ(wms.size(), 13u);
    EXPECT_TRUE(wms == wmts);
    // Readers that do not look at the images learn the size from the metadata.
    EXPECT_EQ(QueryOne(m_dir / "wms.mbtiles", "SELECT value FROM metadata WHERE name = 'tilesize'"),
              "512");
    EXPECT_EQ(QueryOne(m_dir / "wmts.gpkg",
                       "SELECT group_concat(DISTINCT tile_width) || 'x' || "
                       "group_concat(DISTINCT tile_height) FROM gpkg_tile_matrix"),
              "512x512")
        << "the GeoPackage's matrices say the tiles' size";
    for (const auto& [path, bytes] : wms) {
        EXPECT_EQ(PngWidth(bytes), 512u) << path;
    }
    // Without --tile-size the 512-pixel set is not taken for 256-pixel tiles.
    Fetch("small", Join(city, {"--wmts", RestCapabilities(), "--wmts-layer", "city512"}), result);
    EXPECT_EQ(result.nExitCode, 2);
    EXPECT_NE(result.strErr.find("layer city512 has no web-mercator matrix set with 256-pixel "
                                 "tiles; sets offered: mercator512"),
              std::string::npos)
        << result.strErr;
    int nExit = -1;
    test_files::RunCommand("command -v gdalinfo", &nExit);
    if (nExit != 0) {
        GTEST_SKIP() << "gdalinfo is not installed (Debian's gdal-bin, scripts/deps.sh)";
    }
    const std::string info =
        test_files::RunCommand("gdalinfo " + (m_dir / "wms.mbtiles").string() + " 2>&1");
    EXPECT_NE(info.find("Block=512x512"), std::string::npos) << info;
    const std::string gpkg =
        test_files::RunCommand("gdalinfo " + (m_dir / "wmts.gpkg").string() + " 2>&1");
    EXPECT_NE(gpkg.find("Block=512x512"), std::string::npos) << gpkg;
}

TEST_F(FetchMapService, WhatCannotBeFetchedIsRefusedWithItsReasonAndNothingIsSaved) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int nExitCode;
        std::string message;  // on standard error, or in the failed-tile list
    } cases[] = {
        {"no such WMTS layer",
         {"--wmts", RestCapabilities(), "--wmts-layer", "nope"},
         2,
         "no layer \"nope\" in the capabilities; layers offered: city, city512, geodetic, coarse"},
        {"a matrix set that is not web-mercator",
         {"--wmts", RestCapabilities(), "--wmts-layer", "geodetic"},
         2,
         "layer geodetic has no web-mercator matrix set with 256-pixel tiles; sets offered: "
         "geodetic_nw"},
        {"that set asked for by name",
         {"--wmts", RestCapabilities(), "--wmts-layer", "geodetic", "--wmts-matrix-set",
          "geodetic_nw"},
         2,
         "matrix set geodetic_nw is not web-mercator with 256-pixel tiles"},
        {"a zoom the set lacks",
         {"--wmts", RestCapabilities(), "--wmts-layer", "coarse"},
         2,
         "matrix set mercator_coarse has no zoom 11; nothing was fetched"},
        {"no capabilities at the URL",
         {"--wmts", Base() + "/nothing-here", "--wmts-layer", "city"},
         2,
         "status 404"},
        {"a service exception answered with 200",
         {"--wms", Base() + "/service", "--wms-layers", "nope"},
         1,
         "service exception: unknown layer: nope"},
    };
    for (const auto& c : cases) {
        CFetchRunResult result;
        const auto tiles = Fetch("out", Join(kCity, c.args), result);
        EXPECT_EQ(result.nExitCode, c.nExitCode) << c.name << ": " << result.strErr;
        const std::string said = result.strErr + ReadFile(m_dir / "out" / "failed-tiles.tsv");
        EXPECT_NE(said.find(c.message), std::string::npos) << c.name << ": " << said;
        EXPECT_TRUE(tiles.empty()) << c.name;
        fs::remove_all(m_dir / "out");
    }
}

}  // namespace
