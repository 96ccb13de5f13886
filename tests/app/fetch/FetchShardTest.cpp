// orvelle-fetch cut into shards, several copies into one folder, stop signals, leftovers of a
// killed process, and packs of several folders: the built program as child processes (started
// together by GNU parallel where a scheduler would) against the local tile server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FetchProcess.h"
#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

namespace {

namespace fs = std::filesystem;
using test_files::ExpectedTileFile;
using test_files::FilesOf;
using test_files::ReadFile;
using test_files::WriteFile;

// Counts the files whose relative path ends in the given suffix, such as ".png" for saved tiles or
// ".tmp" for writes left behind. The size test comes first because a key shorter than the suffix
// would give compare an out-of-range start and throw.
size_t CountEnding(const std::map<std::string, std::string>& files, const std::string& end) {
    return static_cast<size_t>(std::count_if(files.begin(), files.end(), [&](const auto& file) {
        return file.first.size() >= end.size() &&
               file.first.compare(file.first.size() - end.size(), end.size(), end) == 0;
    }));
}

// The lines of a failed-tile list without its header, sorted.
std::vector<std::string> ListLines(const fs::path& list) {
    // rfind with start 0 is a prefix test, so only the header line beginning "level" and a tab is
    // dropped. Every other line is kept, even an empty one.
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(list));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("level\t", 0) != 0) {
            lines.push_back(line);
        }
    }
    // Shards and workers write failures in whatever order they happen. Sorting lets two lists be
    // compared, or merged and compared, as sets of lines.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Every row of a query on an SQLite file, its columns as text joined by '|'.
std::vector<std::string> QueryRows(const fs::path& file, const std::string& sql) {
    std::vector<std::string> rows;
    // Both handles start null so that the cleanup below can run on every path. If the open or the
    // prepare fails, the result is simply no rows.
    sqlite3* pDb = nullptr;
    sqlite3_stmt* pStatement = nullptr;
    if (sqlite3_open_v2(file.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(pDb, sql.c_str(), -1, &pStatement, nullptr) == SQLITE_OK) {
        // Each column is read as a blob with its byte count rather than as a C string, so tile
        // bytes with embedded zeros survive whole. Integer columns come back as their text, so a
        // row reads like "12|3370|...". A NULL or empty value gives a null pointer, which becomes
        // "".
        while (sqlite3_step(pStatement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(pStatement); ++i) {
                const auto* p = static_cast<const char*>(sqlite3_column_blob(pStatement, i));
                row += (i ? "|" : "") +
                       std::string(p ? p : "",
                                   static_cast<size_t>(sqlite3_column_bytes(pStatement, i)));
            }
            rows.push_back(row);
        }
    }
    // sqlite3_finalize and sqlite3_close accept null, so this cleanup also covers an open or a
    // prepare that failed.
    sqlite3_finalize(pStatement);
    sqlite3_close(pDb);
    return rows;
}

std::vector<std::string> TileRows(const fs::path& file) {
    // The fixed ORDER BY and hex() turn two packs into comparable text rows, so equal vectors mean
    // the same tiles with the same bytes.
    return QueryRows(file,
                     "SELECT zoom_level, tile_column, tile_row, hex(tile_data) FROM tiles ORDER BY "
                     "zoom_level, tile_column, tile_row");
}

std::vector<std::string> AreaMetadata(const fs::path& file) {
    // Only the keys that describe the covered area and format are compared, so other metadata such
    // as a name may differ between packs without failing a test.
    return QueryRows(file,
                     "SELECT name, value FROM metadata WHERE name IN ('bounds', 'minzoom', "
                     "'maxzoom', 'center', 'format') ORDER BY name");
}

class FetchShardTest : public CServedFetchTest {
protected:
    // Starts the shards of one run at once, as a scheduler does, and waits for them all.
    CFetchRunResult FetchInParallel(const fs::path& save, const std::vector<std::string>& args,
                                    const std::vector<std::string>& shards) {
        // --will-cite silences GNU parallel's citation notice, and -j set to the shard count
        // starts every job at once. After ":::" each shard becomes one job's last argument,
        // filling the trailing --shard of args. For {"0/3","1/3","2/3"}, that gives three jobs
        // ending in "--shard 0/3", "--shard 1/3" and "--shard 2/3".
        std::vector<std::string> line = {"--will-cite", "-j" + std::to_string(shards.size()),
                                         ORVELLE_FETCH_BINARY};
        line = Join(Join(Join(line, Common(save)), args), {":::"});
        // The child here is GNU parallel, not orvelle-fetch. Its exit code is the number of jobs
        // that failed, which is why a run with two failing shards expects 2.
        CFetchProcess parallel(m_dir, Join(line, shards), "parallel");
        return parallel.Wait();
    }

    // Requests per tile path.
    std::map<std::string, int> RequestCounts() const {
        // Counting by path shows whether any tile was asked for twice, for example by overlapping
        // shards.
        std::map<std::string, int> counts;
        for (const CTileRequest& request : m_server.Requests()) {
            ++counts[request.path];
        }
        return counts;
    }
};

TEST_F(FetchShardTest, ThreeShardsAtOnceFetchEveryTileOnceIntoTheTreeOfASingleRun) {
    m_server.SetFault(3370, 1549, 12, ETileFault::Status404);  // the first tile of shard 0
    m_server.SetFault(1686, 775, 11, ETileFault::Status404);   // in shard 2
    m_server.SetFault(843, 388, 10, ETileFault::Status404);    // the last tile of shard 2
    const fs::path shared = m_dir / "shared";
    // With no retries, each faulted tile fails on its one request, so the count check below can
    // demand exactly one request per tile.
    const CFetchRunResult shards =
        FetchInParallel(shared, Join(kCity, {"--retries", "0", "--shard"}), {"0/3", "1/3", "2/3"});
    // Shards 0 and 2 each hit a 404 and exit non-zero, while shard 1 succeeds, so parallel reports
    // 2.
    EXPECT_EQ(shards.nExitCode, 2) << "two shards had failures\n" << shards.strErr;
    const std::map<std::string, int> requested = RequestCounts();
    // One path per city tile, each asked once, shows the three slices cover the area without gaps
    // or overlap.
    EXPECT_EQ(requested.size(), kCityTiles);
    for (const auto& [path, count] : requested) {
        EXPECT_EQ(count, 1) << path;
    }

    const fs::path single = m_dir / "single";
    // The same area in one unsharded run, with the same three faults still set, exits 1. That is
    // the code a run with failed tiles gives.
    EXPECT_EQ(Fetch(single, Join(kCity, {"--retries", "0"})).nExitCode, 1);
    const auto sharedFiles = FilesOf(shared / "tiles");
    // All tiles except the three that answered 404 are saved, in the very layout an unsharded run
    // writes.
    EXPECT_EQ(sharedFiles.size(), kCityTiles - 3);
    EXPECT_EQ(sharedFiles, FilesOf(single / "tiles"));

    // Only the shards that had failures wrote a list, so the union comes from lists 0 and 2.
    // Sorted, it must equal the single run's list line for line.
    std::vector<std::string> union_;
    for (const char* name : {"failed-tiles.0-of-3.tsv", "failed-tiles.2-of-3.tsv"}) {
        const std::vector<std::string> lines = ListLines(shared / name);
        union_.insert(union_.end(), lines.begin(), lines.end());
    }
    std::sort(union_.begin(), union_.end());
    EXPECT_EQ(union_, ListLines(single / "failed-tiles.tsv"));
    EXPECT_FALSE(fs::exists(shared / "failed-tiles.1-of-3.tsv"));
    EXPECT_FALSE(fs::exists(shared / "failed-tiles.tsv"));
    EXPECT_NE(shards.strErr.find("see failed-tiles.0-of-3.tsv in the save folder"),
              std::string::npos)
        << shards.strErr;
    // Three shards of one run leave the same viewer record as one run over the whole area.
    EXPECT_EQ(ReadFile(shared / "viewer" / "runs.tsv"), ReadFile(single / "viewer" / "runs.tsv"));
    EXPECT_TRUE(fs::exists(shared / "index.html"));

    // The shards' lists together are the run's failures, fetched again in one run.
    m_server.ClearFaults();
    m_server.ClearRequests();
    // Both lists go to one --tiles-from. The retry's JSON must count 3 tiles and the tree must
    // then be complete.
    const CFetchRunResult again =
        Fetch(shared, {"--tiles-from", (shared / "failed-tiles.0-of-3.tsv").string(),
                       (shared / "failed-tiles.2-of-3.tsv").string(), "--json"});
    EXPECT_EQ(again.nExitCode, 0) << again.strErr;
    EXPECT_NE(again.strOut.find("\"total\":3"), std::string::npos) << again.strOut;
    EXPECT_EQ(FilesOf(shared / "tiles").size(), kCityTiles);
}

TEST_F(FetchShardTest, RunsOverTwoAreasAtOnceBothStayOnTheViewerPage) {
    const fs::path shared = m_dir / "shared";
    // Two runs of one shard each share the folder; both add their area to the page.
    const std::vector<std::string> area = {"--north",     "40.1", "--south",     "39.8",
                                           "--min-level", "6",    "--max-level", "7",
                                           "--shard",     "0/1",  "--west"};
    // The area ends in "--west", and the "{}" in the template makes parallel substitute each value
    // rather than append it. Each job therefore gets --west and --east both set to 116.2, or both
    // set to 10.0.
    const CFetchRunResult both =
        FetchInParallel(shared, Join(area, {"{}", "--east", "{}"}), {"116.2", "10.0"});
    // Both jobs are one-shard runs over the same folder, and both must succeed.
    ASSERT_EQ(both.nExitCode, 0) << both.strErr;
    const std::string runs = ReadFile(shared / "viewer" / "runs.tsv");
    EXPECT_NE(runs.find("\t116.2\t"), std::string::npos) << runs;
    // The value 10.0 appears in runs.tsv as "10".
    EXPECT_NE(runs.find("\t10\t"), std::string::npos) << runs;
    // Updating runs.tsv must leave no ".tmp" beside it, even with two writers at once.
    EXPECT_FALSE(fs::exists(shared / "viewer" / "runs.tsv.tmp"));
}

TEST_F(FetchShardTest, ASecondRunIntoAFolderInUseIsRefusedAndTheFirstGoesOn) {
    // 38 tiles of a second each over 4 workers: the first run lasts about 10 seconds, time
    // enough for three refused starts even under a sanitizer.
    m_server.SetDelayMs(1000);
    const fs::path save = m_dir / "maps";
    CFetchProcess first(m_dir, Join(Common(save), Join(kCity, {"--workers", "4"})));
    ASSERT_TRUE(first.Started());
    // Four requests in flight prove the first run has started downloading, and so holds the
    // folder, before the second runs begin.
    ASSERT_TRUE(m_server.WaitForRequestCount(4, kWaitLimitMs));
    const std::string holder = "(process " + std::to_string(first.Pid()) + ")";
    // A plain run, a sharded run and a --skip-saved run are each refused while the first holds the
    // folder.
    for (const std::vector<std::string>& second :
         {kCity, Join(kCity, {"--shard", "0/2"}), Join(kCity, {"--skip-saved"})}) {
        const CFetchRunResult refused = Fetch(save, second);
        EXPECT_EQ(refused.nExitCode, 2) << refused.strErr;
        EXPECT_NE(
            refused.strErr.find("Another download is saving into " + save.string() + " " + holder),
            std::string::npos)
            << refused.strErr;
    }
    const CFetchRunResult firstResult = first.Wait();
    EXPECT_EQ(firstResult.nExitCode, 0) << firstResult.strErr;
    EXPECT_EQ(CountEnding(FilesOf(save / "tiles"), ".png"), kCityTiles);
    // The request count stays at one per tile, so the refused runs asked the server for nothing.
    EXPECT_EQ(m_server.Requests().size(), kCityTiles);
    // Once it ended, the folder is free again.
    EXPECT_EQ(Fetch(save, Join(kCity, {"--skip-saved"})).nExitCode, 0);
}

TEST_F(FetchShardTest, SigtermAndSighupStopLikeCtrlCWithWholeTilesAndARerunCompletes) {
    static const struct {
        int nSignal;
        int nExitCode;
        const char* text;
    } kCases[] = {{SIGTERM, 143, "Stopped by SIGTERM"}, {SIGHUP, 129, "Stopped by SIGHUP"}};
    for (const auto& c : kCases) {
        m_server.ClearRequests();
        // At 300 ms per tile the run is still busy when the signal comes, so it stops partway.
        m_server.SetDelayMs(300);
        const fs::path save = m_dir / ("maps-" + std::to_string(c.nSignal));
        // Shard 1/2 is half the city, so a stopped run has fewer than kCityTiles / 2 tiles and a
        // completed rerun has exactly that many.
        const std::vector<std::string> shard = Join(kCity, {"--shard", "1/2", "--workers", "4"});
        CFetchProcess process(m_dir, Join(Common(save), Join(shard, {"--json"})));
        ASSERT_TRUE(process.Started());
        ASSERT_TRUE(m_server.WaitForRequestCount(4, kWaitLimitMs));
        process.Signal(c.nSignal);
        const CFetchRunResult stopped = process.Wait();
        EXPECT_EQ(stopped.nExitCode, c.nExitCode) << stopped.strErr;
        EXPECT_NE(stopped.strErr.find(c.text), std::string::npos) << stopped.strErr;
        EXPECT_NE(stopped.strErr.find("Interrupted: "), std::string::npos) << stopped.strErr;
        EXPECT_NE(stopped.strOut.find("\"interrupted\":true"), std::string::npos);
        EXPECT_NE(stopped.strOut.find("\"exit_code\":" + std::to_string(c.nExitCode)),
                  std::string::npos);
        EXPECT_TRUE(fs::exists(save / "index.html"));
        const auto files = FilesOf(save / "tiles");
        // A tile being written when the signal arrived must not stay behind as a ".tmp" file.
        EXPECT_EQ(CountEnding(files, ".tmp"), 0u);
        EXPECT_GT(CountEnding(files, ".png"), 0u);
        EXPECT_LT(CountEnding(files, ".png"), kCityTiles / 2);
        for (const auto& [path, bytes] : files) {
            int level = 0, x1 = 0, x0 = 0, y1 = 0, y0 = 0;
            // Paths are level/X1/X0/Y1/Y0.png, with x = X1*1024+X0 and zoom = 17 - level. For
            // example, "5/3/298/1/525.png" gives x 3370, y 1549 and zoom 12. Each saved file must
            // hold that tile's whole bytes.
            ASSERT_EQ(std::sscanf(path.c_str(), "%d/%d/%d/%d/%d.png", &level, &x1, &x0, &y1, &y0),
                      5);
            EXPECT_EQ(bytes, CTileServer::TilePng(x1 * 1024 + x0, y1 * 1024 + y0, 17 - level))
                << path;
        }

        m_server.SetDelayMs(0);
        // The rerun must skip exactly the files the stopped run saved and fetch the rest of the
        // shard.
        const CFetchRunResult rerun = Fetch(save, Join(shard, {"--skip-saved", "--json"}));
        EXPECT_EQ(rerun.nExitCode, 0) << rerun.strErr;
        EXPECT_NE(rerun.strOut.find("\"skipped\":" + std::to_string(CountEnding(files, ".png"))),
                  std::string::npos)
            << rerun.strOut;
        EXPECT_EQ(CountEnding(FilesOf(save / "tiles"), ".png"), kCityTiles / 2);
    }
}

// The host part of this machine's temporary file names.
std::string HostTag() {
    // Zero-filled and given one byte less than its size, the buffer stays terminated even if
    // gethostname truncates the name.
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    std::string tag;
    // Characters other than letters and digits become '_' and the tag is capped at 24 characters,
    // so "my-box.local" gives "my_box_local". An empty name falls back to "host".
    for (const char* p = name; *p != '\0' && tag.size() < 24; ++p) {
        tag += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return tag.empty() ? "host" : tag;
}

TEST_F(FetchShardTest, LeftoversOfAKilledWriterAreRemovedAndNeverTakenForATile) {
    const fs::path save = m_dir / "maps";
    // A process started and waited for gives a pid whose owner has certainly ended. It serves as
    // the dead writer below.
    CFetchProcess gone(m_dir, {"--version"});
    const pid_t nGonePid = gone.Pid();
    gone.Wait();
    const fs::path folder = ExpectedTileFile(save, 5, 3370, 1549).parent_path();
    fs::create_directories(folder);
    const std::string host = HostTag();
    // The names are built as ".<host>-<pid>-<n>.tmp". On this host, the pid decides: the ended
    // process's file is removed, and the test's own, still-running pid keeps its file.
    const fs::path deadWriter = folder / ("." + host + "-" + std::to_string(nGonePid) + "-3.tmp");
    const fs::path liveWriter = folder / ("." + host + "-" + std::to_string(getpid()) + "-4.tmp");
    // Another host's pid cannot be checked, so age decides. The copy backdated two hours is
    // removed, and the fresh one stays.
    const fs::path oldElsewhere = folder / ".otherhost-12-5.tmp";
    for (const fs::path& file : {deadWriter, liveWriter, oldElsewhere}) {
        WriteFile(file, "half a tile");
    }
    fs::last_write_time(oldElsewhere, fs::file_time_type::clock::now() - std::chrono::hours(2));
    const fs::path recentElsewhere = folder / ".otherhost-12-6.tmp";
    WriteFile(recentElsewhere, "half a tile");

    const CFetchRunResult run = Fetch(save, Join(kCity, {"--skip-saved", "--json"}));
    EXPECT_EQ(run.nExitCode, 0) << run.strErr;
    // Even with --skip-saved, all 38 tiles are fetched, so none of the four leftovers counted as a
    // saved tile.
    EXPECT_NE(run.strOut.find("\"saved\":38"), std::string::npos) << run.strOut;
    EXPECT_FALSE(fs::exists(deadWriter));
    EXPECT_FALSE(fs::exists(oldElsewhere));
    EXPECT_TRUE(fs::exists(liveWriter));       // its writer runs
    EXPECT_TRUE(fs::exists(recentElsewhere));  // another host's, maybe still being written

    // A pack of the folder holds the tiles and nothing of the files left.
    ASSERT_EQ(RunFetch(m_dir, {"pack", save.string(), "maps.mbtiles"}).nExitCode, 0);
    EXPECT_EQ(TileRows(m_dir / "maps.mbtiles").size(), kCityTiles);
}

TEST_F(FetchShardTest, PacksOfSeveralFoldersEqualThePackOfTheirUnionNewerBytesWin) {
    const fs::path a = m_dir / "a";
    const fs::path b = m_dir / "b";
    const fs::path all = m_dir / "all";
    // The folders a and b each hold one half of the city, and all holds the whole.
    ASSERT_EQ(Fetch(a, Join(kCity, {"--shard", "0/2"})).nExitCode, 0);
    ASSERT_EQ(Fetch(b, Join(kCity, {"--shard", "1/2"})).nExitCode, 0);
    ASSERT_EQ(Fetch(all, kCity).nExitCode, 0);
    // One tile in both folders with the same bytes: no conflict.
    fs::create_directories(ExpectedTileFile(b, 5, 3370, 1549).parent_path());
    // The same tile with the same bytes in both folders must merge silently.
    fs::copy_file(ExpectedTileFile(a, 5, 3370, 1549), ExpectedTileFile(b, 5, 3370, 1549));

    const CFetchRunResult two = RunFetch(m_dir, {"pack", a.string(), b.string(), "two.mbtiles"});
    ASSERT_EQ(two.nExitCode, 0) << two.strErr;
    EXPECT_EQ(two.strErr.find("different bytes"), std::string::npos) << two.strErr;
    ASSERT_EQ(RunFetch(m_dir, {"pack", all.string(), "all.mbtiles"}).nExitCode, 0);
    EXPECT_EQ(TileRows(m_dir / "two.mbtiles").size(), kCityTiles);
    EXPECT_EQ(TileRows(m_dir / "two.mbtiles"), TileRows(m_dir / "all.mbtiles"));
    EXPECT_EQ(AreaMetadata(m_dir / "two.mbtiles"), AreaMetadata(m_dir / "all.mbtiles"));

    // Appending b to the pack of a gives the same file, its bounds and zooms widened.
    ASSERT_EQ(RunFetch(m_dir, {"pack", a.string(), "grown.mbtiles"}).nExitCode, 0);
    // The pack of a alone must describe a narrower area first, so the equality after --append
    // proves the metadata was widened.
    EXPECT_NE(AreaMetadata(m_dir / "grown.mbtiles"), AreaMetadata(m_dir / "all.mbtiles"));
    const CFetchRunResult grown =
        RunFetch(m_dir, {"pack", "--append", "grown.mbtiles", b.string()});
    ASSERT_EQ(grown.nExitCode, 0) << grown.strErr;
    EXPECT_EQ(TileRows(m_dir / "grown.mbtiles"), TileRows(m_dir / "all.mbtiles"));
    EXPECT_EQ(AreaMetadata(m_dir / "grown.mbtiles"), AreaMetadata(m_dir / "all.mbtiles"));

    // Different bytes for one tile: the newer file wins, whichever folder comes first.
    const fs::path older = ExpectedTileFile(a, 5, 3371, 1549);
    const fs::path newer = ExpectedTileFile(b, 5, 3371, 1549);
    fs::create_directories(newer.parent_path());
    // These are valid PNG bytes of another tile, so they differ from what folder a holds for this
    // position.
    const std::string newerBytes = CTileServer::TilePng(1, 2, 3);
    WriteFile(newer, newerBytes);
    // Folder a's copy is made an hour older than b's. The check then runs with the folders in both
    // orders, so the result cannot be decided by argument order.
    fs::last_write_time(older, fs::last_write_time(newer) - std::chrono::hours(1));
    for (const auto& order : {std::vector<std::string>{a.string(), b.string()},
                              std::vector<std::string>{b.string(), a.string()}}) {
        const CFetchRunResult merged = RunFetch(m_dir, Join(Join({"pack"}, order), {"m.mbtiles"}));
        ASSERT_EQ(merged.nExitCode, 0) << merged.strErr;
        EXPECT_NE(merged.strErr.find("1 tiles had different bytes in two sources; the newer file "
                                     "was kept"),
                  std::string::npos)
            << merged.strErr;
        // MBTiles counts rows from the bottom. At zoom 12 there are 4096 rows, so y 1549 is stored
        // as row 4095 - 1549 = 2546.
        EXPECT_EQ(QueryRows(m_dir / "m.mbtiles",
                            "SELECT tile_data FROM tiles WHERE zoom_level = 12 AND "
                            "tile_column = 3371 AND tile_row = 4095 - 1549"),
                  std::vector<std::string>{newerBytes});
    }
    // Appending to a file that is not there is refused.
    EXPECT_EQ(RunFetch(m_dir, {"pack", "--append", "none.mbtiles", a.string()}).nExitCode, 2);
    // A refused --append must not create the file it was pointed at.
    EXPECT_FALSE(fs::exists(m_dir / "none.mbtiles"));
}

TEST_F(FetchShardTest, BadShardsAreRefusedAndDryRunsCountTheSlice) {
    // These cover an index equal to the count, a negative index, a zero count, no slash, letters,
    // three parts and an empty count.
    for (const char* bad : {"3/3", "-1/3", "0/0", "1", "a/b", "1/2/3", "2/"}) {
        const CFetchRunResult refused = Fetch(m_dir / "maps", Join(kCity, {"--shard", bad}));
        EXPECT_EQ(refused.nExitCode, 2) << bad;
        EXPECT_NE(refused.strErr.find("--shard"), std::string::npos) << refused.strErr;
    }
    const CFetchRunResult packing =
        Fetch(m_dir / "maps", Join(kCity, {"--shard", "0/2", "--mbtiles", "maps.mbtiles"}));
    EXPECT_EQ(packing.nExitCode, 2);
    EXPECT_NE(packing.strErr.find("--mbtiles does not go with --shard"), std::string::npos);
    // Option checks run before anything is created, so the refused run leaves no save folder.
    EXPECT_FALSE(fs::exists(m_dir / "maps"));
    // 38 tiles in 4: 10, 10, 9, 9; level 5's 25 tiles end in the third.
    const CFetchRunResult third =
        Fetch(m_dir / "maps", Join(kCity, {"--shard", "2/4", "--dry-run"}));
    // Shard 2 of 4 takes tiles 21 to 29 of 38. Tiles 21 to 25 are the last five of level 5's 25,
    // and 26 to 29 are the first four of level 6.
    EXPECT_EQ(third.strOut, "level 5: 5 tiles\nlevel 6: 4 tiles\ntotal: 9 tiles\n");
    // A dry run only counts tiles and sends no requests.
    EXPECT_TRUE(m_server.Requests().empty());
}

}  // namespace
