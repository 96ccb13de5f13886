// orvelle-fetch bringing a folder up to date and sending the headers a server asks for, end to
// end against the local tile server: only the tiles the server changed are rewritten, and every
// request of a tile host carries that host's header lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FetchProcess.h"
#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

namespace {

namespace fs = std::filesystem;
using test_files::ReadFile;
using test_files::WriteFile;
using CTile = std::tuple<int, int, int>;  // zoom, x, y as the server names them

// A saved file as a refresh may leave it: its bytes, its inode (a replaced file has a new one)
// and its time.
struct CFileState {
    std::string bytes;
    ino_t inode = 0;
    int64_t nModified = 0;
};

// Every tile file of the folder's tree, by tile.
std::map<CTile, CFileState> ReadStates(const fs::path& folder) {
    std::map<CTile, CFileState> states;
    for (const auto& entry : fs::recursive_directory_iterator(folder / "tiles")) {
        // Folders of the tree are walked through but not recorded.
        if (!entry.is_regular_file()) {
            continue;
        }
        // Each path part below tiles becomes a number from its stem, so the last part's .png is
        // dropped; stoi throws on a part that is not numeric, and the indexing below reads five
        // parts.
        std::vector<int> parts;
        for (const fs::path& part : fs::relative(entry.path(), folder / "tiles")) {
            parts.push_back(std::stoi(part.stem().string()));
        }
        // The result of stat is not checked: if it fails, info stays zero-filled and both the
        // inode and the time read 0.
        struct stat info {};
        stat(entry.path().c_str(), &info);
        // The first part is a level, and the zoom is 17 minus it; x and y each span two parts, as
        // the quotient and remainder of 1024. For example, parts 5/3/298/1/525 give zoom 12, x
        // 3*1024+298 = 3370 and y 1*1024+525 = 1549.
        states[{17 - parts[0], parts[1] * 1024 + parts[2], parts[3] * 1024 + parts[4]}] =
            CFileState{ReadFile(entry.path()), info.st_ino, info.st_mtime};
    }
    return states;
}

// Sets the files' times this far back: how old a folder downloaded days ago is.
void AgeFiles(const fs::path& folder, std::chrono::hours age) {
    // Only regular files are aged; the folders keep their own times.
    for (const auto& entry : fs::recursive_directory_iterator(folder / "tiles")) {
        if (entry.is_regular_file()) {
            // Every file gets the same age, measured from now on the file clock, so 48 hours is
            // past both the 1d and the 30h limits the tests pass.
            fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - age);
        }
    }
}

// Whole seconds since the Unix epoch on the system clock, the same scale as st_mtime. Truncating
// to seconds means a file written in the same second as the start still compares as not earlier.
int64_t NowUnixSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Each test runs in the base fixture's temporary working directory, m_dir, with its own local tile
// server.
class FetchRefresh : public test_files::CTempWorkingDirTest {
protected:
    // An ASSERT in SetUp ends the test before its body when the server cannot start.
    void SetUp() override { ASSERT_TRUE(m_server.Start()); }

    // A download of the kCity area from the local server into maps, with the test's own options
    // placed after the fixed ones.
    std::vector<std::string> Args(std::vector<std::string> more) const {
        return Join(Join(kCity, {"--url-template", m_server.BaseUrl() + "/xyz/{z}/{x}/{y}.png",
                                 "--output", "maps"}),
                    more);
    }

    // Requests that carried a header of this name.
    size_t RequestsWith(const std::string& name) const {
        size_t count = 0;
        for (const CTileRequest& request : m_server.Requests()) {
            // An empty value from Header counts as the header being absent, so each request adds
            // at most one.
            count += request.Header(name).empty() ? 0 : 1;
        }
        return count;
    }

    // Records the requests it answers until ClearRequests, which the tests call just before the
    // run they inspect.
    CTileServer m_server;
};

// Three tiles change on the server; the other 35 are asked "only if changed" and kept.
TEST_F(FetchRefresh, OnlyTheTilesTheServerChangedAreRewritten) {
    m_server.SetValidators(true, true);
    // With a limit of 0 on an empty folder, every tile is downloaded and the validator index is
    // written.
    ASSERT_EQ(RunFetch(m_dir, Args({"--refresh-older-than", "0"})).nExitCode, 0);
    ASSERT_TRUE(fs::is_regular_file(m_dir / "maps" / "tile-validators.tsv"));
    // Forty-eight hours puts every tile past the one-day limit of the refresh below.
    AgeFiles(m_dir / "maps", std::chrono::hours(48));
    const std::map<CTile, CFileState> before = ReadStates(m_dir / "maps");
    // Every tile must have a before state; this check also ensures there are enough entries for
    // std::next(…, 7).
    ASSERT_EQ(before.size(), kCityTiles);
    // Three distinct tiles: the first, the eighth and the last in key order.
    const std::set<CTile> changed = {before.begin()->first, std::next(before.begin(), 7)->first,
                                     before.rbegin()->first};
    for (const auto& [z, x, y] : changed) {
        // MarkTileChanged takes x, y, z, while the tuple holds z, x, y, hence the reordering.
        m_server.MarkTileChanged(x, y, z);
    }
    // Clearing here leaves only the refresh run's requests for RequestsWith to count.
    m_server.ClearRequests();
    // Taken before the run, so that every time the run sets must be at or after it.
    const int64_t nStart = NowUnixSeconds();

    // --json adds a machine-readable summary on standard output; the plain summary still goes to
    // standard error.
    const CFetchRunResult result = RunFetch(m_dir, Args({"--refresh-older-than", "1d", "--json"}));

    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    // The summary is matched as one substring, keys in this order, so any change to key order or
    // spacing fails here.
    EXPECT_NE(result.strOut.find("\"saved\":0,\"failed\":0,\"skipped\":0,\"refreshed\":3,"
                                 "\"unchanged\":35,"),
              std::string::npos)
        << result.strOut;
    EXPECT_NE(result.strErr.find("0 saved, 0 failed, 0 skipped, 3 refreshed, 35 unchanged."),
              std::string::npos)
        << result.strErr;
    // Every tile was older than a day, so each one is asked conditionally with its stored tag,
    // whether it changed or not.
    EXPECT_EQ(RequestsWith("If-None-Match"), kCityTiles);
    const std::map<CTile, CFileState> after = ReadStates(m_dir / "maps");
    for (const auto& [tile, state] : before) {
        const auto& [z, x, y] = tile;
        const CFileState& now = after.at(tile);
        if (changed.contains(tile)) {
            // The last argument 1 selects the server's changed image of the tile.
            EXPECT_EQ(now.bytes, CTileServer::TilePng(x, y, z, 1)) << z << "/" << x << "/" << y;
            EXPECT_NE(now.bytes, state.bytes);
        } else {
            EXPECT_EQ(now.bytes, state.bytes) << z << "/" << x << "/" << y;
            // An equal inode shows the file was updated where it stands; a rewrite into a new file
            // would fail here even with equal bytes.
            EXPECT_EQ(now.inode, state.inode) << "kept in place, not written anew";
        }
        // This holds for all 38 tiles, the unchanged ones included, and it is what lets the second
        // run skip them all.
        EXPECT_GE(now.nModified, nStart) << "the time of a refreshed or unchanged tile is renewed";
    }

    // The renewed times make every tile young again: nothing is asked for.
    m_server.ClearRequests();
    const CFetchRunResult again = RunFetch(m_dir, Args({"--refresh-older-than", "1d"}));
    ASSERT_EQ(again.nExitCode, 0) << again.strErr;
    // No request at all: skipped tiles are not even asked conditionally.
    EXPECT_TRUE(m_server.Requests().empty());
    // The 38 skipped are the 3 refreshed plus the 35 unchanged of the run before.
    EXPECT_NE(again.strErr.find("0 saved, 0 failed, 38 skipped, 0 refreshed, 0 unchanged."),
              std::string::npos)
        << again.strErr;
}

// A folder a plain run filled has no validators: its files' times are asked with, and a plain
// run sends no conditional request and writes no index.
TEST_F(FetchRefresh, AFolderWithoutValidatorsIsRefreshedByTheFilesTimes) {
    m_server.SetValidators(false, true);
    const CFetchRunResult plain = RunFetch(m_dir, Args({}));
    ASSERT_EQ(plain.nExitCode, 0) << plain.strErr;
    // The counts are summed, so either conditional header on the plain run fails the check.
    EXPECT_EQ(RequestsWith("If-Modified-Since") + RequestsWith("If-None-Match"), 0u);
    EXPECT_FALSE(fs::exists(m_dir / "maps" / "tile-validators.tsv"));
    // The plain run's summary carries no refresh counts.
    EXPECT_EQ(plain.strErr.find("refreshed"), std::string::npos) << plain.strErr;

    AgeFiles(m_dir / "maps", std::chrono::hours(48));
    const std::map<CTile, CFileState> before = ReadStates(m_dir / "maps");
    const CTile changed = before.begin()->first;
    // The tuple holds z, x, y; the call wants x, y, z.
    m_server.MarkTileChanged(std::get<1>(changed), std::get<2>(changed), std::get<0>(changed));
    // The tiles of even rows are young: they are skipped.
    size_t nYoung = 0;
    // The stem is the last path part, which ReadStates reads as the low part of y; since 1024 is
    // even, an even stem means an even y.
    for (const auto& entry : fs::recursive_directory_iterator(m_dir / "maps" / "tiles")) {
        if (entry.is_regular_file() && std::stoi(entry.path().stem().string()) % 2 == 0) {
            // Renewing these times to now puts them under the 30 hour limit, while the rest stay
            // 48 hours old.
            fs::last_write_time(entry.path(), fs::file_time_type::clock::now());
            ++nYoung;
        }
    }
    m_server.ClearRequests();

    const CFetchRunResult result = RunFetch(m_dir, Args({"--refresh-older-than", "30h"}));

    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    // Guards the counts below: without a young tile, the skip path would go untested.
    ASSERT_GT(nYoung, 0u);
    EXPECT_EQ(m_server.Requests().size(), kCityTiles - nYoung);
    // Without a stored tag, each old tile is asked with If-Modified-Since alone.
    EXPECT_EQ(RequestsWith("If-Modified-Since"), kCityTiles - nYoung);
    EXPECT_EQ(RequestsWith("If-None-Match"), 0u);
    // The changed tile is young when its y is even, matching the stem test above; it is then
    // skipped, and the refresh finds nothing changed.
    const bool bChangedIsYoung = std::get<2>(changed) % 2 == 0;
    // For example, with 19 young tiles and the changed tile old, the expected text is "19 skipped,
    // 1 refreshed, 18 unchanged.".
    const std::string counts =
        std::to_string(nYoung) + " skipped, " + (bChangedIsYoung ? "0" : "1") + " refreshed, " +
        std::to_string(kCityTiles - nYoung - (bChangedIsYoung ? 0 : 1)) + " unchanged.";
    EXPECT_NE(result.strErr.find(counts), std::string::npos) << counts << "\n" << result.strErr;
    // The Last-Modified dates the server sent are kept for the next refresh.
    EXPECT_NE(ReadFile(m_dir / "maps" / "tile-validators.tsv").find(" GMT"), std::string::npos);
}

// Two host slots share one URL template. Each run picks one with --server and must send the
// file-wide headers, its slot's headers and the command line's headers, with a name set later
// replacing the earlier value.
TEST_F(FetchRefresh, HeadersGoWithEveryRequestOfTheirTileHost) {
    const std::string base = m_server.BaseUrl();
    // Within a settings value, the header lines are separated by |.
    WriteFile(m_dir / "hosts.ini",
              "[TileHosts]\n"
              "Chinese_Server1=" +
                  base +
                  "/xyz/{z}/{x}/{y}.png\n"
                  "Chinese_Server2=" +
                  base +
                  "/xyz/{z}/{x}/{y}.png\n"
                  "Headers=Referer: https://maps.example.net/|X-Common: file\n"
                  "Chinese_Server1_Headers=X-Slot: one\n"
                  "Chinese_Server2_Headers=X-Slot: two|X-Common: slot\n");
    const struct {
        const char* server;
        const char* slot;
        const char* common;
    } cases[] = {{"1", "one", "line"}, {"2", "two", "line"}};
    for (const auto& c : cases) {
        m_server.ClearRequests();
        // Each slot downloads into its own folder, maps1 or maps2, so the second run also starts
        // empty and requests every tile.
        const CFetchRunResult result = RunFetch(
            m_dir, Join(kCity, {"--settings", "hosts.ini", "--server", c.server, "--language", "zh",
                                "-o", std::string("maps") + c.server, "--header", "X-Common: line",
                                "--header", "X-Api-Key: s3cret"}));
        ASSERT_EQ(result.nExitCode, 0) << c.server << ": " << result.strErr;
        // Every tile was requested, so the loop below checks the headers of every request.
        ASSERT_EQ(m_server.Requests().size(), kCityTiles) << c.server;
        for (const CTileRequest& request : m_server.Requests()) {
            EXPECT_EQ(request.Header("X-Slot"), c.slot) << c.server;
            EXPECT_EQ(request.Header("Referer"), "https://maps.example.net/") << c.server;
            EXPECT_EQ(request.Header("X-Common"), c.common) << "the command line's line wins";
            // The value is sent as given; only the refusal messages must hide such values.
            EXPECT_EQ(request.Header("X-Api-Key"), "s3cret");
        }
    }
}

// Every refusal comes before any request, with exit code 2, and never shows a header's value.
TEST_F(FetchRefresh, BadHeadersAndDurationsAreRefusedBeforeAnyRequest) {
    // Host inside a slot's header list must be refused by the settings check, with its value
    // masked as ***.
    WriteFile(m_dir / "bad.ini",
              "[TileHosts]\nEnglish_Server1_Headers=X-Ok: 1|Host: s3cret.example\n");
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"Host", {"--header", "Host: s3cret.example"}, "Host is set by the program"},
        {"Content-Length", {"--header", "content-length: 7"}, "is set by the program"},
        {"Transfer-Encoding", {"--header", "Transfer-Encoding: s3cret"}, "is set by the program"},
        {"a name with a space", {"--header", "X Key: s3cret"}, "a header name is a token"},
        {"no colon", {"--header", "X-Key"}, "a header is written \"Name: value\""},
        {"a line feed", {"--header", "X-Key: s3cret\nX-Other: 1"}, "line break (CR or LF)"},
        {"a carriage return", {"--header", "X-Key: s3cret\rX"}, "line break (CR or LF)"},
        {"the settings file",
         {"--settings", "bad.ini", "--language", "en"},
         "English_Server1_Headers \"Host: ***\" refused"},
        {"a duration without unit", {"--refresh-older-than", "30"}, "--refresh-older-than 30:"},
        {"a negative duration", {"--refresh-older-than", "-1d"}, "such as 30d or 12h"},
        {"a duration past a century", {"--refresh-older-than", "36501d"}, "up to 36500d"},
        // The settings file's days follow the option's rule rather than turn the refresh off.
        {"RefreshDays not a number",
         {"--settings", "abc.ini"},
         "--settings abc.ini: RefreshDays \"abc\" refused: give whole days from 0 to 36500"},
        {"RefreshDays past a century", {"--settings", "far.ini"}, "RefreshDays \"99999999\""},
        {"RefreshDays negative", {"--settings", "minus.ini"}, "RefreshDays \"-5\" refused"},
    };
    // Three settings files, each with one bad RefreshDays, written before any case runs.
    for (const auto& [name, days] : {std::pair{"abc.ini", "abc"}, std::pair{"far.ini", "99999999"},
                                     std::pair{"minus.ini", "-5"}}) {
        WriteFile(m_dir / name, std::string("[DownLoadCfg]\nRefreshDays=") + days + "\n");
    }
    for (const auto& c : cases) {
        // The bad part comes first, followed by an otherwise complete download command.
        const CFetchRunResult result = RunFetch(m_dir, Join(c.args, Args({})));
        // 2 marks refused input, as against the 1 of a run that fails in the last test.
        EXPECT_EQ(result.nExitCode, 2) << c.name << ": " << result.strErr;
        EXPECT_NE(result.strErr.find(c.message), std::string::npos)
            << c.name << ": " << result.strErr;
        // s3cret appears in several cases' values and in bad.ini; no message may echo it.
        EXPECT_EQ(result.strErr.find("s3cret"), std::string::npos)
            << c.name << ": " << result.strErr;
    }
    // Checked once after all the cases: none made a request or created the output folder.
    EXPECT_TRUE(m_server.Requests().empty());
    EXPECT_FALSE(fs::exists(m_dir / "maps"));
}

// A refresh that cannot keep the validators it learnt fails, naming the file: the next refresh
// would download every tile again, and shards sharing the folder would lose each other's lines.
TEST_F(FetchRefresh, ValidatorsThatCannotBeKeptFailTheRunNamingTheFile) {
    m_server.SetValidators(true, true);
    const fs::path lock = m_dir / "maps" / ".orvelle-validators.lock";
    const fs::path list = m_dir / "maps" / "tile-validators.tsv";
    const struct {
        const char* name;
        fs::path obstacle;
        bool bLink;
        std::string message;
    } kCases[] = {
        {"a folder in the lock's place", lock, false, "Cannot take the lock " + lock.string()},
        {"a link in the lock's place", lock, true, "Cannot take the lock " + lock.string()},
        {"a folder in the list's place", list, false, "Cannot write " + list.string()},
    };
    for (const auto& c : kCases) {
        // Each case starts from a fresh, empty maps folder that holds only its obstacle.
        fs::remove_all(m_dir / "maps");
        fs::create_directories(m_dir / "maps");
        if (c.bLink) {
            // The link points at a path that does not exist; following it would create elsewhere,
            // which the last check rules out.
            fs::create_symlink(m_dir / "elsewhere", c.obstacle);
        } else {
            // A folder with something inside, so it cannot simply be replaced by a file or removed
            // as an empty folder.
            fs::create_directories(c.obstacle / "inside");
        }
        const std::vector<std::string> args = Args({"--refresh-older-than", "0", "--json"});
        // The absolute --output names the same folder as the relative maps in Args, so the
        // messages carry the paths built above.
        const CFetchRunResult result =
            RunFetch(m_dir, Join(args, {"--output", (m_dir / "maps").string()}));
        // 1 marks a run that started and then failed, as against 2 for refused input.
        EXPECT_EQ(result.nExitCode, 1) << c.name << ": " << result.strErr;
        EXPECT_NE(result.strErr.find(c.message), std::string::npos)
            << c.name << ": " << result.strErr;
        // Even a failed run prints its JSON summary, with the exit code in it.
        EXPECT_NE(result.strOut.find("\"exit_code\":1"), std::string::npos) << c.name;
        EXPECT_FALSE(fs::exists(m_dir / "elsewhere")) << c.name;
    }
}

}  // namespace
