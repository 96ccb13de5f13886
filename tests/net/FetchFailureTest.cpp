// The fetcher says why its last call failed in the terms a retry decision needs: no response,
// a status (with the server's Retry-After), a cut body, or a file it could not write.
#include <gtest/gtest.h>

#include <filesystem>

#include "FetcherFixture.h"
#include "net/WinInetHttpFecher.h"

namespace {

using test_files::WriteFile;

TEST_F(FetcherTest, LastFetchFailureNamesTheKindStatusAndRetryAfter) {
    Server().SetFault(1, 1, 1, ETileFault::Status404);
    Server().SetFault(2, 2, 2, ETileFault::Status503);
    Server().SetFault(3, 3, 3, ETileFault::Status429);
    Server().SetFault(4, 4, 4, ETileFault::HalfBodyThenClose);
    Server().SetRetryAfter("7");
    WriteFile(m_folder.Path() / "blocker", "a file where a folder should be");
    static const struct {
        const char* name;
        int tile;
        const char* target;
        EFetchFailure eKind;
        int32_t nStatus;
        int64_t nRetryAfterMs;
        const wchar_t* reason;
    } kCases[] = {
        {"saved", 5, "t.png", EFetchFailure::None, 0, -1, L""},
        {"404", 1, "t.png", EFetchFailure::Status, 404, -1, L"status 404"},
        {"503", 2, "t.png", EFetchFailure::Status, 503, -1, L"status 503"},
        {"429", 3, "t.png", EFetchFailure::Status, 429, 7000, L"status 429"},
        {"cut body", 4, "t.png", EFetchFailure::Body, 0, -1, nullptr},
        {"no folder", 5, "blocker/t.png", EFetchFailure::File, 0, -1, nullptr},
    };
    for (const auto& c : kCases) {
        CWinInetHttpFecher fetcher(m_options);
        ::testing::internal::CaptureStdout();
        if (fetcher.OpenUrl(Url(c.tile, c.tile, c.tile))) {
            fetcher.SaveToFile(m_folder.Wide(c.target));
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.name << ": nothing printed";
        const CFetchFailure& failure = fetcher.LastFetchFailure();
        EXPECT_EQ(failure.eKind, c.eKind) << c.name;
        EXPECT_EQ(failure.nStatus, c.nStatus) << c.name;
        EXPECT_EQ(failure.nRetryAfterMs, c.nRetryAfterMs) << c.name;
        if (c.reason != nullptr) {
            EXPECT_EQ(fetcher.LastFailure(), c.reason) << c.name;
        } else {
            EXPECT_FALSE(fetcher.LastFailure().empty()) << c.name;
        }
    }
}

// A NUL in the path would have the system write a shorter path: another file, elsewhere.
TEST_F(FetcherTest, APathWithANulIsNotWrittenAnywhere) {
    std::filesystem::create_directories(m_folder.Path() / "victim");
    CWinInetHttpFecher fetcher(m_options);
    ASSERT_EQ(fetcher.OpenUrl(Url(5, 5, 5)), 1);
    const std::wstring target = m_folder.Wide("victim") + std::wstring(1, L'\0') + L"/../t.png";
    EXPECT_EQ(fetcher.SaveToFile(target), 0);
    EXPECT_EQ(fetcher.LastFetchFailure().eKind, EFetchFailure::File);
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.Path() / "victim"));
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() / "t.png"));
}

TEST_F(FetcherTest, UnreachableHostIsARequestFailure) {
    CWinInetHttpFecher fetcher(m_options);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(fetcher.OpenUrl(L"http://127.0.0.1:" + std::to_wstring(ClosedPort()) + L"/x"), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(fetcher.LastFetchFailure().eKind, EFetchFailure::Request);
}

}  // namespace
