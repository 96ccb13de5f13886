// Telling a tile of one colour from its bytes, for each format decoded.
#include <gtest/gtest.h>

#include <string>

#include "net/UniformImage.h"
#include "tools/JpegEncoder.h"
#include "tools/TileServer.h"

namespace {

TEST(UniformImage, TellsOneColourFromADrawingInEachFormat) {
    EXPECT_EQ(IsOneColourImage(CTileServer::UniformPng()), true);
    EXPECT_EQ(IsOneColourImage(CTileServer::PlaceholderPng()), true);
    EXPECT_EQ(IsOneColourImage(CTileServer::TilePng(3, 4, 5)), false);
    EXPECT_EQ(IsOneColourImage(CTileServer::TileJpeg(3, 4, 5)), false);
    // An all-zero pixel buffer gives every pixel of the 256 by 256 image the same palette index;
    // after lossy JPEG encoding it must still count as one colour.
    CPaletteImage sea;
    sea.nWidth = sea.nHeight = 256;
    sea.nBitDepth = 1;
    sea.palette = {0xaa, 0xd3, 0xdf};
    sea.pixels.assign(sea.RowBytes() * 256, 0);
    EXPECT_EQ(IsOneColourImage(EncodeJpeg(sea)), true);
    // Bytes that are no image, or an image cut short, give no answer rather than false.
    EXPECT_EQ(IsOneColourImage("<html>no</html>"), std::nullopt);
    const std::string png = CTileServer::TilePng(3, 4, 5);
    EXPECT_EQ(IsOneColourImage(png.substr(0, png.size() / 2)), std::nullopt) << "a cut PNG";
    const std::string jpeg = CTileServer::TileJpeg(3, 4, 5);
    EXPECT_EQ(IsOneColourImage(jpeg.substr(0, 200)), std::nullopt) << "a cut JPEG";
}

}  // namespace
