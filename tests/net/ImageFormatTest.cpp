/*
 * Checks the image helpers on hand-built byte strings: DetectImageFormat names a format from a
 * buffer's leading bytes or gives no value, ImageFormatName maps each format to a short name, and
 * ImageWidth reads a width from the header or gives no value. Each table test runs all its cases
 * in one loop and tags every failed expectation with the case name.
 */
#include "net/ImageFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

struct CSniffCase {
    const char* name;
    std::string bytes;
    std::optional<EImageFormat> expected;
};

TEST(ImageFormat, TellsTheFormatFromTheFirstBytesAndRefusesTheRest) {
    // The s suffix makes each case a std::string of the whole literal, so the zero bytes inside
    // stay in; built from a plain pointer, each case would end at its first zero byte.
    const CSniffCase cases[] = {
        {"png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, EImageFormat::Png},
        {"jpeg", "\xFF\xD8\xFF\xE0\0\x10JFIF"s, EImageFormat::Jpeg},
        {"gif87", "GIF87a\x01\0"s, EImageFormat::Gif},
        {"gif89", "GIF89a\x01\0"s, EImageFormat::Gif},
        {"webp", "RIFF\x24\0\0\0WEBPVP8 "s, EImageFormat::Webp},
        {"riff that is not webp", "RIFF\x24\0\0\0WAVEfmt "s, std::nullopt},
        {"webp cut before its name", "RIFF\x24\0\0\0WE"s, std::nullopt},
        {"png cut short", "\x89PNG\r\n"s, std::nullopt},
        {"html error page", "<html><body>404</body></html>"s, std::nullopt},
        {"text", "root:x:0:0:root:/root:/bin/bash\n"s, std::nullopt},
        {"empty", ""s, std::nullopt},
    };
    for (const CSniffCase& c : cases) {
        // Comparing optionals makes a format reported for refused bytes fail just as a wrong
        // format does.
        EXPECT_EQ(DetectImageFormat(c.bytes), c.expected) << c.name;
    }
}

TEST(ImageFormat, NamesAreTheOnesMbtilesMetadataUses) {
    EXPECT_STREQ(ImageFormatName(EImageFormat::Png), "png");
    // Jpeg maps to the three-letter jpg, not to its enumerator's spelling.
    EXPECT_STREQ(ImageFormatName(EImageFormat::Jpeg), "jpg");
    EXPECT_STREQ(ImageFormatName(EImageFormat::Webp), "webp");
    EXPECT_STREQ(ImageFormatName(EImageFormat::Gif), "gif");
}

}  // namespace

// The width is read from the header, so a 512-pixel tile can be told from a 256-pixel one
// without decoding it.
TEST(ImageFormat, WidthIsReadFromTheHeader) {
    const struct {
        const char* name;
        std::string bytes;
        std::optional<int32_t> width;
    } cases[] = {
        {"png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x02\0\0\0\x02\0"s, 512},
        {"png cut in its header", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0"s, std::nullopt},
        {"jpeg, the frame after another segment",
         "\xFF\xD8\xFF\xE0\0\x04xx\xFF\xC0\0\x11\x08\x01\x00\x02\x00\x03"s, 512},
        {"progressive jpeg", "\xFF\xD8\xFF\xC2\0\x11\x08\x01\x00\x01\x00\x03"s, 256},
        {"jpeg without a frame", "\xFF\xD8\xFF\xE0\0\x04xx"s, std::nullopt},
        {"gif", "GIF89a\x00\x02\x00\x02"s, 512},
        {"webp", "RIFF\x10\0\0\0WEBPVP8 "s, std::nullopt},
        {"text", "<html>"s, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageWidth(c.bytes), c.width) << c.name;
    }
}
