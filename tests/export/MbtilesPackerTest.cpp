#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "export/MbtilesPacker.h"
#include "export/TileBounds.h"
#include "tests/common/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using export_test::DemoTileBytes;
using export_test::kCityBottomRight;
using export_test::kCityTopLeft;
using export_test::TileFile;
using export_test::TilesOfArea;
using test_files::EntriesOf;
using test_files::ReadFile;
using test_files::WriteFile;

// Reads an MBTiles file the way any SQLite client does, read-only.
class CMbtilesReader {
public:
    explicit CMbtilesReader(const fs::path& path) {
        if (sqlite3_open_v2(path.c_str(), &m_pDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(m_pDb);
        }
    }
    ~CMbtilesReader() { sqlite3_close(m_pDb); }

    // The rows of a query, each column as text (blobs as their bytes).
    std::vector<std::vector<std::string>> Rows(const std::string& sql) const {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* pStatement = nullptr;
        if (sqlite3_prepare_v2(m_pDb, sql.c_str(), -1, &pStatement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(m_pDb);
            return rows;
        }
        while (sqlite3_step(pStatement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(pStatement); ++i) {
                const char* p = static_cast<const char*>(sqlite3_column_blob(pStatement, i));
                row.emplace_back(p ? p : "",
                                 static_cast<size_t>(sqlite3_column_bytes(pStatement, i)));
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(pStatement);
        return rows;
    }

    std::string One(const std::string& sql) const {
        const auto rows = Rows(sql);
        return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0] : "<not one value>";
    }

    std::map<std::string, std::string> Metadata() const {
        std::map<std::string, std::string> values;
        for (const auto& row : Rows("SELECT name, value FROM metadata")) {
            values[row[0]] = row[1];
        }
        return values;
    }

    // The bytes stored at a tile's zoom, column and TMS row; none when absent.
    std::optional<std::string> TileData(const CTileIndex& t) const {
        const int zoom = 17 - t.m_nLevel;
        const int tmsRow = (1 << zoom) - 1 - t.m_nY;
        const auto rows =
            Rows("SELECT tile_data FROM tiles WHERE zoom_level = " + std::to_string(zoom) +
                 " AND tile_column = " + std::to_string(t.m_nX) +
                 " AND tile_row = " + std::to_string(tmsRow));
        if (rows.empty()) {
            return std::nullopt;
        }
        EXPECT_EQ(rows.size(), 1u) << "tile stored more than once";
        return rows[0][0];
    }

private:
    sqlite3* m_pDb = nullptr;
};

std::vector<double> Numbers(const std::string& text) {
    std::vector<double> numbers;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(',', start), text.size());
        numbers.push_back(std::stod(text.substr(start, end - start)));
        start = end + 1;
    }
    return numbers;
}

// The west edge of a column and the north edge of a row, in degrees.
double WestOf(int x, int zoom) {
    return x / std::pow(2.0, zoom) * 360.0 - 180.0;
}
double NorthOf(int y, int zoom) {
    const double n = M_PI * (1 - 2.0 * y / std::pow(2.0, zoom));
    return std::atan(std::sinh(n)) * 180.0 / M_PI;
}

// One real download of the city (38 tiles) into save/city, shared by the tests of this suite.
class MbtilesPack : public test_files::CTempWorkingDirTest {
protected:
    static void SetUpTestSuite() {
        s_pWork = new test_files::CTempWorkingDir("orvelle-pack");
        s_bDownloaded =
            export_test::DownloadArea(s_pWork->Path() / "city", kCityTopLeft, kCityBottomRight);
    }
    static void TearDownTestSuite() {
        delete s_pWork;
        s_pWork = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(s_bDownloaded);
        fs::copy(s_pWork->Path() / "city", m_save, fs::copy_options::recursive);
        fs::create_directory(m_dir / "out");
    }

    CResult<CPackResult> Pack() { return PackMbtiles(m_save, m_file); }

    static test_files::CTempWorkingDir* s_pWork;  // the download's logs go there too
    static bool s_bDownloaded;
    const fs::path m_save = m_dir / "city";
    const fs::path m_file = m_dir / "out" / "city.mbtiles";
};

test_files::CTempWorkingDir* MbtilesPack::s_pWork = nullptr;
bool MbtilesPack::s_bDownloaded = false;

TEST_F(MbtilesPack, StoresEveryTileOnceWithItsBytesAtTheFlippedRow) {
    int64_t nLastProgress = 0;
    const CResult<CPackResult> result =
        PackMbtiles(m_save, m_file, [&](int64_t n) { nLastProgress = n; });
    ASSERT_EQ(result.Reason(), "");
    EXPECT_EQ(result->nTiles, 38);
    EXPECT_EQ(nLastProgress, 38);
    EXPECT_EQ(EntriesOf(m_dir / "out"), std::vector<std::string>{"city.mbtiles"})
        << "no temporary file left beside it";

    CMbtilesReader reader(m_file);
    EXPECT_EQ(reader.One("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(reader.One("SELECT count(*) FROM tiles"), "38");
    for (const CTileIndex& t : TilesOfArea(kCityTopLeft, kCityBottomRight)) {
        const std::optional<std::string> data = reader.TileData(t);
        ASSERT_TRUE(data) << t.m_nLevel << "/" << t.m_nX << "/" << t.m_nY;
        EXPECT_EQ(*data, DemoTileBytes(t)) << t.m_nLevel << "/" << t.m_nX << "/" << t.m_nY;
    }
    // Level 7 of the city is columns 842..843, rows 387..388 (in the service's rows, counted
    // from the north); at zoom 10 the TMS rows are 1023 - y.
    EXPECT_EQ(reader.One("SELECT group_concat(tile_row) FROM (SELECT tile_row FROM tiles WHERE"
                         " zoom_level = 10 AND tile_column = 843 ORDER BY tile_row)"),
              "635,636");
    EXPECT_NE(reader.One("SELECT sql FROM sqlite_master WHERE name = 'tile_index'")
                  .find("UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row)"),
              std::string::npos);
}

TEST_F(MbtilesPack, MetadataNamesTheTilesetItsFormatZoomsAndArea) {
    ASSERT_EQ(Pack().Reason(), "");
    const std::map<std::string, std::string> metadata = CMbtilesReader(m_file).Metadata();
    EXPECT_EQ(metadata.at("name"), "city");
    EXPECT_EQ(metadata.at("format"), "png");
    EXPECT_EQ(metadata.at("minzoom"), "10");  // level 7
    EXPECT_EQ(metadata.at("maxzoom"), "12");  // level 5

    // Without a list of runs: the area every level covers, here the finest level's 5 x 5 tiles
    // (the coarser levels reach further, and would leave margins empty at the fine zooms).
    const std::vector<double> bounds = Numbers(metadata.at("bounds"));
    ASSERT_EQ(bounds.size(), 4u);
    EXPECT_NEAR(bounds[0], WestOf(3370, 12), 1e-9);
    EXPECT_NEAR(bounds[1], NorthOf(1554, 12), 1e-9);
    EXPECT_NEAR(bounds[2], WestOf(3375, 12), 1e-9);
    EXPECT_NEAR(bounds[3], NorthOf(1549, 12), 1e-9);
    EXPECT_LT(bounds[0], kCityTopLeft.m_dLon);
    EXPECT_GT(bounds[2], kCityBottomRight.m_dLon);

    const std::vector<double> center = Numbers(metadata.at("center"));
    ASSERT_EQ(center.size(), 3u);
    EXPECT_NEAR(center[0], (bounds[0] + bounds[2]) / 2, 1e-9);
    EXPECT_NEAR(center[1], (bounds[1] + bounds[3]) / 2, 1e-9);
    EXPECT_EQ(center[2], 11);
}

TEST_F(MbtilesPack, LeavesOutMissingTilesAndNamesThatAreNotTiles) {
    const CTileIndex missing{3371, 1550, 5};
    ASSERT_TRUE(fs::remove(TileFile(m_save, missing)));
    const CTileIndex kept{3372, 1550, 5};
    const fs::path row = TileFile(m_save, kept).parent_path();
    WriteFile(row / "527.png.4242-0.tmp", "half a tile");    // an interrupted write
    WriteFile(row / "0526.png", "not the shortest number");  // would take the place of 526
    WriteFile(row / "notes.txt", "stray");
    fs::create_directories(m_save / "tiles" / "7" / "0" / "1024" / "0");  // column 1024 > 1023
    WriteFile(m_save / "tiles" / "7" / "0" / "1024" / "0" / "0.png", "outside");
    fs::create_directories(m_save / "tiles" / "17" / "0" / "1" / "0");  // one past the grid
    WriteFile(m_save / "tiles" / "17" / "0" / "1" / "0" / "0.png", "longitude 180");
    WriteFile(TileFile(m_save, {3372, 1551, 5}), "");  // a body of no bytes

    const CResult<CPackResult> result = Pack();
    ASSERT_EQ(result.Reason(), "");
    EXPECT_EQ(result->nTiles, 36);
    EXPECT_EQ(result->nEmptySkipped, 1);
    CMbtilesReader reader(m_file);
    EXPECT_EQ(reader.One("SELECT count(*) FROM tiles"), "36");
    EXPECT_FALSE(reader.TileData(missing));
    EXPECT_EQ(reader.TileData(kept), DemoTileBytes(kept));
    EXPECT_EQ(reader.One("SELECT count(*) FROM tiles WHERE zoom_level = 0"), "0");
}

TEST_F(MbtilesPack, ReplacesAnEarlierPackWhole) {
    ASSERT_EQ(Pack().Reason(), "");
    fs::remove_all(m_save / "tiles" / "5");
    ASSERT_EQ(Pack().Reason(), "");
    CMbtilesReader reader(m_file);
    EXPECT_EQ(reader.One("SELECT count(*) FROM tiles"), "13");
    EXPECT_EQ(reader.Metadata().at("maxzoom"), "11");
}

// Each refusal names the problem and leaves the target (and the folder around it) as it was.
TEST_F(MbtilesPack, RefusesWithAMessageAndTouchesNothing) {
    struct Case {
        const char* name;
        void (*arrange)(const fs::path& save, const fs::path& file);
        const char* message;
    };
    static const Case cases[] = {
        {"a target that is not an SQLite file",
         [](const fs::path&, const fs::path& file) { WriteFile(file, "my notes\n"); },
         "exists and is not an MBTiles file; it was left as it is"},
        {"an SQLite file of another program",
         [](const fs::path&, const fs::path& file) {
             sqlite3* pDb = nullptr;
             sqlite3_open(file.c_str(), &pDb);
             sqlite3_exec(pDb, "CREATE TABLE notes (t TEXT)", nullptr, nullptr, nullptr);
             sqlite3_close(pDb);
         },
         "exists and is not an MBTiles file; it was left as it is"},
        {"a target that is a folder",
         [](const fs::path&, const fs::path& file) { fs::create_directory(file); },
         "is not a plain file"},
        {"a save folder without tiles",
         [](const fs::path& save, const fs::path&) { fs::remove_all(save / "tiles"); },
         "No tiles to pack under "},
        {"a target folder that does not exist",
         [](const fs::path&, const fs::path& file) { fs::remove(file.parent_path()); },
         "The folder of the MBTiles file "},
    };
    for (const Case& c : cases) {
        fs::remove_all(m_save);
        fs::copy(s_pWork->Path() / "city", m_save, fs::copy_options::recursive);
        fs::remove_all(m_file.parent_path());
        fs::create_directory(m_file.parent_path());
        c.arrange(m_save, m_file);
        const std::vector<std::string> before = EntriesOf(m_file.parent_path());
        const std::string content = fs::is_regular_file(m_file) ? ReadFile(m_file) : "";

        const CResult<CPackResult> result = Pack();
        EXPECT_NE(result.Reason().find(c.message), std::string::npos)
            << c.name << ": " << result.Reason();
        EXPECT_EQ(EntriesOf(m_file.parent_path()), before) << c.name;
        if (fs::is_regular_file(m_file)) {
            EXPECT_EQ(ReadFile(m_file), content) << c.name;
        }
    }
}

// The bounds come from the rectangle the download asked for when the viewer's list of runs has
// it (here a smaller one than the tiles on disk), moved out onto the tile grid of the highest
// zoom: columns 3371 to 3373 and rows 1549 to 1552 of zoom 12 hold its corners.
TEST_F(MbtilesPack, BoundsAreTheRequestedRectangleOnTheFinestTileGrid) {
    fs::create_directories(m_save / "viewer");
    WriteFile(m_save / "viewer" / "runs.tsv",
              "north\twest\tsouth\teast\tfinest\tcoarsest\n40.05\t116.3\t39.9\t116.5\t5\t7\n");
    ASSERT_EQ(Pack().Reason(), "");
    const std::vector<double> bounds = Numbers(CMbtilesReader(m_file).Metadata().at("bounds"));
    ASSERT_EQ(bounds.size(), 4u);
    EXPECT_NEAR(bounds[0], WestOf(3371, 12), 1e-9);
    EXPECT_NEAR(bounds[1], NorthOf(1553, 12), 1e-9);
    EXPECT_NEAR(bounds[2], WestOf(3374, 12), 1e-9);
    EXPECT_NEAR(bounds[3], NorthOf(1549, 12), 1e-9);
}

// Edges inside tiles move out to the tiles' edges; edges already on the grid (as bounds of tiles,
// read back from decimal text) stay, so a file's bounds never grow by a tile on a repack.
TEST(TileGridBounds, EdgesMoveOutOntoTheGridAndStayWhereTheyAre) {
    const struct {
        const char* name;
        CGeoRect rect;
        int32_t nZoom;
        int64_t nMinX, nMinY, nMaxX, nMaxY;
    } cases[] = {
        {"corners inside tiles", {40.05, 116.3, 39.9, 116.5}, 12, 3371, 1549, 3373, 1552},
        {"tile edges", TileRangeBounds(3370, 1549, 3374, 1553, 12), 12, 3370, 1549, 3374, 1553},
        {"the edges of coarser tiles", TileRangeBounds(842, 387, 843, 388, 10), 12, 3368, 1548,
         3375, 1555},
        {"the whole world and beyond the poles", {90, -180, -90, 180}, 3, 0, 0, 7, 7},
        {"a point", {40, 116.4, 40, 116.4}, 12, 3372, 1550, 3372, 1550},
    };
    for (const auto& c : cases) {
        const CGeoRect back{
            std::stod(DegreesText(c.rect.dNorth)), std::stod(DegreesText(c.rect.dWest)),
            std::stod(DegreesText(c.rect.dSouth)), std::stod(DegreesText(c.rect.dEast))};
        EXPECT_EQ(TileGridBounds(back, c.nZoom),
                  TileRangeBounds(c.nMinX, c.nMinY, c.nMaxX, c.nMaxY, c.nZoom))
            << c.name;
    }
}

// Every file the pack writes carries the MBTiles application id, and one that does is replaced
// even without the tables (an earlier, broken pack).
TEST_F(MbtilesPack, MarksItsFileAsMbtilesAndReplacesAFileSoMarked) {
    ASSERT_EQ(Pack().Reason(), "");
    EXPECT_EQ(CMbtilesReader(m_file).One("PRAGMA application_id"), "1297105496");
    fs::remove(m_file);
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(m_file.c_str(), &pDb), SQLITE_OK);
    sqlite3_exec(pDb, "PRAGMA application_id = 1297105496; CREATE TABLE t (x)", nullptr, nullptr,
                 nullptr);
    sqlite3_close(pDb);
    ASSERT_EQ(Pack().Reason(), "");
    EXPECT_EQ(CMbtilesReader(m_file).One("SELECT count(*) FROM tiles"), "38");
}

// Only images go in: a link (to anything), text and random bytes in a tile's place are left out
// and named.
TEST_F(MbtilesPack, PacksOnlyImagesAndNamesTheFilesLeftOut) {
    const CTileIndex linked{3370, 1549, 5};
    const CTileIndex text{3371, 1549, 5};
    const CTileIndex random{3372, 1549, 5};
    fs::remove(TileFile(m_save, linked));
    fs::create_symlink("/etc/passwd", TileFile(m_save, linked));
    WriteFile(TileFile(m_save, text), "<html>rate limited</html>");
    std::string noise(1 << 20, '\0');
    for (size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    WriteFile(TileFile(m_save, random), noise);

    const CResult<CPackResult> result = Pack();
    ASSERT_EQ(result.Reason(), "");
    EXPECT_EQ(result->nTiles, 35);
    EXPECT_EQ(result->nNotImages, 3);
    ASSERT_EQ(result->notImages.size(), 3u);
    std::string named;
    for (const fs::path& path : result->notImages) {
        named += path.string() + "\n";
    }
    for (const CTileIndex& t : {linked, text, random}) {
        EXPECT_NE(named.find(TileFile(m_save, t).string()), std::string::npos) << named;
    }
    CMbtilesReader reader(m_file);
    EXPECT_EQ(reader.One("SELECT count(*) FROM tiles"), "35");
    EXPECT_FALSE(reader.TileData(linked));
}

}  // namespace

namespace {

// A stop between two tiles leaves no file of a new pack, and an appended file as it was.
TEST_F(MbtilesPack, AStopBetweenTilesLeavesTheTargetAsItWas) {
    CPackJob job;
    job.folders = {m_save};
    job.target = m_file;
    int64_t nPacked = 0;
    job.progress = [&](int64_t n) { nPacked = n; };
    job.stopRequested = [&] { return nPacked >= 10; };
    const CResult<CPackResult> stopped = PackMbtiles(job);
    EXPECT_NE(stopped.Reason().find("Stopped: "), std::string::npos);
    EXPECT_TRUE(EntriesOf(m_dir / "out").empty());

    fs::remove_all(m_save / "tiles" / "5");
    ASSERT_EQ(Pack().Reason(), "");
    const std::string before = ReadFile(m_file);
    fs::remove_all(m_save);
    fs::copy(s_pWork->Path() / "city", m_save, fs::copy_options::recursive);
    job.bAppend = true;
    nPacked = 0;
    const CResult<CPackResult> appendStopped = PackMbtiles(job);
    EXPECT_NE(appendStopped.Reason().find("was left as it was"), std::string::npos);
    EXPECT_EQ(ReadFile(m_file), before);
    EXPECT_EQ(EntriesOf(m_dir / "out"), std::vector<std::string>{"city.mbtiles"});
}

}  // namespace

namespace {

// A pack under way holds the target's folder; a second pack of the same target waits for it
// rather than write the file at the same time, and both land.
TEST_F(MbtilesPack, TwoPacksOfOneTargetTakeTurnsAndBothLand) {
    const fs::path part = m_dir / "part";
    fs::copy(m_save, part, fs::copy_options::recursive);
    fs::remove_all(part / "tiles" / "7");
    ASSERT_EQ(PackMbtiles(part, m_file).Reason(), "");
    std::promise<void> firstStarted;
    std::promise<void> releaseFirst;
    std::shared_future<void> released = releaseFirst.get_future().share();
    CPackJob first;
    first.folders = {m_save};
    first.target = m_file;
    first.bAppend = true;
    first.progress = [&](int64_t nPacked) {
        if (nPacked == 1) {
            firstStarted.set_value();
            released.wait();
        }
    };
    CPackJob second = first;
    second.progress = nullptr;
    std::promise<void> secondWaits;
    second.waiting = [&] { secondWaits.set_value(); };

    std::future<CResult<CPackResult>> firstResult =
        std::async(std::launch::async, [&] { return PackMbtiles(first); });
    firstStarted.get_future().wait();
    std::future<CResult<CPackResult>> secondResult =
        std::async(std::launch::async, [&] { return PackMbtiles(second); });
    secondWaits.get_future().wait();
    releaseFirst.set_value();
    EXPECT_EQ(firstResult.get().Reason(), "");
    EXPECT_EQ(secondResult.get().Reason(), "");
    CMbtilesReader reader(m_file);
    EXPECT_EQ(reader.One("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(reader.One("SELECT count(*) FROM tiles"), "38");
}

// MBTiles 1.3 lets tiles be a view over map (the grid) and images (bytes shared by tiles that
// look alike). Appended tiles go into those tables; a replaced tile gets an image of its own,
// so the tile that shared its old image keeps it.
TEST_F(MbtilesPack, AFileWhoseTilesAreAViewTakesAppendedTiles) {
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(m_file.c_str(), &pDb), SQLITE_OK);
    // Level 7, column 843, row 388 of the city is zoom 10, TMS row 635.
    const char* kViewSchema =
        "CREATE TABLE metadata (name TEXT, value TEXT);"
        "INSERT INTO metadata VALUES ('name', 'shared'), ('format', 'png'), ('minzoom', '0'),"
        " ('maxzoom', '10'), ('bounds', '-180,-85,180,85');"
        "CREATE TABLE map (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER,"
        " tile_id TEXT);"
        "CREATE UNIQUE INDEX map_index ON map (zoom_level, tile_column, tile_row);"
        "CREATE TABLE images (tile_data BLOB, tile_id TEXT);"
        "CREATE UNIQUE INDEX images_id ON images (tile_id);"
        "CREATE VIEW tiles AS SELECT map.zoom_level AS zoom_level, map.tile_column AS"
        " tile_column, map.tile_row AS tile_row, images.tile_data AS tile_data FROM map"
        " JOIN images ON images.tile_id = map.tile_id;"
        "INSERT INTO images VALUES (x'89504E470D0A1A0A', 'blank');"
        "INSERT INTO map VALUES (0, 0, 0, 'blank'), (10, 843, 635, 'blank');";
    ASSERT_EQ(sqlite3_exec(pDb, kViewSchema, nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(pDb);
    sqlite3_close(pDb);
    // Older than the folder's tiles: where both hold a tile, the folder's wins.
    fs::last_write_time(m_file, fs::file_time_type::clock::now() - std::chrono::hours(1));

    CPackJob job;
    job.folders = {m_save};
    job.target = m_file;
    job.bAppend = true;
    const CResult<CPackResult> result = PackMbtiles(job);
    ASSERT_EQ(result.Reason(), "");
    CMbtilesReader reader(m_file);
    EXPECT_EQ(reader.One("SELECT count(*) FROM tiles"), "39");
    EXPECT_EQ(reader.One("SELECT hex(tile_data) FROM tiles WHERE zoom_level = 0"),
              "89504E470D0A1A0A");
    for (const CTileIndex& t : TilesOfArea(kCityTopLeft, kCityBottomRight)) {
        EXPECT_EQ(reader.TileData(t), DemoTileBytes(t))
            << t.m_nLevel << "/" << t.m_nX << "/" << t.m_nY;
    }
    EXPECT_EQ(reader.Metadata()["name"], "shared");
}

// A pack killed outright leaves <file>.<its id>.partial; the next pack of that target removes
// it, and nothing of a writer still alive or of another name.
TEST_F(MbtilesPack, LeftoversOfAKilledPackGoWithTheNextPackOfItsTarget) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string base = m_file.filename().string();
    const std::string dead = base + "." + std::to_string(child) + ".partial";
    const std::string alive = base + "." + std::to_string(::getppid()) + ".partial";
    for (const std::string& name : {dead, alive, base + ".notes.partial"}) {
        WriteFile(m_dir / "out" / name, "left by a pack");
    }
    ASSERT_EQ(Pack().Reason(), "");
    EXPECT_EQ(EntriesOf(m_dir / "out"),
              (std::vector<std::string>{base, base + "." + std::to_string(::getppid()) + ".partial",
                                        base + ".notes.partial"}));
}

TEST_F(MbtilesPack, AnEmptyTargetNameIsRefusedBeforeAnythingIsWritten) {
    const CResult<CPackResult> result = PackMbtiles(m_save, fs::path());
    EXPECT_EQ(result.Reason(), "The MBTiles file name is empty; give the file to write");
    EXPECT_EQ(EntriesOf(m_dir), (std::vector<std::string>{"city", "out"}));
}

}  // namespace
