// orvelle-fetch with folders and files named in any script, in the "C" locale: a download into
// such a folder crashed after the last tile when its path reached the summary line.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FetchProcess.h"
#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

namespace {

namespace fs = std::filesystem;
using test_files::ReadFile;

struct CNameCase {
    const char* label;
    const char* name;  // UTF-8
};

const CNameCase kNames[] = {
    {"AccentNfc", "caf\xC3\xA9"},
    {"AccentNfd", "cafe\xCC\x81"},
    {"Cjk", "\xE5\x9C\xB0\xE5\x9B\xBE"},
    {"EmojiAndSpace", "\xF0\x9F\x97\xBA maps"},
    {"CjkSpaceUmlaut", "\xE5\x9C\xB0\xE5\x9B\xBE \xC3\xBC"},
};

fs::path U8(const std::string& text) {
    return fs::path(text);
}

class FetchUtf8Names : public ::testing::TestWithParam<CNameCase> {
protected:
    void SetUp() override {
        // Whatever the caller's locale: the program must not depend on one.
        ::setenv("LANG", "C", 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_CTYPE");
        ASSERT_TRUE(m_server.Start());
        m_strName = GetParam().name;
        // The working folder carries the name too: the logs and relative paths go through it.
        m_dir = m_temp.Path() / U8("dir-" + m_strName);
        fs::create_directories(m_dir);
    }

    std::vector<std::string> Download(const std::vector<std::string>& extra) const {
        return Join(Join(kCity, {"--output", m_strName, "--connect-to",
                                 "127.0.0.1:" + std::to_string(m_server.Port())}),
                    extra);
    }

    CTileServer m_server;
    test_files::CTempFolder m_temp{"orvelle-utf8"};
    std::string m_strName;
    fs::path m_dir;
};

// The download, its summary and JSON, the viewer page, the logs, each pack format and serve.
TEST_P(FetchUtf8Names, DownloadPackAndServeKeepTheName) {
    const CFetchRunResult run = RunFetch(m_dir, Download({"--json"}));
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    EXPECT_EQ(FilesUnder(m_dir / U8(m_strName) / "tiles", ".png"), kCityTiles);
    EXPECT_NE(run.strOut.find("\"saved\":38"), std::string::npos) << run.strOut;
    const std::string hint =
        "Open " + (m_dir / U8(m_strName) / "index.html").string() + " in a browser to see the map";
    EXPECT_NE(run.strErr.find(hint), std::string::npos) << run.strErr;
    EXPECT_NE(ReadFile(m_dir / U8(m_strName) / "index.html").find("viewer/viewer.js"),
              std::string::npos);
    EXPECT_GT(FilesUnder(m_dir / "log", ".log"), 0u);

    for (const char* extension : {".mbtiles", ".gpkg", ".pmtiles"}) {
        const std::string pack = m_strName + extension;
        const CFetchRunResult packed = RunFetch(m_dir, {"pack", m_strName, pack});
        EXPECT_EQ(packed.nExitCode, 0) << extension << ": " << packed.strErr;
        EXPECT_EQ(packed.strErr, "Packed 38 tiles into " + pack + "\n") << extension;
    }
    EXPECT_EQ(QueryOne(m_dir / U8(m_strName + ".mbtiles"), "SELECT count(*) FROM tiles"), "38");

    for (const std::string& source : {m_strName, m_strName + ".pmtiles"}) {
        CFetchProcess serve(m_dir, {"serve", source, "--port", "0"});
        ASSERT_TRUE(serve.WaitForError("/{z}/{x}/{y}.png", kWaitLimitMs)) << serve.ErrorSoFar();
        const std::string line = serve.ErrorSoFar();
        const size_t nColon = line.find(':', line.find("http://127.0.0.1") + 7);
        httplib::Client client("127.0.0.1", std::stoi(line.substr(nColon + 1)));
        const auto answer = client.Get("/10/843/388.png");
        ASSERT_TRUE(answer) << source;
        EXPECT_EQ(answer->status, 200) << source;
        EXPECT_EQ(answer->body, CTileServer::TilePng(843, 388, 10)) << source;
        serve.Interrupt();
        EXPECT_EQ(serve.Wait().nExitCode, 0) << source;
    }
}

// A settings file naming the area file and the save folder, all three in the same script.
TEST_P(FetchUtf8Names, AreaAndSettingsFilesKeepTheName) {
    const std::string area = m_strName + ".geojson";
    test_files::WriteFile(m_dir / U8(area),
                          R"({"type":"Polygon","coordinates":[[[116.2,40.1],[116.6,40.1],)"
                          R"([116.6,39.8],[116.2,39.8],[116.2,40.1]]]})");
    const std::string settings = m_strName + ".ini";
    test_files::WriteFile(m_dir / U8(settings), "[DownLoadCfg]\nMinLevel=5\nMaxLevel=7\nAreaFile=" +
                                                    area + "\nSaveFolder=" + m_strName + "\n");
    const CFetchRunResult run = RunFetch(m_dir, {"--settings", settings, "--connect-to",
                                                 "127.0.0.1:" + std::to_string(m_server.Port())});
    ASSERT_EQ(run.nExitCode, 0) << run.strErr;
    EXPECT_NE(run.strErr.find("Done: "), std::string::npos) << run.strErr;
    EXPECT_GT(FilesUnder(m_dir / U8(m_strName) / "tiles", ".png"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Names, FetchUtf8Names, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<CNameCase>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
