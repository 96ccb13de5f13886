// The formats a pack writes besides one-row-per-tile MBTiles, each read back by a reader that is
// not ours: GDAL for GeoPackage and MBTiles, the npm registry's pmtiles package under node for
// PMTiles, ImageMagick for pixels. Tests of a reader that is missing skip with a message.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "export/PmtilesFormat.h"
#include "export/TilePacker.h"
#include "tests/common/ShellCommand.h"
#include "tests/common/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using export_test::kCityBottomRight;
using export_test::kCityTopLeft;
using export_test::TileFile;
using export_test::TilesOfArea;
using test_files::EntriesOf;
using test_files::ReadFile;
using test_files::RunCommand;
using test_files::WriteFile;

constexpr double kHalfWorldMetres = 6378137.0 * std::numbers::pi;

std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

bool HasCommand(const std::string& name) {
    int status = 0;
    RunCommand("command -v " + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

// The rows of a query on an SQLite file, each column as text (blobs as their bytes).
std::vector<std::vector<std::string>> Rows(const fs::path& file, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3* pDb = nullptr;
    sqlite3_stmt* pStatement = nullptr;
    if (sqlite3_open_v2(file.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(pDb, sql.c_str(), -1, &pStatement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(pDb);
    }
    while (pStatement && sqlite3_step(pStatement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(pStatement); ++i) {
            const char* p = static_cast<const char*>(sqlite3_column_blob(pStatement, i));
            row.emplace_back(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(pStatement, i)));
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(pStatement);
    sqlite3_close(pDb);
    return rows;
}

std::string One(const fs::path& file, const std::string& sql) {
    const auto rows = Rows(file, sql);
    return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0] : "<not one value>";
}

int ZoomOf(const CTileIndex& t) {
    return 17 - t.m_nLevel;
}

// Bytes that pass for a PNG by their signature; the pack stores them as they are.
std::string FakePng(const std::string& text) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + text;
}

// A save folder of tiles at level 5 (zoom 12), columns 3000.. and rows 1500.., whose bytes are
// given by bytesOf(column, row).
template <class F>
std::vector<CTileIndex> WriteBlock(const fs::path& save, int nColumns, int nRows, F bytesOf) {
    std::vector<CTileIndex> tiles;
    for (int x = 3000; x < 3000 + nColumns; ++x) {
        for (int y = 1500; y < 1500 + nRows; ++y) {
            const CTileIndex t{x, y, 5};
            fs::create_directories(TileFile(save, t).parent_path());
            WriteFile(TileFile(save, t), bytesOf(x, y));
            tiles.push_back(t);
        }
    }
    return tiles;
}

// The pmtiles package reads the file: each tile's bytes (absent tiles missing from the map), and
// the header and metadata as JSON text. Empty JSON when the reader could not run.
struct CPmtilesRead {
    std::map<std::string, std::string> tiles;  // by "z-x-y"
    std::string json;
};

const fs::path kNodeReaders = ORVELLE_NODE_READERS_DIR;

bool HasPmtilesReader() {
    return HasCommand("node") && fs::exists(kNodeReaders / "node_modules" / "pmtiles");
}

CPmtilesRead ReadPmtiles(const fs::path& file, const std::vector<CTileIndex>& tiles,
                         const fs::path& scratch) {
    fs::create_directories(scratch / "tiles");
    std::string list;
    for (const CTileIndex& t : tiles) {
        list += std::to_string(ZoomOf(t)) + " " + std::to_string(t.m_nX) + " " +
                std::to_string(t.m_nY) + "\n";
    }
    WriteFile(scratch / "list", list);
    int status = 0;
    CPmtilesRead read;
    read.json =
        RunCommand("node " + Quoted(kNodeReaders / "read-pmtiles.mjs") + " " + Quoted(file) + " " +
                       Quoted(scratch / "tiles") + " < " + Quoted(scratch / "list"),
                   &status);
    EXPECT_EQ(status, 0) << read.json;
    for (const auto& entry : fs::directory_iterator(scratch / "tiles")) {
        read.tiles[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return read;
}

std::string KeyOf(const CTileIndex& t) {
    return std::to_string(ZoomOf(t)) + "-" + std::to_string(t.m_nX) + "-" + std::to_string(t.m_nY);
}

// One real download of the city (38 tiles at zooms 10 to 12), shared by the suite.
class PackFormats : public test_files::CTempWorkingDirTest {
protected:
    static void SetUpTestSuite() {
        s_pWork = new test_files::CTempWorkingDir("orvelle-formats");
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

    CResult<CPackResult> Pack(const fs::path& file, EPackFormat eFormat, bool bDedup = false,
                              const fs::path& save = {}) const {
        CFormatPackJob job;
        job.folders = {save.empty() ? m_save : save};
        job.target = file;
        job.eFormat = eFormat;
        job.bDedup = bDedup;
        return PackTiles(job);
    }

    static test_files::CTempWorkingDir* s_pWork;
    static bool s_bDownloaded;
    const fs::path m_save = m_dir / "city";
    const std::vector<CTileIndex> m_tiles = TilesOfArea(kCityTopLeft, kCityBottomRight);
};

test_files::CTempWorkingDir* PackFormats::s_pWork = nullptr;
bool PackFormats::s_bDownloaded = false;

TEST_F(PackFormats, GeoPackageHoldsTheRequiredTablesAndEveryTileFromTheNorth) {
    const fs::path file = m_dir / "out" / "city.gpkg";
    ASSERT_EQ(Pack(file, EPackFormat::GeoPackage).Reason(), "");

    EXPECT_EQ(ReadFile(file).substr(68, 4), "GPKG");  // the application id, big-endian
    EXPECT_EQ(One(file, "PRAGMA user_version"), "10300");
    EXPECT_EQ(Rows(file, "SELECT srs_id FROM gpkg_spatial_ref_sys ORDER BY srs_id"),
              (std::vector<std::vector<std::string>>{{"-1"}, {"0"}, {"3857"}, {"4326"}}));
    EXPECT_EQ(Rows(file, "SELECT table_name, data_type, srs_id FROM gpkg_contents"),
              (std::vector<std::vector<std::string>>{{"tiles", "tiles", "3857"}}));
    EXPECT_EQ(Rows(file,
                   "SELECT zoom_level, matrix_width, matrix_height, tile_width FROM "
                   "gpkg_tile_matrix ORDER BY zoom_level"),
              (std::vector<std::vector<std::string>>{{"10", "1024", "1024", "256"},
                                                     {"11", "2048", "2048", "256"},
                                                     {"12", "4096", "4096", "256"}}));
    EXPECT_EQ(One(file, "SELECT count(*) FROM tiles"), std::to_string(m_tiles.size()));
    for (const CTileIndex& t : m_tiles) {
        EXPECT_EQ(One(file, "SELECT tile_data FROM tiles WHERE zoom_level = " +
                                std::to_string(ZoomOf(t)) +
                                " AND tile_column = " + std::to_string(t.m_nX) +
                                " AND tile_row = " + std::to_string(t.m_nY)),
                  ReadFile(TileFile(m_save, t)))
            << KeyOf(t);
    }
}

// GDAL opens each zoom with its pixel size, and a tile's window of the raster has the tile's
// pixels exactly: rows counted the wrong way or a misplaced matrix would show other pixels.
TEST_F(PackFormats, GdalReadsTheGeoPackageZoomsAndPixels) {
    if (!HasCommand("gdalinfo") || !HasCommand("convert")) {
        GTEST_SKIP() << "gdal-bin or imagemagick is not installed (bash scripts/deps.sh)";
    }
    const fs::path file = m_dir / "out" / "city.gpkg";
    ASSERT_EQ(Pack(file, EPackFormat::GeoPackage).Reason(), "");
    for (const int nZoom : {10, 11, 12}) {
        const std::string info =
            RunCommand("gdalinfo -oo ZOOM_LEVEL=" + std::to_string(nZoom) + " " + Quoted(file));
        ASSERT_NE(info.find("Driver: GPKG/GeoPackage"), std::string::npos) << info;
        double dOriginX = 0;
        double dOriginY = 0;
        double dPixel = 0;
        ASSERT_EQ(std::sscanf(info.c_str() + info.find("Origin = "), "Origin = (%lf,%lf)",
                              &dOriginX, &dOriginY),
                  2);
        ASSERT_EQ(
            std::sscanf(info.c_str() + info.find("Pixel Size = "), "Pixel Size = (%lf", &dPixel),
            1);
        EXPECT_NEAR(dPixel, 2 * kHalfWorldMetres / 256 / std::pow(2.0, nZoom), 1e-6) << nZoom;

        const CTileIndex t = *std::find_if(m_tiles.begin(), m_tiles.end(),
                                           [&](const auto& c) { return ZoomOf(c) == nZoom; });
        const double dTileMetres = 256 * dPixel;
        const long nColumn =
            std::lround((-kHalfWorldMetres + t.m_nX * dTileMetres - dOriginX) / dPixel);
        const long nRow =
            std::lround((dOriginY - (kHalfWorldMetres - t.m_nY * dTileMetres)) / dPixel);
        const fs::path window = m_dir / ("window-" + std::to_string(nZoom) + ".png");
        int status = 0;
        RunCommand("gdal_translate -q -of PNG -oo ZOOM_LEVEL=" + std::to_string(nZoom) +
                       " -srcwin " + std::to_string(nColumn) + " " + std::to_string(nRow) +
                       " 256 256 " + Quoted(file) + " " + Quoted(window),
                   &status);
        ASSERT_EQ(status, 0);
        const std::string seen =
            RunCommand("convert " + Quoted(window) + " -alpha off -depth 8 rgb:-");
        EXPECT_EQ(seen.size(), 256u * 256 * 3);
        EXPECT_TRUE(seen == RunCommand("convert " + Quoted(TileFile(m_save, t)) +
                                       " -alpha off -depth 8 rgb:-"))
            << "zoom " << nZoom << ": GDAL's pixels differ from the tile's";
    }
}

TEST_F(PackFormats, PmtilesReaderGetsEveryTileByteExactAndTheHeaderRight) {
    if (!HasPmtilesReader()) {
        GTEST_SKIP() << "node or the pmtiles package is missing (npm ci --prefix " << kNodeReaders
                     << ")";
    }
    const fs::path file = m_dir / "out" / "city.pmtiles";
    ASSERT_EQ(Pack(file, EPackFormat::Pmtiles).Reason(), "");
    std::vector<CTileIndex> asked = m_tiles;
    const CTileIndex absent{m_tiles.back().m_nX + 5, m_tiles.back().m_nY, m_tiles.back().m_nLevel};
    asked.push_back(absent);
    const CPmtilesRead read = ReadPmtiles(file, asked, m_dir / "read");

    EXPECT_EQ(read.tiles.size(), m_tiles.size());
    for (const CTileIndex& t : m_tiles) {
        EXPECT_TRUE(read.tiles.count(KeyOf(t)) &&
                    read.tiles.at(KeyOf(t)) == ReadFile(TileFile(m_save, t)))
            << KeyOf(t);
    }
    EXPECT_EQ(read.tiles.count(KeyOf(absent)), 0u);
    for (const char* field :
         {R"("specVersion":3)", R"("clustered":true)", R"("tileType":2)", R"("minZoom":10)",
          R"("maxZoom":12)", R"("numAddressedTiles":38)", R"("format":"png")", R"("name":"city")",
          R"("minzoom":10)", R"("maxzoom":12)"}) {
        EXPECT_NE(read.json.find(field), std::string::npos) << field << " in " << read.json;
    }
}

// 6,000 tiles, two in three of them one sea tile: the root directory alone cannot hold their
// entries, so leaves are written; the sea tile is stored once and its neighbours on the curve
// share runs.
TEST_F(PackFormats, PmtilesStoresRepeatedTilesOnceInRunsBehindLeafDirectories) {
    if (!HasPmtilesReader()) {
        GTEST_SKIP() << "node or the pmtiles package is missing (npm ci --prefix " << kNodeReaders
                     << ")";
    }
    const fs::path save = m_dir / "sea";
    int nDistinct = 1;
    const auto tiles = WriteBlock(save, 80, 75, [&](int x, int y) {
        if ((x * 7 + y) % 3 != 0) {
            return FakePng("sea");
        }
        ++nDistinct;
        return FakePng("island " + std::to_string(x) + "," + std::to_string(y));
    });
    const fs::path file = m_dir / "out" / "sea.pmtiles";
    const CResult<CPackResult> result = Pack(file, EPackFormat::Pmtiles, false, save);
    ASSERT_EQ(result.Reason(), "");
    EXPECT_EQ(result->nDistinctImages, nDistinct);
    EXPECT_EQ(result->nBytesSaved,
              static_cast<int64_t>((tiles.size() - nDistinct) * FakePng("sea").size()));

    const CPmtilesRead read = ReadPmtiles(file, tiles, m_dir / "read");
    size_t nExact = 0;
    for (const CTileIndex& t : tiles) {
        nExact +=
            read.tiles.count(KeyOf(t)) && read.tiles.at(KeyOf(t)) == ReadFile(TileFile(save, t));
    }
    EXPECT_EQ(nExact, tiles.size());
    const std::string header = ReadFile(file).substr(0, kPmtilesHeaderBytes);
    const std::optional<CPmtilesHeader> h = DecodePmtilesHeader(header);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->nAddressedTiles, tiles.size());
    EXPECT_EQ(h->nContents, static_cast<uint64_t>(nDistinct));
    EXPECT_LT(h->nEntries, tiles.size()) << "no runs";
    EXPECT_GT(h->nLeavesLength, 0u) << "no leaf directories";
    EXPECT_LE(h->nRootOffset + h->nRootLength, kPmtilesRootLimit);
    EXPECT_NE(read.json.find(R"("numTileContents":)" + std::to_string(nDistinct)),
              std::string::npos);
}

// Tile ids as the format defines them: zooms in turn, each along its Hilbert curve.
TEST(PmtilesFormat, TileIdsFollowTheZoomsAndTheHilbertCurve) {
    struct Case {
        int z;
        int x;
        int y;
        uint64_t id;
    };
    static const Case cases[] = {
        {0, 0, 0, 0},
        {1, 0, 0, 1},
        {1, 0, 1, 2},
        {1, 1, 1, 3},
        {1, 1, 0, 4},
        {2, 0, 0, 5},
        {2, 1, 0, 6},
        {2, 3, 0, 20},
        {3, 0, 0, 21},
        {3, 7, 0, 84},
        {20, 0, 0, 366503875925},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PmtilesTileId(c.z, c.x, c.y), c.id) << c.z << "/" << c.x << "/" << c.y;
    }
}

TEST(PmtilesFormat, DirectoriesAndHeadersReadBackAsWritten) {
    const std::vector<CPmtilesEntry> entries = {
        {5, 0, 100, 1}, {6, 100, 50, 3}, {9, 0, 100, 1}, {300000, 150, 7, 0}};
    EXPECT_EQ(DecodePmtilesDirectory(EncodePmtilesDirectory(entries)), entries);
    EXPECT_FALSE(DecodePmtilesDirectory("\x05\x01"));  // five entries promised, one id given

    EXPECT_EQ(FindPmtilesEntry(entries, 8)->nTileId, 6u);  // inside the run of three
    EXPECT_FALSE(FindPmtilesEntry(entries, 4));
    EXPECT_FALSE(FindPmtilesEntry(entries, 10));                     // past the run of 9
    EXPECT_EQ(FindPmtilesEntry(entries, 400000)->nTileId, 300000u);  // in the leaf

    CPmtilesHeader h;
    h.nDataOffset = 1ull << 40;
    h.nMinLatE7 = -850511287;
    h.nMaxZoom = 19;
    h.eTileType = EPmtilesTileType::Jpeg;
    const std::string bytes = EncodePmtilesHeader(h);
    ASSERT_EQ(bytes.size(), kPmtilesHeaderBytes);
    const std::optional<CPmtilesHeader> back = DecodePmtilesHeader(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->nDataOffset, h.nDataOffset);
    EXPECT_EQ(back->nMinLatE7, h.nMinLatE7);
    EXPECT_EQ(back->nMaxZoom, 19);
    EXPECT_EQ(back->eTileType, EPmtilesTileType::Jpeg);
}

TEST_F(PackFormats, DedupMbtilesStoresEachImageOnceAndReadsAsTiles) {
    const fs::path save = m_dir / "sea";
    const auto tiles = WriteBlock(
        save, 6, 5, [](int x, int y) { return FakePng((x + y) % 3 == 0 ? "coast" : "sea"); });
    const fs::path file = m_dir / "out" / "sea.mbtiles";
    const CResult<CPackResult> result = Pack(file, EPackFormat::Mbtiles, true, save);
    ASSERT_EQ(result.Reason(), "");
    EXPECT_EQ(result->nTiles, 30);
    EXPECT_EQ(result->nDistinctImages, 2);
    EXPECT_EQ(One(file, "SELECT count(*) FROM images"), "2");
    EXPECT_EQ(One(file, "SELECT type FROM sqlite_master WHERE name = 'tiles'"), "view");
    EXPECT_EQ(One(file, "PRAGMA application_id"), "1297105496");
    for (const CTileIndex& t : tiles) {
        EXPECT_EQ(One(file, "SELECT tile_data FROM tiles WHERE zoom_level = 12 AND tile_column = " +
                                std::to_string(t.m_nX) +
                                " AND tile_row = " + std::to_string(4095 - t.m_nY)),
                  ReadFile(TileFile(save, t)));
    }
    if (HasCommand("gdalinfo")) {
        EXPECT_NE(RunCommand("gdalinfo " + Quoted(file)).find("Driver: MBTiles/MBTiles"),
                  std::string::npos);
    }
}

// An append replaces one tile whose image two tiles shared; the other keeps its bytes.
TEST_F(PackFormats, AnAppendIntoADedupFileChangesOnlyTheTileItReplaces) {
    const fs::path save = m_dir / "sea";
    WriteBlock(save, 2, 1, [](int, int) { return FakePng("sea"); });
    const fs::path file = m_dir / "out" / "sea.mbtiles";
    ASSERT_EQ(Pack(file, EPackFormat::Mbtiles, true, save).Reason(), "");
    const fs::path later = m_dir / "later";
    WriteBlock(later, 1, 1, [](int, int) { return FakePng("ship"); });

    CFormatPackJob job;
    job.folders = {later};
    job.target = file;
    job.bAppend = true;
    ASSERT_EQ(PackTiles(job).Reason(), "");
    EXPECT_EQ(Rows(file, "SELECT tile_column, tile_data FROM tiles ORDER BY tile_column"),
              (std::vector<std::vector<std::string>>{{"3000", FakePng("ship")},
                                                     {"3001", FakePng("sea")}}));
}

// Each refusal names the problem before anything is written, and leaves the folder as it was.
TEST_F(PackFormats, RefusalsNameTheProblemAndTouchNothing) {
    struct Case {
        const char* name;
        const char* file;
        EPackFormat eFormat;
        bool bAppend;
        bool bDedup;
        const char* existing;  // the target's bytes before, or nullptr for none
        const char* message;
    };
    static const Case cases[] = {
        {"append onto a GeoPackage", "a.gpkg", EPackFormat::GeoPackage, true, false, nullptr,
         "--append adds to MBTiles files only; a GeoPackage file is written whole"},
        {"append onto a PMTiles file", "a.pmtiles", EPackFormat::Pmtiles, true, false, nullptr,
         "--append adds to MBTiles files only; a PMTiles file is written whole"},
        {"dedup into a GeoPackage", "a.gpkg", EPackFormat::GeoPackage, false, true, nullptr,
         "--dedup is for MBTiles and PMTiles files"},
        {"dedup with append", "a.mbtiles", EPackFormat::Mbtiles, true, true, nullptr,
         "--dedup chooses the layout of a new file"},
        {"notes named .gpkg", "a.gpkg", EPackFormat::GeoPackage, false, false, "my notes\n",
         "exists and is not a GeoPackage file; it was left as it is"},
        {"a file that begins as SQLite does", "a.gpkg", EPackFormat::GeoPackage, false, false,
         "SQLite format 3\0 and more", "exists and is not a GeoPackage file"},
        {"notes named .pmtiles", "a.pmtiles", EPackFormat::Pmtiles, false, false, "my notes\n",
         "exists and is not a PMTiles file; it was left as it is"},
        {"notes as a dedup MBTiles", "a.mbtiles", EPackFormat::Mbtiles, false, true, "my notes\n",
         "exists and is not an MBTiles file; it was left as it is"},
    };
    for (const Case& c : cases) {
        const fs::path out = m_dir / "out";
        fs::remove_all(out);
        fs::create_directory(out);
        if (c.existing) {
            WriteFile(out / c.file, c.existing);
        }
        const std::vector<std::string> before = EntriesOf(out);
        const CResult<CPackResult> result = [&] {
            CFormatPackJob job;
            job.folders = {m_save};
            job.target = out / c.file;
            job.eFormat = c.eFormat;
            job.bAppend = c.bAppend;
            job.bDedup = c.bDedup;
            return PackTiles(job);
        }();
        EXPECT_NE(result.Reason().find(c.message), std::string::npos)
            << c.name << ": " << result.Reason();
        EXPECT_EQ(EntriesOf(out), before) << c.name;
        if (c.existing) {
            EXPECT_EQ(ReadFile(out / c.file), c.existing) << c.name;
        }
    }
}

// A second pack replaces the file whole, and no staging or partial file stays beside it.
TEST_F(PackFormats, ARepackReplacesTheFileAndLeavesNothingBeside) {
    for (const EPackFormat eFormat : {EPackFormat::GeoPackage, EPackFormat::Pmtiles}) {
        const fs::path out = m_dir / "out";
        fs::remove_all(out);
        fs::create_directory(out);
        const fs::path file = out / "city.pack";
        ASSERT_EQ(Pack(file, eFormat).Reason(), "");
        const fs::path sea = m_dir / "sea";
        fs::remove_all(sea);
        WriteBlock(sea, 1, 1, [](int, int) { return FakePng("sea"); });
        ASSERT_EQ(Pack(file, eFormat, false, sea).Reason(), "");
        EXPECT_EQ(EntriesOf(out), std::vector<std::string>{"city.pack"});
        if (eFormat == EPackFormat::GeoPackage) {
            EXPECT_EQ(One(file, "SELECT count(*) FROM tiles"), "1");
        } else {
            EXPECT_EQ(DecodePmtilesHeader(ReadFile(file))->nAddressedTiles, 1u);
        }
    }
}

// What a killed pack of the target left (its staging file, the writer's files) goes with the next
// pack; files of a pack still running stay.
TEST_F(PackFormats, LeftoversOfAKilledPackGoWithTheNextPack) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = "city.pmtiles." + std::to_string(child);
    const std::string live = "city.pmtiles." + std::to_string(::getppid());
    const std::string alive = live + ".staging";
    // The staging file is packed as an MBTiles target of its own, with a partial file and a
    // journal beside it; a name that only looks alike is someone else's.
    const std::string stagingPartial =
        live + ".staging." + std::to_string(::getppid()) + ".partial";
    const std::string other = dead + ".stagingarea";
    for (const std::string& name :
         {dead + ".staging", dead + ".partial", dead + ".partial.tiles",
          dead + ".staging." + std::to_string(child) + ".partial", dead + ".staging-journal",
          dead + ".staging." + std::to_string(child) + ".partial-journal", alive, stagingPartial,
          other}) {
        WriteFile(m_dir / "out" / name, "left by a pack");
    }
    ASSERT_EQ(Pack(m_dir / "out" / "city.pmtiles", EPackFormat::Pmtiles).Reason(), "");
    std::vector<std::string> kept = {"city.pmtiles", alive, stagingPartial, other};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(EntriesOf(m_dir / "out"), kept);
}

// A stop while the staged tiles are written out leaves no target and nothing beside it.
TEST_F(PackFormats, AStopWhileWritingLeavesNoFile) {
    for (const EPackFormat eFormat : {EPackFormat::GeoPackage, EPackFormat::Pmtiles}) {
        const fs::path file = m_dir / "out" / "city.pack";
        CFormatPackJob job;
        job.folders = {m_save};
        job.target = file;
        job.eFormat = eFormat;
        int nAsked = 0;
        const int nStaging = static_cast<int>(m_tiles.size()) + 1;
        job.stopRequested = [&] { return ++nAsked > nStaging + 5; };  // during the writing
        const CResult<CPackResult> result = PackTiles(job);
        EXPECT_EQ(result.Reason(), "Stopped: " + file.string() + " was not written");
        EXPECT_EQ(EntriesOf(m_dir / "out"), std::vector<std::string>{});
    }
}

}  // namespace
