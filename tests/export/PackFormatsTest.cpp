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
#include "export/SavedTiles.h"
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

// Web-mercator x and y run from minus to plus this many metres: the sphere's radius of 6378137 m
// times pi, about 20037508.34 m from the centre to each edge of the world.
constexpr double kHalfWorldMetres = 6378137.0 * std::numbers::pi;

// Single quotes make the shell take the path as one word, spaces and all.
std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// `command -v` exits 0 only when the shell finds the name as a builtin or on PATH; its output is
// thrown away, so only the exit status decides.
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
    // When opening or preparing fails, a non-fatal failure is recorded and pStatement stays null,
    // so the loop below never runs and the result is no rows.
    if (sqlite3_open_v2(file.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(pDb, sql.c_str(), -1, &pStatement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(pDb);
    }
    while (pStatement && sqlite3_step(pStatement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(pStatement); ++i) {
            // sqlite3_column_blob turns an integer into its decimal text, so counts and ids
            // compare as strings such as "38". It is called before sqlite3_column_bytes so that
            // the byte count fits that conversion.
            const char* p = static_cast<const char*>(sqlite3_column_blob(pStatement, i));
            // A NULL column gives a null pointer and zero bytes, which becomes an empty string.
            // The explicit length keeps any zero bytes inside tile data.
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
    // Any other shape gives a sentinel that no expected value equals, so a wrong row count fails
    // the comparison with a readable value instead of indexing out of range.
    return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0] : "<not one value>";
}

int ZoomOf(const CTileIndex& t) {
    // Levels count down from 17 at zoom 0: level 5 is zoom 12, and the world tile at level 17 is
    // zoom 0.
    return 17 - t.m_nLevel;
}

// Bytes that pass for a PNG by their signature; the pack stores them as they are.
std::string FakePng(const std::string& text) {
    // The length is passed explicitly so the eight signature bytes are taken as written. Each
    // distinct text gives distinct bytes, which is all the tests that compare bytes need; they are
    // not a decodable image.
    return std::string("\x89PNG\r\n\x1a\n", 8) + text;
}

std::string FakeWebp(const std::string& text) {
    // The RIFF size field is four 0x10 bytes and is not the true length. Only the RIFF, WEBP and
    // VP8 tags matter here, for the test that expects the pack to see these bytes as WebP.
    return "RIFF" + std::string(4, '\x10') + "WEBPVP8 " + text;
}

// The list of runs a download of the city leaves for its viewer page: the corners asked for.
void WriteCityRun(const fs::path& save) {
    // One run: north 40.1, west 116.2, south 39.8, east 116.6, levels 5 to 7, which are zooms 12
    // to 10.
    fs::create_directories(save / "viewer");
    WriteFile(save / "viewer" / "runs.tsv",
              "north\twest\tsouth\teast\tfinest_level\tcoarsest_level\n"
              "40.1\t116.2\t39.8\t116.6\t5\t7\n");
}

// GDAL's GeoPackage validator, which python3-gdal (beside gdal-bin) installs.
const fs::path kGeoPackageValidator =
    "/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_gpkg.py";

// A save folder of tiles at level 5 (zoom 12), columns 3000.. and rows 1500.., whose bytes are
// given by bytesOf(column, row).
template <class F>
std::vector<CTileIndex> WriteBlock(const fs::path& save, int nColumns, int nRows, F bytesOf) {
    // Tiles are returned column by column, each column's rows in turn. For example, 80 columns by
    // 75 rows gives 6,000 tiles, from 3000/1500 to 3079/1574.
    std::vector<CTileIndex> tiles;
    for (int x = 3000; x < 3000 + nColumns; ++x) {
        for (int y = 1500; y < 1500 + nRows; ++y) {
            const CTileIndex t{x, y, 5};
            // The tile's parent folders must exist before WriteFile can create the file.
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
    // The names of the files the reader left in the scratch folder, which have the same form as
    // KeyOf.
    std::map<std::string, std::string> tiles;  // by "z-x-y"
    std::string json;
};

// The folder comes from a build-time definition; its node_modules must hold the pmtiles package.
const fs::path kNodeReaders = ORVELLE_NODE_READERS_DIR;

bool HasPmtilesReader() {
    return HasCommand("node") && fs::exists(kNodeReaders / "node_modules" / "pmtiles");
}

CPmtilesRead ReadPmtiles(const fs::path& file, const std::vector<CTileIndex>& tiles,
                         const fs::path& scratch) {
    // The reader gets one "zoom x y" line per tile on standard input. It writes each tile it finds
    // as a file in scratch/tiles and prints the JSON on standard output.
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
    // A failed run is only an expectation failure, so whatever tiles were written are still
    // collected below.
    EXPECT_EQ(status, 0) << read.json;
    for (const auto& entry : fs::directory_iterator(scratch / "tiles")) {
        // A tile that was asked for but is absent leaves no file, so it has no key in the map.
        read.tiles[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return read;
}

std::string KeyOf(const CTileIndex& t) {
    // For example, level 5, column 3000, row 1500 gives "12-3000-1500".
    return std::to_string(ZoomOf(t)) + "-" + std::to_string(t.m_nX) + "-" + std::to_string(t.m_nY);
}

// One real download of the city (38 tiles at zooms 10 to 12), shared by the suite.
class PackFormats : public test_files::CTempWorkingDirTest {
protected:
    // The download happens once for the whole suite. Each test works on its own copy, so files a
    // test adds to the save folder never reach another test.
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
        // A failed download fails each test here instead of letting it pack an empty folder.
        ASSERT_TRUE(s_bDownloaded);
        // The copy is named "city", the name the default-text test expects the packs to take when
        // no name is given.
        fs::copy(s_pWork->Path() / "city", m_save, fs::copy_options::recursive);
        fs::create_directory(m_dir / "out");
    }

    CResult<CPackResult> Pack(const fs::path& file, EPackFormat eFormat, bool bDedup = false,
                              const fs::path& save = {}) const {
        CFormatPackJob job;
        // An empty save path means the copied city folder.
        job.folders = {save.empty() ? m_save : save};
        job.target = file;
        job.eFormat = eFormat;
        job.bDedup = bDedup;
        return PackTiles(job);
    }

    static test_files::CTempWorkingDir* s_pWork;
    static bool s_bDownloaded;
    // m_dir belongs to the base class, which is built before this member, so the path is ready
    // when it is used.
    const fs::path m_save = m_dir / "city";
    // The tiles the city area covers, the same list the download wrote; tests compare packed bytes
    // against these tiles' files.
    const std::vector<CTileIndex> m_tiles = TilesOfArea(kCityTopLeft, kCityBottomRight);
};

test_files::CTempWorkingDir* PackFormats::s_pWork = nullptr;
bool PackFormats::s_bDownloaded = false;

TEST_F(PackFormats, GeoPackageHoldsTheRequiredTablesAndEveryTileFromTheNorth) {
    const fs::path file = m_dir / "out" / "city.gpkg";
    ASSERT_EQ(Pack(file, EPackFormat::GeoPackage).Reason(), "");

    // Bytes 68 to 71 of an SQLite file hold its application id; GeoPackage's id reads as the ASCII
    // letters "GPKG".
    EXPECT_EQ(ReadFile(file).substr(68, 4), "GPKG");  // the application id, big-endian
    EXPECT_EQ(One(file, "PRAGMA user_version"), "10300");
    // The GeoPackage standard requires the -1 and 0 entries for undefined systems; 3857 is web
    // mercator and 4326 is WGS 84 in degrees.
    EXPECT_EQ(Rows(file, "SELECT srs_id FROM gpkg_spatial_ref_sys ORDER BY srs_id"),
              (std::vector<std::vector<std::string>>{{"-1"}, {"0"}, {"3857"}, {"4326"}}));
    EXPECT_EQ(Rows(file, "SELECT table_name, data_type, srs_id FROM gpkg_contents"),
              (std::vector<std::vector<std::string>>{{"tiles", "tiles", "3857"}}));
    // Each matrix covers the whole world rather than just the city: 2^zoom tiles a side, for
    // example 1024 at zoom 10 and 4096 at zoom 12.
    EXPECT_EQ(Rows(file,
                   "SELECT zoom_level, matrix_width, matrix_height, tile_width FROM "
                   "gpkg_tile_matrix ORDER BY zoom_level"),
              (std::vector<std::vector<std::string>>{{"10", "1024", "1024", "256"},
                                                     {"11", "2048", "2048", "256"},
                                                     {"12", "4096", "4096", "256"}}));
    EXPECT_EQ(One(file, "SELECT count(*) FROM tiles"), std::to_string(m_tiles.size()));
    for (const CTileIndex& t : m_tiles) {
        // GeoPackage counts tile rows from the top, so the tile's own y is used as it is. MBTiles,
        // checked further down, flips it.
        EXPECT_EQ(One(file, "SELECT tile_data FROM tiles WHERE zoom_level = " +
                                std::to_string(ZoomOf(t)) +
                                " AND tile_column = " + std::to_string(t.m_nX) +
                                " AND tile_row = " + std::to_string(t.m_nY)),
                  ReadFile(TileFile(m_save, t)))
            << KeyOf(t);
    }
}

// GDAL opens each zoom with its pixel size, and a tile's window of the raster has the tile's
// pixels exactly: rows counted the wrong way, a misplaced matrix, or a box or bounds off the tile
// grid (which GDAL resamples to) would show other pixels. The folder carries the list of runs, so
// that the MBTiles bounds start from the corners asked for, which lie inside tiles.
TEST_F(PackFormats, GdalReadsTheGeoPackageAndTheMbtilesPixelForPixel) {
    // Both tools are needed: gdal_translate cuts the window and convert turns both sides into raw
    // RGB.
    if (!HasCommand("gdalinfo") || !HasCommand("convert")) {
        GTEST_SKIP() << "gdal-bin or imagemagick is not installed (bash scripts/deps.sh)";
    }
    // The list of runs makes the MBTiles bounds start from the corners that were asked for, as the
    // comment above explains.
    WriteCityRun(m_save);
    const struct {
        const char* file;
        EPackFormat eFormat;
        const char* driver;
    } formats[] = {{"city.gpkg", EPackFormat::GeoPackage, "Driver: GPKG/GeoPackage"},
                   {"city.mbtiles", EPackFormat::Mbtiles, "Driver: MBTiles/MBTiles"}};
    for (const auto& f : formats) {
        const fs::path file = m_dir / "out" / f.file;
        ASSERT_EQ(Pack(file, f.eFormat).Reason(), "");
        for (const int nZoom : {10, 11, 12}) {
            // ZOOM_LEVEL makes GDAL open that zoom's tiles as the raster, with that zoom's pixel
            // size.
            const std::string open = " -oo ZOOM_LEVEL=" + std::to_string(nZoom) + " ";
            const std::string info = RunCommand("gdalinfo" + open + Quoted(file));
            ASSERT_NE(info.find(f.driver), std::string::npos) << info;
            double dOriginX = 0;
            double dOriginY = 0;
            double dPixel = 0;
            ASSERT_EQ(std::sscanf(info.c_str() + info.find("Origin = "), "Origin = (%lf,%lf)",
                                  &dOriginX, &dOriginY),
                      2);
            ASSERT_EQ(std::sscanf(info.c_str() + info.find("Pixel Size = "), "Pixel Size = (%lf",
                                  &dPixel),
                      1);
            // The world's width over 256 pixels times 2^zoom tiles. At zoom 12 that is 40075016.69
            // / 1048576, about 38.2185 metres per pixel.
            EXPECT_NEAR(dPixel, 2 * kHalfWorldMetres / 256 / std::pow(2.0, nZoom), 1e-6)
                << f.file << " " << nZoom;

            // The first tile of this zoom in the list; the city covers zooms 10 to 12, so there is
            // always one.
            const CTileIndex t = *std::find_if(m_tiles.begin(), m_tiles.end(),
                                               [&](const auto& c) { return ZoomOf(c) == nZoom; });
            const double dTileMetres = 256 * dPixel;
            // The tile's west edge is -kHalfWorldMetres + x * tileMetres; its offset from the
            // raster's origin, in pixels, gives its column in the raster. lround absorbs
            // floating-point error so that an edge on the grid gives a whole number.
            const long nColumn =
                std::lround((-kHalfWorldMetres + t.m_nX * dTileMetres - dOriginX) / dPixel);
            // The tile's north edge is kHalfWorldMetres - y * tileMetres. Y grows downward in the
            // raster, so the origin minus that edge gives the row.
            const long nRow =
                std::lround((dOriginY - (kHalfWorldMetres - t.m_nY * dTileMetres)) / dPixel);
            // The part of the tile inside the raster: all of it at the highest zoom, whose
            // tiles' edges are the raster's; a coarser tile may reach beyond them.
            int nWidth = 0;
            int nHeight = 0;
            ASSERT_EQ(std::sscanf(info.c_str() + info.find("Size is "), "Size is %d, %d", &nWidth,
                                  &nHeight),
                      2);
            // The window is clamped to the raster. For example, a tile starting at column -30
            // gives a window from column 0 that is 226 pixels wide.
            const long nLeft = std::max(nColumn, 0L);
            const long nTop = std::max(nRow, 0L);
            const long nRight = std::min(nColumn + 256, static_cast<long>(nWidth));
            const long nBottom = std::min(nRow + 256, static_cast<long>(nHeight));
            ASSERT_TRUE(nLeft < nRight && nTop < nBottom) << f.file << " " << nZoom;
            if (nZoom == 12) {
                EXPECT_EQ(nRight - nLeft, 256);
                EXPECT_EQ(nBottom - nTop, 256);
            }
            const std::string size =
                std::to_string(nRight - nLeft) + " " + std::to_string(nBottom - nTop);
            const fs::path window = m_dir / ("window-" + std::to_string(nZoom) + ".png");
            int status = 0;
            // -srcwin takes the left, the top, the width and the height in raster pixels.
            RunCommand("gdal_translate -q -of PNG" + open + "-srcwin " + std::to_string(nLeft) +
                           " " + std::to_string(nTop) + " " + size + " " + Quoted(file) + " " +
                           Quoted(window),
                       &status);
            ASSERT_EQ(status, 0);
            // Both sides are converted to 8-bit RGB without alpha, so the comparison is of colour
            // bytes only, whatever each PNG's own encoding.
            const std::string seen =
                RunCommand("convert " + Quoted(window) + " -alpha off -depth 8 rgb:-");
            // Three bytes per pixel.
            EXPECT_EQ(seen.size(), static_cast<size_t>((nRight - nLeft) * (nBottom - nTop) * 3));
            // The part of the tile the window covers, offset by where the raster's edge cut into
            // it (30 in the example above); +repage drops the offset so convert writes just that
            // crop.
            const std::string crop =
                std::to_string(nRight - nLeft) + "x" + std::to_string(nBottom - nTop) + "+" +
                std::to_string(nLeft - nColumn) + "+" + std::to_string(nTop - nRow);
            EXPECT_TRUE(seen == RunCommand("convert " + Quoted(TileFile(m_save, t)) + " -crop " +
                                           crop + " +repage -alpha off -depth 8 rgb:-"))
                << f.file << " zoom " << nZoom << ": GDAL's pixels differ from the tile's";
        }
    }
}

TEST_F(PackFormats, PmtilesReaderGetsEveryTileByteExactAndTheHeaderRight) {
    if (!HasPmtilesReader()) {
        GTEST_SKIP() << "node or the pmtiles package is missing (npm ci --prefix " << kNodeReaders
                     << ")";
    }
    const fs::path file = m_dir / "out" / "city.pmtiles";
    ASSERT_EQ(Pack(file, EPackFormat::Pmtiles).Reason(), "");
    // The extra tile lies five columns past the last one, at the same level, outside the
    // downloaded area, so the file must not have it.
    std::vector<CTileIndex> asked = m_tiles;
    const CTileIndex absent{m_tiles.back().m_nX + 5, m_tiles.back().m_nY, m_tiles.back().m_nLevel};
    asked.push_back(absent);
    const CPmtilesRead read = ReadPmtiles(file, asked, m_dir / "read");

    // Equal to the number of downloaded tiles, so the absent tile made no file.
    EXPECT_EQ(read.tiles.size(), m_tiles.size());
    for (const CTileIndex& t : m_tiles) {
        EXPECT_TRUE(read.tiles.count(KeyOf(t)) &&
                    read.tiles.at(KeyOf(t)) == ReadFile(TileFile(m_save, t)))
            << KeyOf(t);
    }
    EXPECT_EQ(read.tiles.count(KeyOf(absent)), 0u);
    // The camelCase names are the pmtiles header's fields and the lowercase minzoom and maxzoom
    // come from the metadata. 38 is the number of tiles in the city download.
    for (const char* field :
         {R"("specVersion":3)", R"("clustered":true)", R"("tileType":2)", R"("minZoom":10)",
          R"("maxZoom":12)", R"("numAddressedTiles":38)", R"("format":"png")", R"("name":"city")",
          R"("minzoom":10)", R"("maxzoom":12)"}) {
        EXPECT_NE(read.json.find(field), std::string::npos) << field << " in " << read.json;
    }
}

// 6,000 tiles, two in three of them one sea tile: stored as they are, their entries would need
// leaves; gzip-compressed, the root holds every one. The sea tile is stored once and its
// neighbours on the curve share runs.
TEST_F(PackFormats, PmtilesStoresRepeatedTilesOnceInRunsAllInAGzipRoot) {
    if (!HasPmtilesReader()) {
        GTEST_SKIP() << "node or the pmtiles package is missing (npm ci --prefix " << kNodeReaders
                     << ")";
    }
    const fs::path save = m_dir / "sea";
    // Starts at 1 for the single sea image; each island adds one because its text holds its own
    // coordinates.
    int nDistinct = 1;
    const auto tiles = WriteBlock(save, 80, 75, [&](int x, int y) {
        // In each column exactly 25 of the 75 rows give a multiple of 3, so there are 80 × 25 =
        // 2,000 islands, nDistinct is 2,001, and 4,000 tiles are sea.
        if ((x * 7 + y) % 3 != 0) {
            return FakePng("sea");
        }
        ++nDistinct;
        return FakePng("island " + std::to_string(x) + "," + std::to_string(y));
    });
    const fs::path file = m_dir / "out" / "sea.pmtiles";
    // No dedup is asked for; the PMTiles file is still expected to store each distinct image once.
    const CResult<CPackResult> result = Pack(file, EPackFormat::Pmtiles, false, save);
    ASSERT_EQ(result.Reason(), "");
    EXPECT_EQ(result->nDistinctImages, nDistinct);
    // Each sea tile after the first saves its 11 bytes (8 signature bytes plus "sea"): 3,999 × 11
    // = 43,989.
    EXPECT_EQ(result->nBytesSaved,
              static_cast<int64_t>((tiles.size() - nDistinct) * FakePng("sea").size()));

    const CPmtilesRead read = ReadPmtiles(file, tiles, m_dir / "read");
    size_t nExact = 0;
    for (const CTileIndex& t : tiles) {
        nExact +=
            read.tiles.count(KeyOf(t)) && read.tiles.at(KeyOf(t)) == ReadFile(TileFile(save, t));
    }
    EXPECT_EQ(nExact, tiles.size());
    // Only the fixed-size header at the start of the file is decoded here.
    const std::string header = ReadFile(file).substr(0, kPmtilesHeaderBytes);
    const std::optional<CPmtilesHeader> h = DecodePmtilesHeader(header);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->nAddressedTiles, tiles.size());
    EXPECT_EQ(h->nContents, static_cast<uint64_t>(nDistinct));
    // Neighbouring sea tiles along the curve share one entry with a run length, so there are fewer
    // entries than tiles.
    EXPECT_LT(h->nEntries, tiles.size()) << "no runs";
    EXPECT_EQ(h->eInternalCompression, EPmtilesCompression::Gzip);
    EXPECT_EQ(h->nLeavesLength, 0u) << "leaves a gzip-compressed root could have held";
    // The root directory must end within the root limit from the file's start.
    EXPECT_LE(h->nRootOffset + h->nRootLength, kPmtilesRootLimit);
    EXPECT_NE(read.json.find(R"("numTileContents":)" + std::to_string(nDistinct)),
              std::string::npos);
}

// What a file says about its tiles, read back in each format's own way; bounds in degrees.
struct CDescribed {
    std::string name;
    std::string description;
    std::string attribution;
    // Given in the order north, west, south, east, as the readers below fill it.
    CGeoRect bounds;
};

// The text of a JSON string member, its escapes undone; empty when absent.
std::string JsonText(const std::string& json, const std::string& key) {
    // Only the form "key":"…" with no spaces is found.
    const std::string start = "\"" + key + "\":\"";
    size_t nAt = json.find(start);
    if (nAt == std::string::npos) {
        return "";
    }
    std::string text;
    for (nAt += start.size(); nAt < json.size() && json[nAt] != '"'; ++nAt) {
        nAt += json[nAt] == '\\' ? 1 : 0;
        text += json[nAt];
    }
    return text;
}

CDescribed ReadMbtilesDescription(const fs::path& file) {
    CDescribed d;
    // Other metadata names are ignored, and a missing row leaves its field empty or zero.
    for (const auto& row : Rows(file, "SELECT name, value FROM metadata")) {
        if (row[0] == "name") {
            d.name = row[1];
        } else if (row[0] == "description") {
            d.description = row[1];
        } else if (row[0] == "attribution") {
            d.attribution = row[1];
        } else if (row[0] == "bounds") {
            // MBTiles bounds are "west,south,east,north" in degrees.
            std::sscanf(row[1].c_str(), "%lf,%lf,%lf,%lf", &d.bounds.dWest, &d.bounds.dSouth,
                        &d.bounds.dEast, &d.bounds.dNorth);
        }
    }
    return d;
}

CDescribed ReadGeoPackageDescription(const fs::path& file) {
    // The identifier column serves as the name. The bounds are in web-mercator metres.
    const auto rows =
        Rows(file, "SELECT identifier, description, min_x, min_y, max_x, max_y FROM gpkg_contents");
    CDescribed d;
    if (rows.size() != 1) {
        ADD_FAILURE() << "not one contents row in " << file;
        return d;
    }
    d.name = rows[0][0];
    d.description = rows[0][1];
    // Web-mercator metres to degrees.
    const auto lon = [](const std::string& x) { return std::stod(x) / kHalfWorldMetres * 180; };
    // The inverse of mercator: y / R is y / kHalfWorldMetres × pi. For example, y = 0 gives
    // 2·atan(1) - pi/2 = 0°.
    const auto lat = [](const std::string& y) {
        return (2 * std::atan(std::exp(std::stod(y) / kHalfWorldMetres * std::numbers::pi)) -
                std::numbers::pi / 2) *
               180 / std::numbers::pi;
    };
    // max_y is the north edge and min_y the south edge.
    d.bounds = {lat(rows[0][5]), lon(rows[0][2]), lat(rows[0][3]), lon(rows[0][4])};
    return d;
}

CDescribed ReadPmtilesDescription(const fs::path& file) {
    const std::string bytes = ReadFile(file);
    const std::optional<CPmtilesHeader> h = DecodePmtilesHeader(bytes);
    CDescribed d;
    if (!h) {
        ADD_FAILURE() << "no PMTiles header in " << file;
        return d;
    }
    // The metadata part is sliced out at its offset and undone with the file's internal
    // compression; if that fails the JSON is empty, so every text comes back empty.
    const std::string json = DecompressPmtilesPart(std::string_view(bytes).substr(
                                                       h->nMetadataOffset, h->nMetadataLength),
                                                   h->eInternalCompression)
                                 .value_or("");
    d.name = JsonText(json, "name");
    d.description = JsonText(json, "description");
    d.attribution = JsonText(json, "attribution");
    // The header keeps degrees times 10^7 as integers, so dividing by 1e7 leaves seven decimals.
    d.bounds = {h->nMaxLatE7 / 1e7, h->nMinLonE7 / 1e7, h->nMinLatE7 / 1e7, h->nMaxLonE7 / 1e7};
    return d;
}

// The texts given to the pack reach every format (GeoPackage has no place for an attribution),
// and without them each keeps its defaults. The bounds are the edges of the finest tiles, not the
// corners asked for and not the whole world that a zoom-0 tile covers.
TEST_F(PackFormats, EveryFormatSaysTheGivenTextsAndTheEdgesOfItsFinestTiles) {
    WriteCityRun(m_save);
    // A zoom-0 tile added to the city, so that the bounds can be shown to ignore it.
    const CTileIndex world{0, 0, 17};
    fs::create_directories(TileFile(m_save, world).parent_path());
    WriteFile(TileFile(m_save, world), FakePng("the world"));
    // The minimum starts high and the maximum at zero, so the first Add sets both.
    CTileExtent finest{1 << 30, 1 << 30, 0, 0};
    for (const CTileIndex& t : m_tiles) {
        if (t.m_nLevel == 5) {
            finest.Add(t.m_nX, t.m_nY);
        }
    }
    // Zoom 12 has 4096 columns; for example, x = 3072 gives 3072/4096 × 360 - 180 = 90°.
    const auto lon = [](int64_t x) { return x / 4096.0 * 360 - 180; };
    const auto lat = [](int64_t y) {
        return std::atan(std::sinh(std::numbers::pi * (1 - 2 * y / 4096.0))) * 180 /
               std::numbers::pi;
    };
    // The east and south edges are those of the tile after the last one, hence the +1. The
    // smallest y is the north edge.
    const CGeoRect expected{lat(finest.nMinY), lon(finest.nMinX), lat(finest.nMaxY + 1),
                            lon(finest.nMaxX + 1)};

    const struct {
        const char* file;
        EPackFormat eFormat;
        CDescribed (*read)(const fs::path&);
        bool bAttribution;  // the format has a place for one
        const char* defaultDescription;
        double dDegrees;  // how near the bounds come: PMTiles keeps 7 decimals
    } formats[] = {
        {"city.mbtiles", EPackFormat::Mbtiles, ReadMbtilesDescription, true, "", 1e-9},
        {"city.gpkg", EPackFormat::GeoPackage, ReadGeoPackageDescription, false, "Tiles of city",
         1e-9},
        {"city.pmtiles", EPackFormat::Pmtiles, ReadPmtilesDescription, true, "", 1e-7},
    };
    const std::string name = "Old town";
    // The ampersand, the quotes, the © and the backslash check that each format keeps these
    // characters through its own encoding.
    const std::string description = "Streets & lanes, \"2026\"";
    const std::string attribution = "\u00a9 Survey office\\north";
    for (const auto& f : formats) {
        // Each format is packed twice to the same file, once with the texts and once without; the
        // second pack replaces the first.
        for (const bool bGiven : {true, false}) {
            const fs::path file = m_dir / "out" / f.file;
            CFormatPackJob job;
            job.folders = {m_save};
            job.target = file;
            job.eFormat = f.eFormat;
            if (bGiven) {
                job.strName = name;
                job.strDescription = description;
                job.strAttribution = attribution;
            }
            ASSERT_EQ(PackTiles(job).Reason(), "") << f.file;
            const CDescribed d = f.read(file);
            const std::string label = std::string(f.file) + (bGiven ? " given texts" : " defaults");
            EXPECT_EQ(d.name, bGiven ? name : "city") << label;
            EXPECT_EQ(d.description, bGiven ? description : f.defaultDescription) << label;
            EXPECT_EQ(d.attribution, bGiven && f.bAttribution ? attribution : "") << label;
            EXPECT_NEAR(d.bounds.dWest, expected.dWest, f.dDegrees) << label;
            EXPECT_NEAR(d.bounds.dEast, expected.dEast, f.dDegrees) << label;
            EXPECT_NEAR(d.bounds.dNorth, expected.dNorth, f.dDegrees) << label;
            EXPECT_NEAR(d.bounds.dSouth, expected.dSouth, f.dDegrees) << label;
        }
    }
    // The last MBTiles pack is the one with defaults. Its minzoom counts the zoom-0 world tile
    // even though the bounds above leave it out.
    EXPECT_EQ(
        One(m_dir / "out" / "city.mbtiles", "SELECT value FROM metadata WHERE name = 'minzoom'"),
        "0");
}

// WebP tiles register GeoPackage's extension for them; PNG tiles need none. GDAL's validator
// passes both.
TEST_F(PackFormats, AWebpGeoPackageRegistersItsExtensionAndBothPassGdalsValidator) {
    const struct {
        const char* name;
        std::string (*bytes)(const std::string&);
        bool bWebp;
    } cases[] = {{"png", FakePng, false}, {"webp", FakeWebp, true}};
    for (const auto& c : cases) {
        const fs::path save = m_dir / c.name;
        WriteBlock(save, 3, 2, [&](int x, int y) {
            return c.bytes("tile " + std::to_string(x) + "," + std::to_string(y));
        });
        const fs::path file = m_dir / "out" / (std::string(c.name) + ".gpkg");
        ASSERT_EQ(Pack(file, EPackFormat::GeoPackage, false, save).Reason(), "");
        // The extension table exists only in the WebP file.
        EXPECT_EQ(One(file, "SELECT count(*) FROM sqlite_master WHERE name = 'gpkg_extensions'"),
                  c.bWebp ? "1" : "0")
            << c.name;
        if (c.bWebp) {
            EXPECT_EQ(Rows(file,
                           "SELECT table_name, column_name, extension_name, scope FROM "
                           "gpkg_extensions"),
                      (std::vector<std::vector<std::string>>{
                          {"tiles", "tile_data", "gpkg_webp", "read-write"}}));
        }
        // The validator runs only when it is installed, but the table checks above run either way.
        if (fs::exists(kGeoPackageValidator)) {
            int status = 0;
            const std::string said = RunCommand(
                "/usr/bin/python3 " + Quoted(kGeoPackageValidator) + " " + Quoted(file) + " 2>&1",
                &status);
            EXPECT_EQ(status, 0) << c.name << ": " << said;
        }
    }
    // The skip comes after the loop so the checks that need no validator have already run; the
    // test is then reported as skipped.
    if (!fs::exists(kGeoPackageValidator)) {
        GTEST_SKIP() << "GDAL's validator is missing (gdal-bin with python3-gdal)";
    }
}

// Tile ids as the format defines them: zooms in turn, each along its Hilbert curve.
TEST(PmtilesFormat, TileIdsFollowTheZoomsAndTheHilbertCurve) {
    struct Case {
        int z;
        int x;
        int y;
        uint64_t id;
    };
    // Each zoom starts after every tile of the lower zooms, at (4^z - 1) / 3: 1 for zoom 1, 5 for
    // zoom 2, 21 for zoom 3. The zoom-1 order (0,0), (0,1), (1,1), (1,0) follows the curve. (3,0)
    // is the last of zoom 2's 16 tiles, 5 + 15 = 20, and zoom 20 starts at (4^20 - 1) / 3 =
    // 366503875925.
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
    // Tile ids 6, 7 and 8 share one entry through its run of 3. The entry with run 0 at 300000
    // points to a leaf, so it covers every id from there on.
    const std::vector<CPmtilesEntry> entries = {
        {5, 0, 100, 1}, {6, 100, 50, 3}, {9, 0, 100, 1}, {300000, 150, 7, 0}};
    EXPECT_EQ(DecodePmtilesDirectory(EncodePmtilesDirectory(entries)), entries);
    EXPECT_FALSE(DecodePmtilesDirectory("\x05\x01"));  // five entries promised, one id given

    EXPECT_EQ(FindPmtilesEntry(entries, 8)->nTileId, 6u);  // inside the run of three
    EXPECT_FALSE(FindPmtilesEntry(entries, 4));
    EXPECT_FALSE(FindPmtilesEntry(entries, 10));                     // past the run of 9
    EXPECT_EQ(FindPmtilesEntry(entries, 400000)->nTileId, 300000u);  // in the leaf

    CPmtilesHeader h;
    // 2^40 needs more than 32 bits, so the field must survive as 64 bits. The negative latitude
    // checks that the sign survives too.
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
    // In the dedup layout "tiles" is a view over the stored images, so readers query it like the
    // usual table.
    EXPECT_EQ(One(file, "SELECT type FROM sqlite_master WHERE name = 'tiles'"), "view");
    EXPECT_EQ(One(file, "PRAGMA application_id"), "1297105496");
    for (const CTileIndex& t : tiles) {
        // MBTiles counts rows from the south: at zoom 12, row y is stored as 4095 - y, so 1500
        // becomes 2595.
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
    // Both tiles, 3000/1500 and 3001/1500, share one stored image.
    WriteBlock(save, 2, 1, [](int, int) { return FakePng("sea"); });
    const fs::path file = m_dir / "out" / "sea.mbtiles";
    ASSERT_EQ(Pack(file, EPackFormat::Mbtiles, true, save).Reason(), "");
    const fs::path later = m_dir / "later";
    // The later folder's single tile is 3000/1500, so the append replaces only that one.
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
        // Each case starts from an empty out folder, so an earlier case's file cannot change the
        // next.
        fs::remove_all(out);
        fs::create_directory(out);
        if (c.existing) {
            WriteFile(out / c.file, c.existing);
        }
        // The listing taken before packing must equal the one after: a refusal creates no file,
        // not even a staging file.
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
            // An existing file keeps its exact bytes.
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
        // The name has no format extension; the format comes from eFormat alone.
        const fs::path file = out / "city.pack";
        ASSERT_EQ(Pack(file, eFormat).Reason(), "");
        const fs::path sea = m_dir / "sea";
        // The sea folder is rebuilt on each pass, so the second pack holds exactly one tile.
        fs::remove_all(sea);
        WriteBlock(sea, 1, 1, [](int, int) { return FakePng("sea"); });
        ASSERT_EQ(Pack(file, eFormat, false, sea).Reason(), "");
        // Only the target stays, with no staging or partial file beside it.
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
    // The child exits at once and is waited for, so its pid names a process that is no longer
    // running.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = "city.pmtiles." + std::to_string(child);
    // The test's parent process is still running, so files carrying its pid belong to a live pack
    // and must stay.
    const std::string live = "city.pmtiles." + std::to_string(::getppid());
    const std::string alive = live + ".staging";
    // The staging file is packed as an MBTiles target of its own, with a partial file and a
    // journal beside it; a name that only looks alike is someone else's.
    const std::string stagingPartial =
        live + ".staging." + std::to_string(::getppid()) + ".partial";
    // Carries a dead pid but does not end in one of the pack's suffixes, so it must stay.
    const std::string other = dead + ".stagingarea";
    for (const std::string& name :
         {dead + ".staging", dead + ".partial", dead + ".partial.tiles",
          dead + ".staging." + std::to_string(child) + ".partial", dead + ".staging-journal",
          dead + ".staging." + std::to_string(child) + ".partial-journal", alive, stagingPartial,
          other}) {
        WriteFile(m_dir / "out" / name, "left by a pack");
    }
    ASSERT_EQ(Pack(m_dir / "out" / "city.pmtiles", EPackFormat::Pmtiles).Reason(), "");
    // Sorted, as the listing is compared in that order.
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
        // About one stop check per tile while staging, plus one more; stopping a few checks later
        // falls while the staged tiles are being written.
        const int nStaging = static_cast<int>(m_tiles.size()) + 1;
        job.stopRequested = [&] { return ++nAsked > nStaging + 5; };  // during the writing
        const CResult<CPackResult> result = PackTiles(job);
        EXPECT_EQ(result.Reason(), "Stopped: " + file.string() + " was not written");
        // Neither the target nor any staging file stays in the out folder.
        EXPECT_EQ(EntriesOf(m_dir / "out"), std::vector<std::string>{});
    }
}

}  // namespace
