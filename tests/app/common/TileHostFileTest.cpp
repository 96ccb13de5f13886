// The tile-host section of the settings file: what each entry makes of the tile URL table, the
// messages for refused entries, the defaults it falls back to, and downloads from the hosts it
// names, over http and over https with the file's own certificate authority.
#include "app/common/TileHostFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/hosts/TileLocation.h"
#include "engine/run/DownloadTask.h"
#include "engine/run/TileFetch.h"
#include "platform/Utf8.h"
#include "tests/common/TestCertificates.h"
#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

namespace {

namespace fs = std::filesystem;
using Messages = std::vector<std::string>;

class TileHostFile : public test_files::CTempWorkingDirTest {
protected:
    static void Store(const std::string& bytes) { test_files::WriteFile("DownLoadCfg.ini", bytes); }

    // Reads the file into m_read; gives its messages.
    const Messages& Read() {
        m_read = ReadTileHostFile();
        return m_read.messages;
    }

    // The URL of tile (843, 388, 7) from an entry of the table read last.
    std::string UrlOf(int32_t nLanguage, int32_t nServer) const {
        return m_read.hosts.TileUrl(nLanguage, nServer, {843, 388, 7}).value_or("");
    }

    // A download task of a run with what was read last.
    std::unique_ptr<CDownloadTask> TaskOf(CTileIndex tile, int32_t nLanguage,
                                          int32_t nServer) const {
        CMissionOptions options;
        options.hosts = m_read.hosts;
        options.http = m_read.http;
        return std::make_unique<CDownloadTask>(tile, L"maps", nLanguage, nServer, false,
                                               std::make_shared<CTileFetchControl>(options));
    }

    static std::string DefaultUrlOf(int32_t nLanguage, int32_t nServer) {
        return DefaultTileHost(nLanguage, nServer).Base() +
               (nLanguage == 0 ? "/vt/lyrs=m@187000000&hl=zh-CN&src=app&x=843&y=388&z=10&s=Galileo"
                               : "/vt/lyrs=m@196000000&x=843&y=388&z=10&s=Galileo");
    }

    CTileHostSettings m_read;
};

TEST_F(TileHostFile, EntriesSetTheirHostsAndRefusedOnesKeepTheDefaultWithAMessage) {
    Store(
        "[DownLoadCfg]\n"
        "MapServer=1\n"
        "[TileHosts]\n"
        "Chinese_Server1=https://tiles.example.net\n"
        "chinese_server2 = \"tiles.example.org:8080\"\n"
        "Chinese_Server3=tiles example.net\n"
        "English_Server1=https://user@tiles.example.net\n"
        "English_Server2=https://tiles.example.net/maps\n"
        "English_Server3=tiles.example.net:70000\n"
        "English_Server4=\n");

    const Messages messages = Read();

    EXPECT_EQ(messages,
              (Messages{
                  "[TileHosts] Chinese_Server3 \"tiles example.net\" refused: spaces are not "
                  "allowed; using " +
                      DefaultTileHost(0, 2).Base(),
                  "[TileHosts] English_Server1 \"https://***@tiles.example.net\" refused: a user "
                  "name is not allowed; using " +
                      DefaultTileHost(1, 0).Base(),
                  "[TileHosts] English_Server2 \"https://tiles.example.net/maps\" refused: a path "
                  "is not allowed; using " +
                      DefaultTileHost(1, 1).Base(),
                  "[TileHosts] English_Server3 \"tiles.example.net:70000\" refused: the port "
                  "must be a number from 1 to 65535; using " +
                      DefaultTileHost(1, 2).Base(),
              }));
    EXPECT_EQ(UrlOf(0, 0),
              "https://tiles.example.net/vt/lyrs=m@187000000&hl=zh-CN&src=app&x=843&y=388&z=10&"
              "s=Galileo");
    EXPECT_EQ(UrlOf(0, 1),
              "http://tiles.example.org:8080/vt/lyrs=m@187000000&hl=zh-CN&src=app&x=843&y=388&"
              "z=10&s=Galileo");
    for (const auto& [nLanguage, nServer] :
         {std::pair{0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}) {
        EXPECT_EQ(UrlOf(nLanguage, nServer), DefaultUrlOf(nLanguage, nServer))
            << nLanguage << "," << nServer;
    }
    EXPECT_EQ(LoadSettings().m_nServer, 1) << "the settings keys read as before";
}

TEST_F(TileHostFile, ControlCharactersAreShownEscapedInTheMessage) {
    Store("[TileHosts]\nEnglish_Server1=tiles.example.net\t\x01x\n");
    EXPECT_EQ(Read(),
              (Messages{"[TileHosts] English_Server1 \"tiles.example.net\\x09\\x01x\" refused: "
                        "control characters are not allowed; using " +
                        DefaultTileHost(1, 0).Base()}));
}

TEST_F(TileHostFile, MistypedAndRepeatedKeysAreNamed) {
    Store(
        "[TileHosts]\n"
        "Englsh_Server1=tiles.example.net\n"
        "English_Server5=tiles.example.net\n"
        "English_Server2=tiles.example.net\n"
        "english_server2=tiles.example.org\n");
    EXPECT_EQ(Read(),
              (Messages{"[TileHosts] \"Englsh_Server1\" is not a known key (Chinese_Server1 to "
                        "Chinese_Server4, English_Server1 to English_Server4, each with _Name, "
                        "_Subdomains or _Headers, Subdomains, UserAgent, CAFile, AcceptAnyBody, "
                        "Proxy, Headers); "
                        "ignored",
                        "[TileHosts] \"English_Server5\" is not a known key (Chinese_Server1 to "
                        "Chinese_Server4, English_Server1 to English_Server4, each with _Name, "
                        "_Subdomains or _Headers, Subdomains, UserAgent, CAFile, AcceptAnyBody, "
                        "Proxy, Headers); "
                        "ignored",
                        "[TileHosts] english_server2 is given more than once; the first is used"}));
    EXPECT_EQ(UrlOf(1, 1),
              "http://tiles.example.net/vt/lyrs=m@196000000&x=843&y=388&z=10&s=Galileo");
    EXPECT_EQ(UrlOf(1, 0), DefaultUrlOf(1, 0));
}

TEST_F(TileHostFile, TemplatesSubdomainsAndNamesOfEntries) {
    Store(
        "[TileHosts]\n"
        "Subdomains=a,b,c\n"
        "English_Server1=https://tiles.example.net/{z}/{x}/{y}.png?key=abc\n"
        "English_Server2=http://{s}.tiles.example.net/{z}/{x}/{-y}.png\n"
        "English_Server3=https://{s}.maps.example.org/q/{q}\n"
        "English_Server3_Subdomains=t0,t1\n"
        "English_Server3_Name=Topo\n"
        "Chinese_Server1_Name=\xe5\x9c\xb0\xe5\xbd\xa2\n"
        "Chinese_Server2=tiles.example.org:8080\n");

    ASSERT_EQ(Read(), Messages{});
    EXPECT_EQ(UrlOf(1, 0), "https://tiles.example.net/10/843/388.png?key=abc");
    EXPECT_EQ(UrlOf(1, 1), "http://b.tiles.example.net/10/843/635.png");  // 843 + 388 = 1231
    EXPECT_EQ(UrlOf(1, 2), "https://t1.maps.example.org/q/1321001211");
    EXPECT_EQ(UrlOf(0, 1),
              "http://tiles.example.org:8080/vt/lyrs=m@187000000&hl=zh-CN&src=app&x=843&y=388&"
              "z=10&s=Galileo");
    EXPECT_EQ(UrlOf(1, 3), DefaultUrlOf(1, 3));
    EXPECT_EQ(m_read.serverNames[1][2], "Topo");
    EXPECT_EQ(m_read.serverNames[0][0], "\u5730\u5f62");
    EXPECT_EQ(m_read.serverNames[1][0], "") << "no name: the list shows Server1";
}

TEST_F(TileHostFile, BadTemplatesAreRefusedNamingTheKeyAndTheReason) {
    const struct {
        const char* lines;
        std::string message;
    } cases[] = {
        {"English_Server2=http://h/{z}/{x}/{row}.png\n",
         "[TileHosts] English_Server2 \"http://h/{z}/{x}/{row}.png\" refused: unknown placeholder "
         "{row} (known: {z} {x} {y} {-y} {q} {level} {s}); using " +
             DefaultTileHost(1, 1).Base()},
        {"English_Server2=http://h/{z}/{x}/{y.png\n",
         "[TileHosts] English_Server2 \"http://h/{z}/{x}/{y.png\" refused: a brace is not "
         "balanced; using " +
             DefaultTileHost(1, 1).Base()},
        {"English_Server2=http://{s}.h/{z}/{x}/{y}.png\n",
         "[TileHosts] English_Server2 \"http://{s}.h/{z}/{x}/{y}.png\" refused: {s} needs "
         "subdomains (Subdomains=a,b,c); using " +
             DefaultTileHost(1, 1).Base()},
        {"English_Server2=http://h/{z}/{x}.png\n",
         "[TileHosts] English_Server2 \"http://h/{z}/{x}.png\" refused: the tile is not given: "
         "use {x} and {y} (or {-y}) with {z} (or {level}), or {q}; using " +
             DefaultTileHost(1, 1).Base()},
        {"English_Server2=ftp://h/{q}\n",
         "[TileHosts] English_Server2 \"ftp://h/{q}\" refused: only http:// and https:// are "
         "allowed; using " +
             DefaultTileHost(1, 1).Base()},
        {"English_Server2=http://me@h/{q}\n",
         "[TileHosts] English_Server2 \"http://***@h/{q}\" refused: a user name is not allowed; "
         "using " +
             DefaultTileHost(1, 1).Base()},
        {"English_Server2=http://h/{q} x\n",
         "[TileHosts] English_Server2 \"http://h/{q} x\" refused: spaces are not allowed; using " +
             DefaultTileHost(1, 1).Base()},
        {"English_Server2=http://h/{q}\x01\n",
         "[TileHosts] English_Server2 \"http://h/{q}\\x01\" refused: control characters are not "
         "allowed; using " +
             DefaultTileHost(1, 1).Base()},
        {"Subdomains=a,,b\n",
         "[TileHosts] Subdomains \"a,,b\" refused: subdomains are letters, digits and '-', "
         "separated by commas; no subdomains are used"},
        {"English_Server2_Name=To\x01po\n",
         "[TileHosts] English_Server2_Name \"To\\x01po\" refused: control characters are not "
         "allowed; showing Server2"},
    };
    for (const auto& c : cases) {
        Store(std::string("[TileHosts]\n") + c.lines);
        EXPECT_EQ(Read(), Messages{c.message}) << c.lines;
        EXPECT_EQ(UrlOf(1, 1), DefaultUrlOf(1, 1)) << c.lines;
    }
}

// A slot may name a WMS server with the command line's options as keys; the WMTS form reads
// capabilities and is tried against a real server in the command's tests.
TEST_F(TileHostFile, AWmsSlotAsksForEachTilesBoxAndBadServiceKeysKeepTheDefault) {
    Store(
        "[TileHosts]\n"
        "English_Server2_Wms=http://maps.example.org/wms?map=topo\n"
        "English_Server2_WmsLayers=roads\n"
        "English_Server2_WmsVersion=1.1.1\n"
        "English_Server2_TileSize=512\n");
    EXPECT_EQ(Read(), Messages{});
    EXPECT_EQ(
        UrlOf(1, 1),
        "http://maps.example.org/wms?map=topo&SERVICE=WMS&REQUEST=GetMap&VERSION=1.1.1&"
        "LAYERS=roads&STYLES=&FORMAT=image%2Fpng&TRANSPARENT=FALSE&SRS=EPSG:3857&WIDTH=512&"
        "HEIGHT=512&BBOX=12953936.05754539,4813698.29328726,12993071.8160274,4852834.05176927");
    const std::string kUsing = "; using " + DefaultTileHost(1, 1).Base();
    const struct {
        const char* lines;
        std::string message;
    } cases[] = {
        {"English_Server2_WmsLayers=roads\n",
         "[TileHosts] English_Server2_WmsLayers \"roads\" refused: it goes with "
         "English_Server2_Wms" +
             kUsing},
        {"English_Server2_Wms=http://h/wms\nEnglish_Server2_Wmts=http://h/caps.xml\n",
         "[TileHosts] English_Server2_Wmts \"http://h/caps.xml\" refused: give one of "
         "English_Server2_Wms and English_Server2_Wmts" +
             kUsing},
        {"English_Server2=http://h:8080\nEnglish_Server2_Wms=http://h/wms\n",
         "[TileHosts] English_Server2_Wms \"http://h/wms\" refused: give one of English_Server2 "
         "and English_Server2_Wms" +
             kUsing},
        {"English_Server2_Wms=http://h/wms\n",
         "[TileHosts] English_Server2_Wms \"http://h/wms\" refused: --wms needs --wms-layers: the "
         "names of the layers to draw" +
             kUsing},
        {"English_Server2_Wms=http://h/wms\nEnglish_Server2_WmsLayers=a\nEnglish_Server2_TileSize="
         "300\n",
         "[TileHosts] English_Server2_TileSize \"300\" refused: it takes 256 or 512" + kUsing},
        {"English_Server2_Wmts=http://h/caps.xml\n",
         "[TileHosts] English_Server2_Wmts \"http://h/caps.xml\" refused: it needs "
         "English_Server2_WmtsLayer, the layer's identifier" +
             kUsing},
    };
    for (const auto& c : cases) {
        Store(std::string("[TileHosts]\n") + c.lines);
        EXPECT_EQ(Read(), Messages{c.message}) << c.lines;
        EXPECT_EQ(UrlOf(1, 1), DefaultUrlOf(1, 1)) << c.lines;
    }
}

TEST_F(TileHostFile, UserAgentAndCaFileAreCheckedBeforeUse) {
    Store(
        "[TileHosts]\n"
        "UserAgent=Kartenzieher \xc3\xa4\n"
        "CAFile=missing.pem\n");
    EXPECT_EQ(Read(),
              (Messages{"[TileHosts] UserAgent \"Kartenzieher \u00e4\" refused: only ASCII "
                        "characters are allowed; the program's name is sent instead",
                        "[TileHosts] CAFile \"missing.pem\" refused: it cannot be read as a file "
                        "of PEM certificates; only the system's certificate authorities are "
                        "trusted"}));
    EXPECT_EQ(m_read.http, CHttpOptions()) << "both keep their defaults";
    EXPECT_EQ(UserAgentRefusal(std::string(513, 'a')).Reason(), "it is longer than 512 characters");
    EXPECT_TRUE(UserAgentRefusal(std::string(512, 'a')));
    EXPECT_EQ(UserAgentRefusal("a\tb").Reason(), "control characters are not allowed");
    EXPECT_TRUE(UserAgentRefusal("TileMirror/1.0 (ops@example.net)"));
}

// For servers whose tiles are in another format than the images a tile is checked to be.
TEST_F(TileHostFile, AcceptAnyBodyIsOnOnlyForOne) {
    static const struct {
        const char* value;
        bool bOn;
        const char* message;
    } kCases[] = {
        {"1", true, nullptr},
        {"0", false, nullptr},
        {"", false, nullptr},
        {"yes", false,
         "[TileHosts] AcceptAnyBody \"yes\" refused: it takes 0 or 1; only whole images are "
         "saved as tiles"},
    };
    for (const auto& c : kCases) {
        Store(std::string("[TileHosts]\nAcceptAnyBody=") + c.value + "\n");
        EXPECT_EQ(Read(), c.message ? Messages{c.message} : Messages{}) << c.value;
        EXPECT_EQ(m_read.http.bAcceptAnyBody, c.bOn) << c.value;
    }
}

TEST_F(TileHostFile, ProxyIsTakenOnlyAsAnAddressOfAHost) {
    static const struct {
        const char* value;
        const char* proxy;
        const char* message;
    } kCases[] = {
        {"http://user:secret@127.0.0.1:3128", "http://user:secret@127.0.0.1:3128", nullptr},
        {"", "", nullptr},
        {"127.0.0.1:3128", "",
         "[TileHosts] Proxy \"127.0.0.1:3128\" refused: it takes http://host:port or "
         "https://host:port; the environment's proxy settings are used"},
        {"http://proxy:3128/path", "",
         "[TileHosts] Proxy \"http://proxy:3128/path\" refused: a proxy address has no path; "
         "the environment's proxy settings are used"},
    };
    for (const auto& c : kCases) {
        Store(std::string("[TileHosts]\nProxy=") + c.value + "\n");
        EXPECT_EQ(Read(), c.message ? Messages{c.message} : Messages{}) << c.value;
        EXPECT_EQ(m_read.http.strProxy, c.proxy) << c.value;
    }
}

// An entry's own header lines go after those for every entry and replace them by name; a
// refused line costs its key's lines, and the message never shows a value.
TEST_F(TileHostFile, HeaderLinesForEveryEntryAndForOne) {
    Store(
        "[TileHosts]\n"
        "Headers=Referer: https://maps.example.net/ | X-Key: all\n"
        "English_Server2_Headers=x-key: two|Accept-Language: en\n"
        "English_Server3_Headers=X-Ok: 1|Transfer-Encoding: s3cret\n");
    EXPECT_EQ(Read(), (Messages{"[TileHosts] English_Server3_Headers \"Transfer-Encoding: ***\" "
                                "refused: Transfer-Encoding is set by the program and cannot be "
                                "given; the key's headers are not sent"}));
    const std::vector<std::string> all = {"Referer: https://maps.example.net/", "X-Key: all"};
    EXPECT_EQ(m_read.hosts.Headers(0, 0).Lines(), all);
    EXPECT_EQ(m_read.hosts.Headers(1, 2).Lines(), all);
    EXPECT_EQ(m_read.hosts.Headers(1, 1).Lines(),
              (std::vector<std::string>{"Referer: https://maps.example.net/", "x-key: two",
                                        "Accept-Language: en"}));
}

TEST_F(TileHostFile, FileWithoutTheSectionRestoresEveryDefault) {
    Store("[TileHosts]\nEnglish_Server4=tiles.example.net\n");
    ASSERT_EQ(Read(), Messages{});
    ASSERT_NE(UrlOf(1, 3), DefaultUrlOf(1, 3));

    Store("[DownLoadCfg]\nTaskNo=8\n");
    EXPECT_EQ(Read(), Messages{});
    EXPECT_EQ(UrlOf(1, 3), DefaultUrlOf(1, 3));
    fs::remove("DownLoadCfg.ini");
    EXPECT_EQ(Read(), Messages{});
    EXPECT_EQ(UrlOf(1, 3), DefaultUrlOf(1, 3));
}

TEST_F(TileHostFile, SavingTheSettingsLeavesTheSectionAsWritten) {
    const std::string section =
        "[TileHosts]\n"
        "English_Server1=https://tiles.example.net\n"
        "UserAgent=TileMirror/1.0 (ops@example.net)\n";
    Store(section + "[DownLoadCfg]\nTaskNo=8\n");
    CDownloadRequest values;
    values.SetWideSaveFolder(L"/maps");
    ASSERT_TRUE(SaveSettings(values));
    EXPECT_EQ(test_files::ReadFile("DownLoadCfg.ini").substr(0, section.size()), section);
}

// The whole path a user takes: a host and a user agent in the file, a tile fetched from it.
TEST_F(TileHostFile, TileIsFetchedFromTheHostOfTheFileWithItsUserAgent) {
    CTileServer server;
    ASSERT_TRUE(server.Start());
    Store("[TileHosts]\nEnglish_Server3=localhost:" + std::to_string(server.Port()) +
          "\nUserAgent=TileMirror/1.0 (ops@example.net)\n");
    ASSERT_EQ(Read(), Messages{});

    ASSERT_TRUE(TaskOf({843, 388, 7}, 1, 2)->Run());

    EXPECT_EQ(test_files::ReadFile("maps/tiles/7/0/843/0/388.png"),
              CTileServer::TilePng(843, 388, 10));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].host, "localhost:" + std::to_string(server.Port()));
    EXPECT_EQ(requests[0].userAgent, "TileMirror/1.0 (ops@example.net)");
}

// A server of another form: the template's path, query and subdomain reach it, and the tile is
// saved under the program's own name whatever its format.
TEST_F(TileHostFile, TileIsFetchedThroughATemplateIntoTheSameTree) {
    CTileServer server;
    ASSERT_TRUE(server.Start());
    const std::string port = std::to_string(server.Port());
    Store("[TileHosts]\nEnglish_Server1_Subdomains=one,two\nEnglish_Server1=http://{s}.localhost:" +
          port + "/xyz/{z}/{x}/{y}.jpg?key=abc\n");
    ASSERT_EQ(Read(), Messages{});

    ASSERT_TRUE(TaskOf({843, 388, 7}, 1, 0)->Run());

    EXPECT_EQ(test_files::ReadFile("maps/tiles/7/0/843/0/388.png"),
              CTileServer::TileJpeg(843, 388, 10));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/xyz/10/843/388.jpg?key=abc");
    EXPECT_EQ(requests[0].host, "two.localhost:" + port);
}

TEST_F(TileHostFile, TileIsFetchedOverHttpsWhenTheFileTrustsTheServersAuthority) {
    const test_tls::CServerFiles files = test_tls::MakeLoopbackServerFiles(m_dir);
    CTileServer server(files.certFile.string(), files.keyFile.string());
    ASSERT_TRUE(server.Start());
    const std::string host = "Chinese_Server2=https://localhost:" + std::to_string(server.Port());

    Store("[TileHosts]\n" + host + "\n");
    ASSERT_EQ(Read(), Messages{});
    EXPECT_FALSE(TaskOf({5, 6, 7}, 0, 1)->Run()) << "not trusted yet";
    EXPECT_FALSE(fs::exists("maps/tiles/7/0/5/0/6.png"));

    Store("[TileHosts]\n" + host + "\nCAFile=ca.pem\n");
    ASSERT_EQ(Read(), Messages{});
    EXPECT_TRUE(fs::path(m_read.http.strCaFile).is_absolute()) << m_read.http.strCaFile;
    EXPECT_TRUE(fs::equivalent(m_read.http.strCaFile, "ca.pem")) << m_read.http.strCaFile;
    ASSERT_TRUE(TaskOf({5, 6, 7}, 0, 1)->Run());
    EXPECT_EQ(test_files::ReadFile("maps/tiles/7/0/5/0/6.png"), CTileServer::TilePng(5, 6, 10));
}

}  // namespace
