/*
 * Checks the tile tree of a save folder both ways: each tile's file path parses back to the same
 * tile, malformed or out-of-range paths parse to nothing, and the fixed names of the runs list,
 * the viewer page and a shard's failed list come out as expected.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "engine/folder/SaveFolderLayout.h"

namespace {

namespace fs = std::filesystem;

// Every tile's file, read back, names that tile again: the walk over saved tiles and the
// download agree on the tree.
TEST(SaveFolderLayout, TileFileReadBackNamesTheSameTile) {
    // Includes each grid's last column or row, from level 17 with its one tile down to level -2,
    // where 524287 is the largest index.
    const CTileIndex tiles[] = {
        {0, 0, 17},           {843, 388, 7},        {1023, 1023, 7}, {1024, 1024, 6},
        {431663, 198674, -2}, {524287, 524287, -2}, {127, 0, 10},
    };
    for (const CTileIndex& tile : tiles) {
        const fs::path file = TileFile("maps", tile);
        EXPECT_EQ(TileOfPathUnderTiles(file.lexically_relative(TilesFolder("maps"))), tile) << file;
    }
    // Indexes split by 1024: 431663 = 421*1024 + 559 and 198674 = 194*1024 + 18 give
    // tiles/-2/421/559/194/18.png.
    EXPECT_EQ(TileFile("/data/maps", {431663, 198674, -2}),
              fs::path("/data/maps/tiles/-2/421/559/194/18.png"));
}

TEST(SaveFolderLayout, PathsThatNameNoTileAreRefused) {
    struct {
        const char* name;
        const char* path;
    } const cases[] = {
        {"a temporary file of an interrupted write", "7/0/843/0/388.png.tmp"},
        {"a number not in its shortest form", "7/0/0843/0/388.png"},
        {"a leading plus", "7/0/+843/0/388.png"},
        {"another suffix", "7/0/843/0/388.jpg"},
        {"a part past the fan-out", "7/0/1024/0/388.png"},
        {"a negative part", "7/0/-1/0/388.png"},
        {"a level past the coarsest", "18/0/0/0/0.png"},
        {"a level past the finest", "-3/0/0/0/0.png"},
        {"the column one past the grid", "10/0/128/0/0.png"},
        {"the row one past the grid", "17/0/0/0/1.png"},
        {"a part too few", "7/0/843/388.png"},
        {"a part too many", "7/0/843/0/0/388.png"},
        {"a folder, not a file", "7/0/843/0/388"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TileOfPathUnderTiles(c.path), std::nullopt) << c.name;
    }
}

TEST(SaveFolderLayout, NamesOfTheFolder) {
    EXPECT_EQ(RunsListPath("maps"), fs::path("maps/viewer/runs.tsv"));
    EXPECT_EQ(ViewerPagePath("maps"), fs::path("maps/index.html"));
    EXPECT_EQ(ShardFailedListName(2, 8), "failed-tiles.2-of-8.tsv");
    // Backslashes come out as slashes and the folder's trailing separator stays, which gives the
    // doubled slash.
    EXPECT_EQ(TileFilePath(TileFolderPath(L"C:\\maps\\", {1, 2, 16}), {1, 2, 16}),
              L"C:/maps//tiles/16/0/1/0/2.png");
}

}  // namespace
