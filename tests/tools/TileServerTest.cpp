// The local tile server: its PNG is valid and stable, both URL forms are answered, faults come
// as configured, requests are recorded, and Stop ends even while answers are held back.
#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <cstring>
#include <future>
#include <thread>

#include "tests/common/TestCertificates.h"
#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

namespace {

struct CChunk {
    std::string type;
    std::string data;
};

uint32_t BigEndian(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
    }
    return value;
}

// Splits a PNG into its chunks, checking every chunk's CRC with zlib's.
std::vector<CChunk> Chunks(const std::string& png) {
    std::vector<CChunk> chunks;
    size_t offset = 8;
    while (offset + 12 <= png.size()) {
        const uint32_t length = BigEndian(png, offset);
        const std::string typeAndData = png.substr(offset + 4, 4 + length);
        const uint32_t crc =
            crc32(0, reinterpret_cast<const Bytef*>(typeAndData.data()), typeAndData.size());
        EXPECT_EQ(BigEndian(png, offset + 8 + length), crc) << typeAndData.substr(0, 4);
        chunks.push_back({typeAndData.substr(0, 4), typeAndData.substr(4)});
        offset += 12 + length;
    }
    EXPECT_EQ(offset, png.size());
    return chunks;
}

std::string Inflate(const std::string& stream, size_t expectedSize) {
    std::string raw(expectedSize + 1, '\0');  // one spare byte shows a stream that is too long
    uLongf size = raw.size();
    const int result = uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                                  reinterpret_cast<const Bytef*>(stream.data()), stream.size());
    EXPECT_EQ(result, Z_OK);
    raw.resize(size);
    return raw;
}

}  // namespace

TEST(TilePng, IsAValidPaletteImageOf256By256) {
    const std::string png = CTileServer::TilePng(843, 388, 10);
    ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const std::vector<CChunk> chunks = Chunks(png);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[1].type, "PLTE");
    EXPECT_EQ(chunks[2].type, "IDAT");
    EXPECT_EQ(chunks[3].type, "IEND");

    const std::string& header = chunks[0].data;
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(BigEndian(header, 0), 256u);
    EXPECT_EQ(BigEndian(header, 4), 256u);
    EXPECT_EQ(header[8], 2);  // bits per pixel
    EXPECT_EQ(header[9], 3);  // palette colour
    EXPECT_EQ(header.substr(10), std::string(3, '\0'));
    EXPECT_EQ(chunks[1].data.size(), 4u * 3u);  // one colour per 2-bit value

    const size_t rowBytes = 256 * 2 / 8;
    const std::string raw = Inflate(chunks[2].data, 256 * (rowBytes + 1));
    ASSERT_EQ(raw.size(), 256 * (rowBytes + 1));
    for (size_t row = 0; row < 256; ++row) {
        EXPECT_EQ(raw[row * (rowBytes + 1)], 0) << "filter of row " << row;
    }
}

TEST(TilePng, IsTheSameForTheSameTileAndDiffersBetweenTiles) {
    const std::string tile = CTileServer::TilePng(843, 388, 10);
    EXPECT_EQ(CTileServer::TilePng(843, 388, 10), tile);
    for (const auto& other :
         {CTileServer::TilePng(844, 388, 10), CTileServer::TilePng(843, 389, 10),
          CTileServer::TilePng(843, 388, 11)}) {
        EXPECT_NE(other, tile);
    }
    // Coordinates far outside the grid still give a picture.
    Chunks(CTileServer::TilePng(-2147483647 - 1, 2147483647, -5));
}

class TileServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_server.Start()); }

    httplib::Result Get(const std::string& path) {
        httplib::Client client("127.0.0.1", m_server.Port());
        client.set_follow_location(false);
        return client.Get(path.c_str(), {{"User-Agent", "tile-test"}});
    }

    CTileServer m_server;
};

TEST_F(TileServerTest, AnswersBothUrlFormsWithTheTilePng) {
    for (int form : {0, 1}) {
        const auto result = Get(CTileServer::TilePath(form, 843, 388, 10));
        ASSERT_TRUE(result) << form;
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->get_header_value("Content-Type"), "image/png");
        EXPECT_EQ(result->body, CTileServer::TilePng(843, 388, 10));
    }
    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, CTileServer::TilePath(0, 843, 388, 10));
    EXPECT_EQ(requests[1].host, "127.0.0.1:" + std::to_string(m_server.Port()));
    EXPECT_EQ(requests[1].userAgent, "tile-test");
}

TEST_F(TileServerTest, AnswersTheFormsOfOtherServersWithTheSamePictures) {
    const struct {
        const char* path;
        int x, y, z;
        bool bJpeg;
    } cases[] = {
        {"/xyz/10/843/388.png?key=abc", 843, 388, 10, false},
        {"/xyz/10/843/388.jpg", 843, 388, 10, true},
        {"/tms/10/843/635.png", 843, 388, 10, false},
        {"/tms/0/0/0.png", 0, 0, 0, false},
        {"/quadkey/1321001211.png", 843, 388, 10, false},
        {"/quadkey/.png", 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        const auto result = Get(c.path);
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, 200) << c.path;
        EXPECT_EQ(result->get_header_value("Content-Type"), c.bJpeg ? "image/jpeg" : "image/png")
            << c.path;
        EXPECT_EQ(result->body, c.bJpeg ? CTileServer::TileJpeg(c.x, c.y, c.z)
                                        : CTileServer::TilePng(c.x, c.y, c.z))
            << c.path;
    }
    EXPECT_EQ(m_server.Requests()[0].target, "/xyz/10/843/388.png?key=abc");
    const std::string jpeg = CTileServer::TileJpeg(1, 2, 3);
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(jpeg, CTileServer::TileJpeg(1, 2, 3));
    for (const char* path :
         {"/xyz/10/843.png", "/xyz/10/843/388.gif", "/quadkey/124.png", "/tms/a/1/2.png"}) {
        EXPECT_EQ(Get(path)->status, 404) << path;
    }
}

TEST_F(TileServerTest, OtherPathsAreNotTiles) {
    for (const std::string path :
         {"/vt/lyrs=m@196000000&x=1&y=2&z=3", "/vt/lyrs=m@196000000&x=1&y=2&z=3&s=Galileo&more",
          "/vt/lyrs=m@196000000&x=99999999999&y=2&z=3&s=Galileo", "/tiles/1/2/3.png"}) {
        const auto result = Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 404) << path;
    }
    EXPECT_EQ(m_server.Requests().size(), 4u);  // recorded all the same
}

TEST_F(TileServerTest, FaultsAnswerAsConfigured) {
    static const struct {
        ETileFault fault;
        int status;
        const char* header;
        std::string value;
    } kCases[] = {
        {ETileFault::Status404, 404, "", ""},
        {ETileFault::Status204, 204, "", ""},
        {ETileFault::Status407, 407, "Proxy-Authenticate", "Basic realm=\"tiles\""},
        {ETileFault::Status500, 500, "", ""},
        {ETileFault::Redirect, 302, "Location", "/moved" + CTileServer::TilePath(1, 1, 2, 3)},
        {ETileFault::RedirectLoop, 302, "Location", CTileServer::TilePath(0, 1, 2, 3)},
        {ETileFault::RedirectToFile, 302, "Location", "file:///etc/hostname"},
        {ETileFault::RedirectToOtherServer, 302, "Location",
         "https://127.0.0.1:8443/moved" + CTileServer::TilePath(1, 1, 2, 3)},
        {ETileFault::EmptyBody, 200, "Content-Length", "0"},
        {ETileFault::HtmlBody, 200, "Content-Type", "text/html"},
        {ETileFault::XmlBody, 200, "Content-Type", "application/xml"},
        {ETileFault::GzipBody, 200, "Content-Encoding", "gzip"},
        {ETileFault::CutPng, 200, "Content-Length",
         std::to_string(CTileServer::TilePng(1, 2, 3).size() - 12)},
    };
    m_server.SetRedirectBase("https://127.0.0.1:8443");
    for (const auto& c : kCases) {
        m_server.SetFault(1, 2, 3, c.fault);
        const auto result = Get(CTileServer::TilePath(0, 1, 2, 3));
        ASSERT_TRUE(result) << c.status;
        EXPECT_EQ(result->status, c.status);
        if (c.header[0] != '\0') {
            EXPECT_EQ(result->get_header_value(c.header), c.value) << c.status;
        }
    }
    // Other tiles, and the target of a redirect, are answered normally.
    EXPECT_EQ(Get(CTileServer::TilePath(0, 1, 2, 4))->status, 200);
    EXPECT_EQ(Get("/moved" + CTileServer::TilePath(1, 1, 2, 3))->body,
              CTileServer::TilePng(1, 2, 3));
}

TEST_F(TileServerTest, RedirectsCarryTheBodyGivenExceptA304) {
    m_server.SetRedirectBody("<p>moved</p>");
    m_server.SetFault(1, 2, 3, ETileFault::Redirect);
    for (const int status : {301, 302, 304, 307}) {
        m_server.SetRedirectStatus(status);
        const auto result = Get(CTileServer::TilePath(0, 1, 2, 3));
        ASSERT_TRUE(result) << status;
        EXPECT_EQ(result->status, status);
        EXPECT_EQ(result->body, status == 304 ? "" : "<p>moved</p>") << status;
    }
    m_server.ClearFaults();
    m_server.SetFault(1, 2, 3, ETileFault::RedirectLoop);
    EXPECT_EQ(Get(CTileServer::TilePath(0, 1, 2, 3))->body, "");
}

TEST_F(TileServerTest, DefaultFaultAppliesToTilesWithoutTheirOwn) {
    m_server.SetDefaultFault(ETileFault::Status500);
    m_server.SetFault(1, 1, 1, ETileFault::None);
    EXPECT_EQ(Get(CTileServer::TilePath(1, 1, 1, 1))->status, 200);
    EXPECT_EQ(Get(CTileServer::TilePath(1, 2, 2, 2))->status, 500);
    m_server.ClearFaults();
    EXPECT_EQ(Get(CTileServer::TilePath(1, 2, 2, 2))->status, 200);
}

TEST_F(TileServerTest, BodyFaultsSendLessOrLater) {
    const std::string tile = CTileServer::TilePng(5, 5, 5);
    m_server.SetFault(5, 5, 5, ETileFault::HalfBodyThenClose);
    const auto broken = Get(CTileServer::TilePath(1, 5, 5, 5));
    EXPECT_FALSE(broken && broken->body == tile);

    m_server.SetFault(5, 5, 5, ETileFault::SlowBody);
    m_server.SetSlowBodyPace(4096, 1);
    const auto slow = Get(CTileServer::TilePath(1, 5, 5, 5));
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->body, tile);
}

TEST(TileServerStop, EndsHeldBackAnswersAndReturns) {
    CTileServer server;
    server.SetFault(1, 1, 1, ETileFault::Stall);
    server.SetFault(2, 2, 2, ETileFault::None);
    ASSERT_TRUE(server.Start());
    auto fetch = [&server](const std::string& path) {
        return std::async(std::launch::async, [port = server.Port(), path] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(600);
            client.Get(path.c_str());
        });
    };
    auto stalled = fetch(CTileServer::TilePath(1, 1, 1, 1));
    ASSERT_TRUE(server.WaitForRequestCount(1, 60000));
    server.SetDelayMs(600000);
    auto delayed = fetch(CTileServer::TilePath(1, 2, 2, 2));
    ASSERT_TRUE(server.WaitForRequestCount(2, 60000));

    server.Stop();  // would hang here if either answer kept its worker
    // Both clients have their answers (a broken or a 503 one) long before their read time-out.
    EXPECT_EQ(stalled.wait_for(std::chrono::seconds(300)), std::future_status::ready);
    EXPECT_EQ(delayed.wait_for(std::chrono::seconds(300)), std::future_status::ready);
    server.Stop();
}

// An answer that has begun stalling closes its connection with its body cut short; the server
// serves on.
TEST(TileServerStop, CutStallsEndsTheStalledAnswersOnly) {
    CTileServer server;
    server.SetFault(1, 1, 1, ETileFault::Stall);
    ASSERT_TRUE(server.Start());
    std::promise<void> firstBytes;
    std::string body;
    auto stalled = std::async(std::launch::async, [&, port = server.Port()] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(600);
        return client.Get(CTileServer::TilePath(1, 1, 1, 1).c_str(),
                          [&](const char* data, size_t length) {
                              if (body.empty()) {
                                  firstBytes.set_value();
                              }
                              body.append(data, length);
                              return true;
                          });
    });
    const bool bBegun =
        firstBytes.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;

    server.CutStalls();
    ASSERT_TRUE(bBegun);
    ASSERT_EQ(stalled.wait_for(std::chrono::seconds(300)), std::future_status::ready);
    stalled.get();
    EXPECT_EQ(body, CTileServer::TilePng(1, 1, 1).substr(0, 100));
    httplib::Client client("127.0.0.1", server.Port());
    const auto after = client.Get(CTileServer::TilePath(1, 2, 2, 2).c_str());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, CTileServer::TilePng(2, 2, 2));
}

namespace {

TEST(TileServerTls, ServesTilesOverHttpsWithTheCertificateItWasGiven) {
    test_files::CTempFolder folder;
    const test_tls::CServerFiles files = test_tls::MakeLoopbackServerFiles(folder.Path());
    CTileServer server(files.certFile.string(), files.keyFile.string());
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(server.BaseUrl(), "https://127.0.0.1:" + std::to_string(server.Port()));

    httplib::SSLClient client("127.0.0.1", server.Port());
    client.set_ca_cert_path(files.caFile.c_str());
    client.enable_server_certificate_verification(true);
    const auto result = client.Get(CTileServer::TilePath(1, 843, 388, 10).c_str());
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, CTileServer::TilePng(843, 388, 10));
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(TileServerTls, StartFailsWhenTheCertificateFilesCannotBeUsed) {
    test_files::CTempFolder folder;
    test_files::WriteFile(folder.Path() / "empty.pem", "");
    CTileServer missing((folder.Path() / "none.pem").string(),
                        (folder.Path() / "none.pem").string());
    EXPECT_FALSE(missing.Start());
    CTileServer empty((folder.Path() / "empty.pem").string(),
                      (folder.Path() / "empty.pem").string());
    EXPECT_FALSE(empty.Start());
}

}  // namespace
