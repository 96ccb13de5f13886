/*
 * Draws a 256 x 256 tile at 2 bits per pixel into a four-colour palette image and hands it to the
 * PNG or JPEG encoder. The palette's background entry is picked by level. A canvas class packs the
 * pixels, and its rectangle and text calls build the grid edges, an optional corner mark and four
 * lines of text. The text uses a small bitmap font scaled four times. Nothing outside the inputs
 * affects the drawing, so each call redraws the same picture from scratch.
 */
#include "tools/TileImage.h"

#include <array>
#include <cstdint>

#include "tools/JpegEncoder.h"
#include "tools/PngEncoder.h"

namespace {

constexpr int kTileSize = 256;
constexpr int kBitDepth = 2;
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kScale = 4;
// Each character takes 24 pixels: a 20-pixel glyph and a 4-pixel gap. With the 16-pixel margin,
// ten characters fit whole, since the tenth starts at 16 + 9 * 24 = 232 and ends at 252.
constexpr int kAdvance = (kGlyphWidth + 1) * kScale;
// Lines are 48 pixels apart and glyphs are 7 * 4 = 28 pixels tall, which leaves a 20-pixel gap
// between lines.
constexpr int kLineHeight = 48;
constexpr int kMarginLeft = 16;
constexpr int kFirstLineTop = 28;

// The values are the palette indices, so each fits the 2-bit pixels.
enum EColour : uint8_t { kBackground = 0, kGridLine = 1, kInk = 2, kMark = 3 };

// Seven rows of five pixels, the leftmost pixel in bit 4.
struct CGlyph {
    char c;
    std::array<uint8_t, kGlyphHeight> rows;
};

constexpr CGlyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
};

// Background tints, one per level modulo 8, so that neighbouring levels look different.
constexpr uint8_t kTints[8][3] = {
    {0xF2, 0xEF, 0xE9}, {0xE3, 0xF0, 0xE0}, {0xDF, 0xEA, 0xF5}, {0xF6, 0xE7, 0xD8},
    {0xEC, 0xE2, 0xF3}, {0xE0, 0xF2, 0xF0}, {0xF5, 0xF1, 0xD9}, {0xF4, 0xE1, 0xE4},
};

class CTileCanvas {
public:
    CTileCanvas() {
        m_image.nWidth = kTileSize;
        m_image.nHeight = kTileSize;
        m_image.nBitDepth = kBitDepth;
        m_image.pixels.assign(m_image.RowBytes() * kTileSize, 0);
    }

    // Anything outside the tile is dropped without error, so text running past the right edge is
    // simply cut off.
    void SetPixel(int x, int y, EColour colour) {
        if (x < 0 || y < 0 || x >= kTileSize || y >= kTileSize) {
            return;
        }
        // Four 2-bit pixels share a byte, leftmost in the high bits; for x = 5 that is byte 1 of
        // the row, bits 5..4.
        const size_t index = m_image.RowBytes() * static_cast<size_t>(y) + x / 4;
        const int shift = 6 - 2 * (x % 4);
        m_image.pixels[index] =
            static_cast<uint8_t>((m_image.pixels[index] & ~(3 << shift)) | (colour << shift));
    }

    void FillRect(int left, int top, int width, int height, EColour colour) {
        for (int y = top; y < top + height; ++y) {
            for (int x = left; x < left + width; ++x) {
                SetPixel(x, y, colour);
            }
        }
    }

    void DrawText(int left, int top, const std::string& text) {
        for (char c : text) {
            DrawGlyph(left, top, c);
            left += kAdvance;
        }
    }

    CPaletteImage& Image() { return m_image; }

private:
    // A character with no glyph, such as the space, draws nothing, but DrawText still advances
    // past it.
    void DrawGlyph(int left, int top, char c) {
        for (const CGlyph& glyph : kFont) {
            if (glyph.c != c) {
                continue;
            }
            for (int row = 0; row < kGlyphHeight; ++row) {
                for (int col = 0; col < kGlyphWidth; ++col) {
                    // Column 0 tests bit 4 and column 4 tests bit 0, matching the
                    // leftmost-pixel-in-bit-4 layout.
                    if ((glyph.rows[row] >> (kGlyphWidth - 1 - col) & 1) != 0) {
                        FillRect(left + col * kScale, top + row * kScale, kScale, kScale, kInk);
                    }
                }
            }
            return;
        }
    }

    CPaletteImage m_image;
};

std::vector<uint8_t> Palette(int level) {
    // The double modulo keeps negative levels in 0..7: level -3 gives -3 % 8 = -3, then (-3 + 8) %
    // 8 = 5.
    const uint8_t* tint = kTints[((level % 8) + 8) % 8];
    return {tint[0], tint[1], tint[2],  // background
            0xA0,    0xA0,    0xA0,     // grid line
            0x20,    0x28,    0x38,     // ink
            0xD0,    0x50,    0x40};    // mark
}

CPaletteImage DrawTile(int x, int y, int z) {
    // Zoom 17 draws level 0, and zooms above 17 give negative levels.
    const int level = 17 - z;
    CTileCanvas canvas;
    canvas.Image().palette = Palette(level);
    // The top and left edges: laid side by side, the tiles show a grid.
    canvas.FillRect(0, 0, kTileSize, 1, kGridLine);
    canvas.FillRect(0, 0, 1, kTileSize, kGridLine);
    // A corner mark on every other tile makes a checkerboard across the map.
    if (((x + y) & 1) != 0) {
        // The mark covers x 236..251 and y 4..19, inside the top-right corner and clear of the
        // grid line.
        canvas.FillRect(kTileSize - 20, 4, 16, 16, kMark);
    }
    const std::string lines[] = {"L " + std::to_string(level), "X " + std::to_string(x),
                                 "Y " + std::to_string(y), "Z " + std::to_string(z)};
    // The four lines start at y 28, 76, 124 and 172; the last ends at 200.
    int top = kFirstLineTop;
    for (const std::string& line : lines) {
        canvas.DrawText(kMarginLeft, top, line);
        top += kLineHeight;
    }
    // Returns a copy of the canvas image, palette included.
    return canvas.Image();
}

}  // namespace

std::string RenderTilePng(int x, int y, int z) {
    return EncodePng(DrawTile(x, y, z));
}

std::string RenderTileJpeg(int x, int y, int z) {
    return EncodeJpeg(DrawTile(x, y, z));
}
