// PMTiles files as the writer makes them, with gzip-compressed directories (the default) or with
// directories stored as they are (as files were written before), read back by our reader and,
// when it is installed, by the npm registry's pmtiles package under node.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <tuple>

#include "export/Gzip.h"
#include "export/PmtilesFormat.h"
#include "export/PmtilesReader.h"
#include "export/PmtilesWriter.h"
#include "tests/common/ShellCommand.h"
#include "tests/common/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using test_files::ReadFile;
using test_files::RunCommand;
using test_files::WriteFile;

using CTiles = std::map<std::tuple<int32_t, int64_t, int64_t>, std::string>;  // by z, x, y

const fs::path kNpmReadersDir = ORVELLE_NODE_READERS_DIR;

std::string PngLike(const std::string& text) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + text;
}

// Tiles scattered over zoom 15 with lengths of their own: their ids jump and their lengths
// differ, so that even gzip cannot fit their entries in the root.
CTiles ScatteredTiles(size_t nCount) {
    std::mt19937 random(38);
    std::uniform_int_distribution<int64_t> place(0, (int64_t{1} << 15) - 1);
    std::uniform_int_distribution<size_t> length(0, 60);
    CTiles tiles;
    while (tiles.size() < nCount) {
        const int64_t x = place(random);
        const int64_t y = place(random);
        tiles[{15, x, y}] =
            PngLike(std::to_string(x) + "," + std::to_string(y) + std::string(length(random), 'x'));
    }
    return tiles;
}

// A block of neighbouring tiles at zoom 12, each image its own: entries that follow each other,
// as a download makes them.
CTiles BlockOfTiles(int nColumns, int nRows) {
    CTiles tiles;
    for (int x = 3000; x < 3000 + nColumns; ++x) {
        for (int y = 1500; y < 1500 + nRows; ++y) {
            tiles[{12, x, y}] = PngLike("block " + std::to_string(x) + "," + std::to_string(y));
        }
    }
    return tiles;
}

class PmtilesFiles : public test_files::CTempWorkingDirTest {
protected:
    // Writes the tiles with the writer; the header of the file made.
    CPmtilesHeader Write(const fs::path& file, const CTiles& tiles,
                         EPmtilesCompression eInternal) const {
        const std::unique_ptr<ITileWriter> pWriter = MakePmtilesWriter(eInternal);
        EXPECT_EQ(pWriter->Create(file).Reason(), "");
        for (const auto& [zxy, bytes] : tiles) {
            const auto& [z, x, y] = zxy;
            EXPECT_EQ(pWriter->Add({z, x, y}, bytes).Reason(), "");
        }
        CTilesetInfo info;
        info.strName = "scattered";
        info.strFormat = "png";
        info.bounds = {40, 116, 39, 117};
        info.nMinZoom = std::get<0>(tiles.begin()->first);
        info.nMaxZoom = std::get<0>(tiles.rbegin()->first);
        EXPECT_EQ(pWriter->Finish(info).Reason(), "");
        const std::optional<CPmtilesHeader> header = DecodePmtilesHeader(ReadFile(file));
        EXPECT_TRUE(header) << file;
        return header.value_or(CPmtilesHeader());
    }
};

const struct {
    const char* name;
    EPmtilesCompression eInternal;
} kCompressions[] = {
    {"gzip-compressed directories", EPmtilesCompression::Gzip},
    {"directories as they are, as files were written before", EPmtilesCompression::None},
};

// Leaves below the root in both forms; every tile back byte for byte through them, a tile
// between them absent, and the metadata readable in the header's compression.
TEST_F(PmtilesFiles, OurReaderGetsEveryTileThroughLeavesOfEitherForm) {
    const CTiles tiles = ScatteredTiles(20000);
    for (const auto& c : kCompressions) {
        const fs::path file = m_dir / "scattered.pmtiles";
        const CPmtilesHeader h = Write(file, tiles, c.eInternal);
        EXPECT_EQ(h.eInternalCompression, c.eInternal) << c.name;
        EXPECT_GT(h.nLeavesLength, 0u) << c.name << ": no leaves to read through";
        EXPECT_LE(h.nRootOffset + h.nRootLength, kPmtilesRootLimit) << c.name;

        const CResult<std::unique_ptr<ITileStore>> store = OpenPmtilesStore(file);
        ASSERT_TRUE(store) << c.name << ": " << store.Reason();
        size_t nExact = 0;
        for (const auto& [zxy, bytes] : tiles) {
            const auto& [z, x, y] = zxy;
            std::string read;
            nExact += (*store)->Tile(z, x, y, read) == ETileRead::Found && read == bytes;
        }
        EXPECT_EQ(nExact, tiles.size()) << c.name;
        const auto& [z, x, y] = tiles.begin()->first;
        for (int64_t nNext = x + 1; nNext < x + 50; ++nNext) {
            if (tiles.count({z, nNext, y}) == 0) {
                std::string none;
                EXPECT_EQ((*store)->Tile(z, nNext, y, none), ETileRead::Missing) << c.name;
                break;
            }
        }
        const std::string all = ReadFile(file);
        const std::optional<std::string> metadata = DecompressPmtilesPart(
            std::string_view(all).substr(h.nMetadataOffset, h.nMetadataLength), c.eInternal);
        ASSERT_TRUE(metadata) << c.name;
        EXPECT_NE(metadata->find(R"("name":"scattered")"), std::string::npos) << *metadata;
    }
}

// 6,000 entries that follow each other take about 24 KB as they are, past the root's room; gzip
// shrinks them far enough that the root holds every one and a client needs no leaf.
TEST_F(PmtilesFiles, GzipKeepsTheEntriesOfAFewThousandTilesInTheRoot) {
    const CTiles tiles = BlockOfTiles(80, 75);
    const CPmtilesHeader plain = Write(m_dir / "plain.pmtiles", tiles, EPmtilesCompression::None);
    EXPECT_GT(plain.nLeavesLength, 0u);
    const CPmtilesHeader packed = Write(m_dir / "gzip.pmtiles", tiles, EPmtilesCompression::Gzip);
    EXPECT_EQ(packed.nLeavesLength, 0u);
    EXPECT_LE(packed.nRootOffset + packed.nRootLength, kPmtilesRootLimit);
    EXPECT_EQ(packed.nEntries, tiles.size());
}

// The npm reader, which most web maps use, follows our gzip-compressed leaves to the same bytes.
TEST_F(PmtilesFiles, TheNpmReaderReadsGzipCompressedLeaves) {
    int status = 0;
    RunCommand("command -v node >/dev/null 2>&1", &status);
    if (status != 0 || !fs::exists(kNpmReadersDir / "node_modules" / "pmtiles")) {
        GTEST_SKIP() << "node or the pmtiles package is missing (npm ci --prefix " << kNpmReadersDir
                     << ")";
    }
    const CTiles tiles = ScatteredTiles(20000);
    const fs::path file = m_dir / "scattered.pmtiles";
    ASSERT_GT(Write(file, tiles, EPmtilesCompression::Gzip).nLeavesLength, 0u);
    // One tile in fifty, from every leaf.
    std::string list;
    std::vector<std::pair<std::string, std::string>> asked;  // file name, bytes
    size_t i = 0;
    for (const auto& [zxy, bytes] : tiles) {
        if (i++ % 50 == 0) {
            const auto& [z, x, y] = zxy;
            list += std::to_string(z) + " " + std::to_string(x) + " " + std::to_string(y) + "\n";
            asked.emplace_back(
                std::to_string(z) + "-" + std::to_string(x) + "-" + std::to_string(y), bytes);
        }
    }
    WriteFile(m_dir / "list", list);
    fs::create_directory(m_dir / "read");
    const std::string json = RunCommand(
        "node '" + (kNpmReadersDir / "read-pmtiles.mjs").string() + "' '" + file.string() + "' '" +
            (m_dir / "read").string() + "' < '" + (m_dir / "list").string() + "'",
        &status);
    ASSERT_EQ(status, 0) << json;
    EXPECT_NE(json.find(R"("internalCompression":2)"), std::string::npos) << json;
    size_t nExact = 0;
    for (const auto& [name, bytes] : asked) {
        nExact += fs::exists(m_dir / "read" / name) && ReadFile(m_dir / "read" / name) == bytes;
    }
    EXPECT_EQ(nExact, asked.size());
}

// A damaged gzip member, a hostile one and a header naming a compression we do not read are
// refused with a message, never read as garbage.
TEST(PmtilesCompression, DamagedOrUnreadableDirectoriesAreRefused) {
    const std::string entries = EncodePmtilesDirectory({{5, 0, 100, 1}, {6, 100, 50, 3}});
    const std::string packed = GzipBytes(entries);
    EXPECT_EQ(GunzipBytes(packed, 1000), entries);
    EXPECT_FALSE(GunzipBytes(packed.substr(0, packed.size() - 3), 1000)) << "cut short";
    EXPECT_FALSE(GunzipBytes(packed + "x", 1000)) << "bytes after the member";
    EXPECT_FALSE(GunzipBytes(entries, 1000)) << "not gzip at all";
    const std::string zeros(size_t{1} << 20, '\0');
    EXPECT_FALSE(GunzipBytes(GzipBytes(zeros), zeros.size() - 1)) << "inflates past the limit";
    EXPECT_EQ(GunzipBytes(GzipBytes(zeros), zeros.size()), zeros);

    const struct {
        EPmtilesCompression eInternal;
        EPmtilesCompression eTiles;
        bool bRead;
    } headers[] = {
        {EPmtilesCompression::None, EPmtilesCompression::None, true},
        {EPmtilesCompression::Gzip, EPmtilesCompression::None, true},
        {EPmtilesCompression::Gzip, EPmtilesCompression::Unknown, true},
        {EPmtilesCompression::Brotli, EPmtilesCompression::None, false},
        {EPmtilesCompression::Zstd, EPmtilesCompression::None, false},
        {EPmtilesCompression::Unknown, EPmtilesCompression::None, false},
        {EPmtilesCompression::Gzip, EPmtilesCompression::Gzip, false},
    };
    for (const auto& c : headers) {
        CPmtilesHeader h;
        h.eInternalCompression = c.eInternal;
        h.eTileCompression = c.eTiles;
        const std::optional<CPmtilesHeader> back = DecodePmtilesHeader(EncodePmtilesHeader(h));
        EXPECT_EQ(back.has_value(), c.bRead)
            << static_cast<int>(c.eInternal) << "/" << static_cast<int>(c.eTiles);
        if (back) {
            EXPECT_EQ(back->eInternalCompression, c.eInternal);
        }
    }
}

// A leaf whose length in the root is far past anything real is not read: the tile is absent.
TEST_F(PmtilesFiles, ALeafOfADamagedLengthIsNotRead) {
    for (const auto& c : kCompressions) {
        CPmtilesHeader h;
        h.eInternalCompression = c.eInternal;
        const std::string root =
            CompressPmtilesPart(EncodePmtilesDirectory({{0, 0, 0xfffffff0u, 0}}), c.eInternal);
        h.nRootOffset = kPmtilesHeaderBytes;
        h.nRootLength = root.size();
        h.nLeavesOffset = h.nRootOffset + h.nRootLength;
        h.nDataOffset = h.nLeavesOffset;
        const fs::path file = m_dir / "long-leaf.pmtiles";
        WriteFile(file, EncodePmtilesHeader(h) + root);
        const CResult<std::unique_ptr<ITileStore>> store = OpenPmtilesStore(file);
        ASSERT_TRUE(store) << c.name << ": " << store.Reason();
        std::string none;
        EXPECT_EQ((*store)->Tile(0, 0, 0, none), ETileRead::Unreadable) << c.name;
    }
}

TEST_F(PmtilesFiles, AFileWithADamagedRootIsRefusedByName) {
    const fs::path file = m_dir / "damaged.pmtiles";
    const CPmtilesHeader h = Write(file, BlockOfTiles(3, 3), EPmtilesCompression::Gzip);
    std::string bytes = ReadFile(file);
    bytes[h.nRootOffset + h.nRootLength / 2] ^= 0x5a;
    WriteFile(file, bytes);
    const CResult<std::unique_ptr<ITileStore>> store = OpenPmtilesStore(file);
    EXPECT_EQ(store.Reason(), "The file " + file.string() +
                                  " is not a PMTiles file of version 3 with uncompressed or "
                                  "gzip-compressed directories");
}

}  // namespace
