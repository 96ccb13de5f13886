// The fetcher against the in-process tile server: status handling, what is written to disk,
// and the log lines and standard-output lines each failure leaves.
#include <gtest/gtest.h>

#include <filesystem>

#include "FetcherFixture.h"
#include "net/MimeType.h"
#include "net/WinInetHttpFecher.h"
#include "platform/Utf8.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::wstring>;

TEST_F(FetcherTest, SavesTheBodyIntoFoldersItCreates) {
    CLogCapture log;
    CWinInetHttpFecher fetcher(m_options);
    ASSERT_EQ(fetcher.OpenUrl(Url(843, 388, 10)), 1);
    ASSERT_EQ(fetcher.SaveToFile(m_folder.Wide("tiles/7/0/843/0/388.png")), 1);

    EXPECT_EQ(ReadFile(m_folder.Path() / "tiles/7/0/843/0/388.png"),
              CTileServer::TilePng(843, 388, 10));
    EXPECT_EQ(EntriesOf(m_folder.Path() / "tiles/7/0/843/0"), std::vector<std::string>{"388.png"});
    EXPECT_EQ(log.Lines(), Lines{});
}

TEST_F(FetcherTest, AcceptsBackslashSeparatorsInTheFilePath) {
    CWinInetHttpFecher fetcher(m_options);
    ASSERT_EQ(fetcher.OpenUrl(Url(1, 1, 1)), 1);
    ASSERT_EQ(fetcher.SaveToFile(m_folder.Wide("") + L"tiles\\16\\0\\1\\0\\1.png"), 1);

    EXPECT_EQ(ReadFile(m_folder.Path() / "tiles/16/0/1/0/1.png"), CTileServer::TilePng(1, 1, 1));
}

TEST_F(FetcherTest, EveryStatusButExactly200Fails) {
    static const struct {
        ETileFault fault;
        const wchar_t* status;
    } kCases[] = {
        {ETileFault::Status404, L"404"},
        {ETileFault::Status204, L"204"},
        {ETileFault::Status500, L"500"},
    };
    for (const auto& c : kCases) {
        Server().SetFault(3, 4, 5, c.fault);
        CLogCapture log;
        CWinInetHttpFecher fetcher(m_options);
        EXPECT_EQ(fetcher.OpenUrl(Url(3, 4, 5)), 0) << c.status;
        EXPECT_EQ(log.Lines(), Lines{std::wstring(L"Http status code is not 200, is ") + c.status +
                                     L" Open Url fail!!! "})
            << c.status;
    }
}

TEST_F(FetcherTest, RedirectIsFollowedAndTheFinalBodySaved) {
    Server().SetFault(5, 6, 7, ETileFault::Redirect);
    CWinInetHttpFecher fetcher(m_options);
    ASSERT_EQ(fetcher.OpenUrl(Url(5, 6, 7, 0)), 1);
    ASSERT_EQ(fetcher.SaveToFile(m_folder.Wide("t.png")), 1);

    EXPECT_EQ(ReadFile(m_folder.Path() / "t.png"), CTileServer::TilePng(5, 6, 7));
    const auto requests = Server().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, CTileServer::TilePath(0, 5, 6, 7));
    EXPECT_EQ(requests[1].path, "/moved" + CTileServer::TilePath(1, 5, 6, 7));
}

TEST_F(FetcherTest, Status407WithoutProxySettingsLogsBothLines) {
    Server().SetFault(1, 2, 3, ETileFault::Status407);
    CLogCapture log;
    CWinInetHttpFecher fetcher(m_options);
    EXPECT_EQ(fetcher.OpenUrl(Url(1, 2, 3)), 0);
    EXPECT_EQ(
        log.Lines(),
        (Lines{L"CWinInetHttpFecher::OpenUrl need proxy authentication username and password ",
               L"Http status code is not 200, is 407 Open Url fail!!! "}));
}

// Requests take their proxy from the environment; SetHttpProxy only answers, and a 407 is
// final as it stands.
TEST_F(FetcherTest, SetHttpProxyAnswersWithoutTouchingTheRequest) {
    Server().SetFault(1, 2, 3, ETileFault::Status407);
    CLogCapture log;
    CWinInetHttpFecher fetcher(m_options);
    EXPECT_EQ(fetcher.SetHttpProxy(1, L"proxy", 8080, L"user", L"secret"), 0);
    EXPECT_EQ(fetcher.OpenUrl(Url(1, 2, 3)), 0);
    EXPECT_EQ(fetcher.SetHttpProxy(1, L"proxy", 8080, L"user", L"secret"), 1);

    EXPECT_EQ(
        log.Lines(),
        (Lines{L"Set http proxy when Not a http file!!!",
               L"CWinInetHttpFecher::OpenUrl need proxy authentication username and password ",
               L"Http status code is not 200, is 407 Open Url fail!!! "}));
    const auto requests = Server().Requests();
    ASSERT_EQ(requests.size(), 1u) << "the request was not sent again";
    EXPECT_EQ(requests[0].path, CTileServer::TilePath(1, 1, 2, 3)) << "nor through a proxy";
}

TEST_F(FetcherTest, EmptyBodyCreatesOrEmptiesTheFile) {
    Server().SetDefaultFault(ETileFault::EmptyBody);
    WriteFile(m_folder.Path() / "old.png", "an earlier tile");
    for (const char* name : {"old.png", "new.png"}) {
        CWinInetHttpFecher fetcher(m_options);
        ASSERT_EQ(fetcher.OpenUrl(Url(0, 0, 0)), 1) << name;
        EXPECT_EQ(fetcher.SaveToFile(m_folder.Wide(name)), 1) << name;
        EXPECT_TRUE(fs::exists(m_folder.Path() / name)) << name;
        EXPECT_EQ(fs::file_size(m_folder.Path() / name), 0u) << name;
    }
}

TEST_F(FetcherTest, ShorterBodyReplacesALongerFileExactly) {
    WriteFile(m_folder.Path() / "t.png", std::string(100000, 'x'));
    CWinInetHttpFecher fetcher(m_options);
    ASSERT_EQ(fetcher.OpenUrl(Url(2, 2, 2)), 1);
    ASSERT_EQ(fetcher.SaveToFile(m_folder.Wide("t.png")), 1);
    EXPECT_EQ(ReadFile(m_folder.Path() / "t.png"), CTileServer::TilePng(2, 2, 2));
}

// Regression: the file used to be truncated before the body came, and was left cut short.
TEST_F(FetcherTest, BodyThatBreaksOffLeavesEarlierFilesAsTheyWere) {
    Server().SetDefaultFault(ETileFault::HalfBodyThenClose);
    WriteFile(m_folder.Path() / "old.png", "an earlier tile");
    for (const char* name : {"old.png", "new.png"}) {
        CWinInetHttpFecher fetcher(m_options);
        ASSERT_EQ(fetcher.OpenUrl(Url(9, 9, 9)), 1) << name;
        CLogCapture log;
        EXPECT_EQ(fetcher.SaveToFile(m_folder.Wide(name)), 0) << name;
        const Lines lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u) << name;
        EXPECT_EQ(lines[0], L"ERROR!  " + fetcher.LastFailure()) << name;
    }
    EXPECT_EQ(ReadFile(m_folder.Path() / "old.png"), "an earlier tile");
    EXPECT_EQ(EntriesOf(m_folder.Path()), std::vector<std::string>{"old.png"});
}

TEST_F(FetcherTest, ReadToBufferKeepsWhatArrivedBeforeABreak) {
    const std::string tile = CTileServer::TilePng(9, 9, 9);
    Server().SetFault(9, 9, 9, ETileFault::HalfBodyThenClose);
    std::vector<uint8_t> buffer{1, 2, 3};
    CWinInetHttpFecher fetcher(m_options);
    EXPECT_EQ(fetcher.ReadToBuffer(buffer), 0);  // nothing open: emptied all the same
    EXPECT_TRUE(buffer.empty());

    ASSERT_EQ(fetcher.OpenUrl(Url(8, 8, 8)), 1);
    EXPECT_EQ(fetcher.ReadToBuffer(buffer), 1);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), CTileServer::TilePng(8, 8, 8));

    ASSERT_EQ(fetcher.OpenUrl(Url(9, 9, 9)), 1);
    CLogCapture log;
    EXPECT_EQ(fetcher.ReadToBuffer(buffer), 0);
    EXPECT_FALSE(fetcher.LastFailure().empty());
    EXPECT_EQ(log.Lines(), Lines{L"ERROR!  " + fetcher.LastFailure()});
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), tile.substr(0, tile.size() / 2));
}

// The library's words go to the worker's log and to the caller, never to standard output.
TEST_F(FetcherTest, UnreachableHostLogsTheErrorAndGivesItAsTheReason) {
    const std::wstring url =
        L"http://127.0.0.1:" + std::to_wstring(ClosedPort()) + L"/vt/lyrs=m@196000000&x=1";
    CLogCapture log;
    CWinInetHttpFecher fetcher(m_options);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(fetcher.OpenUrl(url), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    const std::wstring message = fetcher.LastFailure();
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(log.Lines(),
              (Lines{L"ERROR!  " + message, L"Open url " + url + L" fail:" + message}));

    EXPECT_EQ(fetcher.SaveToFile(m_folder.Wide("never/t.png")), 0);
    EXPECT_FALSE(fs::exists(m_folder.Path() / "never"));
    EXPECT_EQ(log.Lines().size(), 2u);
}

TEST_F(FetcherTest, SecondOpenUrlLeavesTheFirstResourceUnread) {
    CWinInetHttpFecher fetcher(m_options);
    ASSERT_EQ(fetcher.OpenUrl(Url(10, 11, 12)), 1);
    ASSERT_EQ(fetcher.OpenUrl(Url(20, 21, 22)), 1);
    ASSERT_EQ(fetcher.SaveToFile(m_folder.Wide("t.png")), 1);
    EXPECT_EQ(ReadFile(m_folder.Path() / "t.png"), CTileServer::TilePng(20, 21, 22));
    EXPECT_EQ(Server().Requests().size(), 2u);
}

TEST_F(FetcherTest, RequestsNameTheApplicationAndBypassCaches) {
    CWinInetHttpFecher fetcher(m_options);
    ASSERT_EQ(fetcher.OpenUrl(Url(1, 2, 3)), 1);
    const auto requests = Server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].userAgent, "net_tests");  // the executable's name
    EXPECT_EQ(requests[0].cacheControl, "no-cache");
    EXPECT_EQ(requests[0].pragma, "no-cache");
    EXPECT_EQ(requests[0].host, "127.0.0.1:" + std::to_string(Server().Port()));
}

TEST_F(FetcherTest, GetMimeTypeClassifiesTheOpenResource) {
    CMimeType mime;
    CWinInetHttpFecher fetcher(m_options);
    EXPECT_EQ(fetcher.GetMimeType(&mime), 0);  // nothing open

    ASSERT_EQ(fetcher.OpenUrl(Url(1, 2, 3)), 1);
    CLogCapture log;
    EXPECT_EQ(fetcher.GetMimeType(&mime), 1);
    EXPECT_EQ(mime.kind, 62);
    EXPECT_EQ(mime.extension, L"png");
    EXPECT_EQ(mime.contentType, L"image/png");
    // The resource reports its URL without the port.
    EXPECT_EQ(mime.url, L"http://127.0.0.1" + Utf8ToWide(CTileServer::TilePath(1, 1, 2, 3)));
    EXPECT_EQ(log.Lines(), Lines{L"GetFileType contenttype: image/png ret 1"});
}

TEST_F(FetcherTest, GetMimeTypeWithoutAContentTypeParsesEmptyText) {
    Server().SetDefaultFault(ETileFault::Status204);
    CWinInetHttpFecher fetcher(m_options);
    ASSERT_EQ(fetcher.OpenUrl(Url(1, 2, 3)), 0);  // a 204 stays open
    CLogCapture log;
    CMimeType mime;
    EXPECT_EQ(fetcher.GetMimeType(&mime), 1);
    EXPECT_EQ(mime.kind, MIME_KIND_UNKNOWN);
    const std::wstring url = L"http://127.0.0.1" + Utf8ToWide(CTileServer::TilePath(1, 1, 2, 3));
    EXPECT_EQ(log.Lines(), (Lines{L"GetFileType contenttype:  ret 0",
                                  L"CWinInetHttpFecher::GetMimeType Fail!!!!! ",
                                  L"CMimeType::Parse Unknown content type! type:  url " + url}));
}

// Regression: a folder in the tile's place was found only once the whole body had arrived (and
// logged as a write failure), and a read-only earlier tile was replaced by the rename.
TEST_F(FetcherTest, TargetThatCannotBeOpenedForWritingIsReportedAndLeftAsItWas) {
    fs::create_directories(m_folder.Path() / "dir.png");
    WriteFile(m_folder.Path() / "blocker", "a file where a folder should be");
    WriteFile(m_folder.Path() / "kept.png", "a read-only earlier tile");
    fs::permissions(m_folder.Path() / "kept.png", fs::perms::owner_read | fs::perms::group_read);
    static const char* const kTargets[] = {"dir.png", "blocker/t.png", "kept.png"};
    for (const char* target : kTargets) {
        Server().ClearRequests();
        CLogCapture log;
        CWinInetHttpFecher fetcher(m_options);
        ASSERT_EQ(fetcher.OpenUrl(Url(4, 4, 4)), 1) << target;
        EXPECT_EQ(fetcher.SaveToFile(m_folder.Wide(target)), 0) << target;
        EXPECT_EQ(log.Lines(), Lines{L"open file fail! path: " + m_folder.Wide(target)}) << target;
    }
    EXPECT_TRUE(fs::is_empty(m_folder.Path() / "dir.png"));
    EXPECT_EQ(ReadFile(m_folder.Path() / "kept.png"), "a read-only earlier tile");
    EXPECT_EQ(EntriesOf(m_folder.Path()),
              (std::vector<std::string>{"blocker", "dir.png", "kept.png"}));
}

// Regression: the temporary name was the target's name plus about 15 bytes, so a target near
// the limits of a name (255 bytes) or a path (4095 bytes) could not be written.
TEST_F(FetcherTest, TargetsAtTheLengthLimitsAreWritten) {
    const std::string longName = std::string(251, 'n') + ".png";
    fs::path deep = m_folder.Path();
    while (deep.native().size() < 4095 - 1 - 255) {
        deep /= std::string(200, 'd');
    }
    const size_t nameLength = 4095 - deep.native().size() - 1;
    const fs::path longPath = deep / (std::string(nameLength - 4, 'p') + ".png");
    ASSERT_EQ(longPath.native().size(), 4095u);
    for (const fs::path& target : {m_folder.Path() / longName, longPath}) {
        CWinInetHttpFecher fetcher(m_options);
        ASSERT_EQ(fetcher.OpenUrl(Url(6, 6, 6)), 1) << target.native().size();
        EXPECT_EQ(fetcher.SaveToFile(Utf8ToWide(target.native())), 1) << target.native().size();
        EXPECT_EQ(ReadFile(target), CTileServer::TilePng(6, 6, 6)) << target.native().size();
        EXPECT_EQ(EntriesOf(target.parent_path()),
                  std::vector<std::string>{target.filename().native()});
    }
}

TEST_F(FetcherTest, CheckConnectionOpensTheConfiguredAddress) {
    m_options.strConnectTo = "127.0.0.1:" + std::to_string(Server().Port());
    CWinInetHttpFecher fetcher(m_options);
    EXPECT_EQ(fetcher.CheckConnection(), 1);
    const auto requests = Server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/");
}
