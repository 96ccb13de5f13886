// The stores serve reads from, on files made here: a PMTiles file whose directories and
// metadata are gzip-compressed as other makers write them (and the same file uncompressed), one
// cut short before or while it is read, and a save folder with a link and a FIFO at tile paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/folder/SaveFolderLayout.h"
#include "engine/geometry/TileNumbering.h"
#include "export/PmtilesFormat.h"
#include "export/TileStore.h"
#include "tests/common/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using test_files::WriteFile;

std::string Gzipped(const std::string& plain) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                           Z_DEFAULT_STRATEGY),
              Z_OK);
    std::string out(deflateBound(&stream, plain.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string TileBytes(int n) {
    return "\x89PNG\r\n\x1a\n tile " + std::to_string(n);
}

// Tiles 0..3 of zoom 1 behind a leaf directory that the root points at, metadata naming it.
std::string PmtilesFile(bool bGzip) {
    const auto packed = [bGzip](const std::string& bytes) {
        return bGzip ? Gzipped(bytes) : bytes;
    };
    std::string data;
    std::vector<CPmtilesEntry> leaf;
    for (int x = 0; x < 2; ++x) {
        for (int y = 0; y < 2; ++y) {
            const std::string tile = TileBytes(x * 2 + y);
            leaf.push_back(
                {PmtilesTileId(1, x, y), data.size(), static_cast<uint32_t>(tile.size()), 1});
            data += tile;
        }
    }
    std::sort(leaf.begin(), leaf.end(),
              [](const CPmtilesEntry& a, const CPmtilesEntry& b) { return a.nTileId < b.nTileId; });
    const std::string leaves = packed(EncodePmtilesDirectory(leaf));
    const std::string root = packed(EncodePmtilesDirectory(
        {{leaf.front().nTileId, 0, static_cast<uint32_t>(leaves.size()), 0}}));
    const std::string metadata =
        packed(R"({"name":"Harbour","attribution":"Survey office","description":"Piers"})");
    CPmtilesHeader h;
    h.nRootOffset = kPmtilesHeaderBytes;
    h.nRootLength = root.size();
    h.nMetadataOffset = h.nRootOffset + root.size();
    h.nMetadataLength = metadata.size();
    h.nLeavesOffset = h.nMetadataOffset + metadata.size();
    h.nLeavesLength = leaves.size();
    h.nDataOffset = h.nLeavesOffset + leaves.size();
    h.nDataLength = data.size();
    h.nAddressedTiles = h.nEntries = h.nContents = 4;
    h.eTileType = EPmtilesTileType::Png;
    h.nMinZoom = h.nMaxZoom = 1;
    h.nMinLonE7 = -1800000000;
    h.nMaxLonE7 = 1800000000;
    h.nMinLatE7 = -850000000;
    h.nMaxLatE7 = 850000000;
    std::string header = EncodePmtilesHeader(h);
    header[97] = bGzip ? 2 : 1;  // the directories' and metadata's compression
    return header + root + metadata + leaves + data;
}

TEST(TileStore, PmtilesWithGzipOrPlainDirectoriesGiveEveryTileAndTheirWords) {
    test_files::CTempFolder dir;
    for (const bool bGzip : {true, false}) {
        const fs::path file = dir.Path() / (bGzip ? "gzip.pmtiles" : "plain.pmtiles");
        WriteFile(file, PmtilesFile(bGzip));
        CResult<std::unique_ptr<ITileStore>> opened = OpenTileStore(file);
        ASSERT_TRUE(opened) << opened.Reason();
        ITileStore& store = *opened.Value();
        for (int x = 0; x < 2; ++x) {
            for (int y = 0; y < 2; ++y) {
                std::string bytes;
                EXPECT_EQ(store.Tile(1, x, y, bytes), ETileRead::Found) << bGzip;
                EXPECT_EQ(bytes, TileBytes(x * 2 + y)) << bGzip;
            }
        }
        std::string none;
        EXPECT_EQ(store.Tile(2, 0, 0, none), ETileRead::Missing);
        EXPECT_EQ(store.Info().strName, "Harbour");
        EXPECT_EQ(store.Info().strAttribution, "Survey office");
        EXPECT_EQ(store.Info().strDescription, "Piers");
        EXPECT_EQ(store.Info().nMaxZoom, 1);
        EXPECT_DOUBLE_EQ(store.Info().dSouth, -85.0);
    }
}

// Cut short before it is opened: refused in words; cut short while open: unreadable, not
// missing, so that the server can tell the two apart.
TEST(TileStore, PmtilesCutShortIsRefusedOrUnreadable) {
    test_files::CTempFolder dir;
    const fs::path file = dir.Path() / "cut.pmtiles";
    const std::string whole = PmtilesFile(true);
    WriteFile(file, whole.substr(0, whole.size() - 5));
    const CResult<std::unique_ptr<ITileStore>> cut = OpenTileStore(file);
    ASSERT_FALSE(cut);
    EXPECT_NE(cut.Reason().find("is shorter than its PMTiles header says"), std::string::npos)
        << cut.Reason();

    WriteFile(file, whole);
    CResult<std::unique_ptr<ITileStore>> opened = OpenTileStore(file);
    ASSERT_TRUE(opened);
    fs::resize_file(file, whole.size() - 5);
    size_t nUnreadable = 0;
    for (int x = 0; x < 2; ++x) {
        for (int y = 0; y < 2; ++y) {
            std::string bytes;
            nUnreadable += opened.Value()->Tile(1, x, y, bytes) == ETileRead::Unreadable;
        }
    }
    EXPECT_EQ(nUnreadable, 1u) << "the last tile lost its end";
}

// A save folder's tiles are regular files inside it: a link or a FIFO at a tile's path is
// missing, the folder's removal makes the store unreadable.
TEST(TileStore, FolderReadsOnlyRegularFilesInsideIt) {
    test_files::CTempFolder dir;
    const fs::path save = dir.Path() / "maps";
    const auto file = [&save](int64_t x, int64_t y) {
        const fs::path path = TileFile(
            save, CTileIndex{static_cast<int32_t>(x), static_cast<int32_t>(y), LevelOfZoom(3)});
        fs::create_directories(path.parent_path());
        return path;
    };
    WriteFile(file(1, 1), TileBytes(1));
    WriteFile(dir.Path() / "outside.png", TileBytes(9));
    fs::create_symlink(dir.Path() / "outside.png", file(1, 2));
    ASSERT_EQ(mkfifo(file(1, 3).c_str(), 0600), 0);
    CResult<std::unique_ptr<ITileStore>> opened = OpenTileStore(save);
    ASSERT_TRUE(opened) << opened.Reason();
    ITileStore& store = *opened.Value();
    EXPECT_EQ(store.Info().nMinZoom, 3);
    const struct {
        int64_t y;
        ETileRead eRead;
    } cases[] = {{1, ETileRead::Found},
                 {2, ETileRead::Missing},
                 {3, ETileRead::Missing},
                 {4, ETileRead::Missing}};
    for (const auto& c : cases) {
        std::string bytes;
        EXPECT_EQ(store.Tile(3, 1, c.y, bytes), c.eRead) << c.y;
    }
    fs::remove_all(save);
    std::string bytes;
    EXPECT_EQ(store.Tile(3, 1, 1, bytes), ETileRead::Unreadable);
}

}  // namespace
