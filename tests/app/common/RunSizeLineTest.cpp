// The line that tells the size of the run the window's fields describe.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/common/RunSizeLine.h"
#include "app/common/RunSummary.h"
#include "support/StringUtil.h"
#include "tests/common/TestFiles.h"

namespace {

// Each corner takes latitude before longitude, in the order of the struct's members, and all six
// values pass through as one braced list.
CRunSizeFields Fields(double ltLat, double ltLon, double rbLat, double rbLon, int32_t minLevel,
                      int32_t maxLevel) {
    return {ltLat, ltLon, rbLat, rbLon, minLevel, maxLevel};
}

TEST(RunSizeLine, FollowsTheFields) {
    const CRunSizeFields beijing = Fields(40.1, 116.2, 39.8, 116.6, 5, 7);
    // One emptied field stands for an entry that could not be read, and the line is then left
    // blank.
    CRunSizeFields unread = beijing;
    unread.rbLon.reset();
    // With a measured mean, the size is tiles × mean counted in thousands: 38 × 20000 = 760,000
    // bytes gives 760 KB, and 333,464 × 20000 gives about 6.7 GB. Without a mean, the fixed
    // estimate is used and named in the text. Swapped corners, swapped levels or a level below -2
    // give an empty line.
    const struct {
        CRunSizeFields fields;
        std::optional<double> mean;
        std::wstring expected;
    } kCases[] = {
        {beijing, 20000.0, L"38 tiles, about 760 KB"},
        {beijing, std::nullopt, L"38 tiles, about 584 KB (estimated at 15 KB a tile)"},
        {Fields(1, 1, -1, 2, 17, 17), 1000.0, L"1 tile, about 1 KB"},
        {Fields(40.1, 116.2, 39.8, 116.6, -2, -2), 20000.0, L"333,464 tiles, about 6.7 GB"},
        {Fields(85, -180, -85, 180, -2, 17), 15360.0, L"Too many tiles!"},
        {unread, 20000.0, L""},
        {Fields(40.1, 116.6, 39.8, 116.2, 5, 7), 20000.0, L""},  // west east of east
        {Fields(39.8, 116.2, 40.1, 116.6, 5, 7), 20000.0, L""},  // north below south
        {Fields(40.1, 116.2, 39.8, 116.6, 7, 5), 20000.0, L""},  // levels the wrong way
        {Fields(40.1, 116.2, 39.8, 116.6, -3, 5), 20000.0, L""},
    };
    for (const auto& c : kCases) {
        // The failure message prints the expected text in UTF-8.
        EXPECT_EQ(RunSizeLine(c.fields, c.mean), c.expected) << ToUtf8(c.expected);
    }
}

TEST(RunSizeLine, CountsAndSizesReadAsPeopleWriteThem) {
    EXPECT_EQ(FormatCount(0), L"0");
    EXPECT_EQ(FormatCount(999), L"999");
    EXPECT_EQ(FormatCount(12345), L"12,345");
    EXPECT_EQ(FormatCount(2147483647), L"2,147,483,647");
    EXPECT_EQ(ByteSizeText(12345 * kEstimatedTileBytes), L"190 MB");
    EXPECT_EQ(ByteSizeText(300.0), L"1 KB");
    EXPECT_EQ(ByteSizeText(999499.0), L"999 KB");
    // 999499 bytes round to 999 KB, but 999500 would round to 1000 KB, so it moves up to MB with
    // one decimal; 300 bytes still show as 1 KB rather than 0.
    EXPECT_EQ(ByteSizeText(999500.0), L"1.0 MB");
    EXPECT_EQ(ByteSizeText(2.5e9), L"2.5 GB");
}

// The fixture gives each test a temporary working folder. Because the fixture shares the
// function's name, the calls below qualify the function with ::.
class MeanSavedTileBytes : public test_files::CTempWorkingDirTest {};

TEST_F(MeanSavedTileBytes, MeasuresTheTilesOnDiskOnly) {
    const std::filesystem::path root = m_dir;
    // A folder with no tiles yields no mean at all rather than zero.
    EXPECT_FALSE(::MeanSavedTileBytes(root.wstring()));
    auto write = [](const std::filesystem::path& file, size_t nBytes) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << std::string(nBytes, 'x');
    };
    write(root / "tiles/7/0/843/0/388.png", 1000);
    write(root / "tiles/7/0/844/0/388.png", 3000);
    // Only finished .png files under tiles count: (1000 + 3000) / 2 = 2000, with the .part file
    // and index.html left out.
    write(root / "tiles/7/0/844/0/389.png.part", 100000);  // not a tile
    write(root / "index.html", 100000);                    // outside the tile tree
    const std::optional<double> mean = ::MeanSavedTileBytes(root.wstring());
    ASSERT_TRUE(mean);
    EXPECT_DOUBLE_EQ(*mean, 2000.0);
}

}  // namespace
