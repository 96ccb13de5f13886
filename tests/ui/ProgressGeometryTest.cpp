/*
 * Tests the window-free arithmetic behind the progress bar: stepping and clamping the position,
 * packing a range into 32 bits, the marquee's maximum and block length, the percentage, splitting
 * the bar into its drawn parts, and placing its text. Every function takes plain integers, doubles
 * or CBarRect and CBarPoint values, so each test is a table of inputs and expected results.
 */
#include "ui/ProgressGeometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

// Defined in the global namespace beside the bar types so that GoogleTest finds them by
// argument-dependent lookup and prints a failing value as {left, top, right, bottom} or (x, y)
// rather than as raw bytes.
void PrintTo(const CBarRect& r, std::ostream* os) {
    *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

void PrintTo(const CBarPoint& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

namespace {

TEST(ProgressGeometry, StepWrapsAroundTheRangeBothWays) {
    struct Case {
        const char* name;
        int32_t nPos, nStep, nLower, nUpper, nExpected;
    };
    // A step that leaves the range comes back in from the other end by the overshoot. For example,
    // 95 + 10 = 105 is 5 past 100, giving 0 + 5 = 5. Likewise 3 - 10 is 7 below 0, giving 100 - 7
    // = 93, and in 10..20, 18 + 5 = 23 gives 10 + 3 = 13. The last case only gives 10 if max + 10
    // is computed without 32-bit wrap-around.
    const Case cases[] = {
        {"inside", 40, 10, 0, 100, 50},
        {"onto the upper end", 90, 10, 0, 100, 100},
        {"past the upper end", 95, 10, 0, 100, 5},
        {"below the lower end", 3, -10, 0, 100, 93},
        {"offset range", 18, 5, 10, 20, 13},
        {"no 32-bit overflow", std::numeric_limits<int32_t>::max(), 10, 0,
         std::numeric_limits<int32_t>::max(), 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SteppedPosition(c.nPos, c.nStep, c.nLower, c.nUpper), c.nExpected) << c.name;
    }
}

// The third argument is the maximum and is applied last. With crossed ends, 5 is first raised to
// 10 and then lowered to 3. The 64-bit input shows that positions wider than int32_t are accepted.
TEST(ProgressGeometry, PositionIsRaisedToLowerThenLoweredToMaximum) {
    EXPECT_EQ(ClampPosition(-5, 0, 100), 0);
    EXPECT_EQ(ClampPosition(150, 0, 100), 100);
    EXPECT_EQ(ClampPosition(150, 0, 120), 120);
    EXPECT_EQ(ClampPosition(5, 10, 3), 3);  // crossed ends: the maximum wins
    EXPECT_EQ(ClampPosition(int64_t{1} << 40, 0, 100), 100);
}

TEST(ProgressGeometry, RangeAndDerivedValues) {
    // The lower end's low 16 bits go in the low word and the upper end's in the high word. An
    // upper end of 70000 keeps only 70000 - 65536 = 4464, and a lower end of -1 becomes 0xFFFF
    // beside 100 = 0x0064.
    EXPECT_EQ(PackRange(0, 70000), 4464u << 16);
    EXPECT_EQ(PackRange(-1, 100), 0x0064FFFFu);
    // The upper end plus the block's percentage of it gives 100 + 20 = 120. Extreme inputs stop at
    // the int32_t maximum instead of overflowing.
    EXPECT_EQ(MarqueeMaximum(100, 20), 120);
    EXPECT_EQ(MarqueeMaximum(7, 20), 8);  // truncate(8.405)
    EXPECT_EQ(
        MarqueeMaximum(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()),
        std::numeric_limits<int32_t>::max());
    // The block is its percentage of the bar length, rounded half up: 200 * 20 / 100 = 40.
    EXPECT_EQ(MarqueeBlockLength(200, 20), 40);
    EXPECT_EQ(MarqueeBlockLength(202, 25), 51);  // (5050 + 50) / 100
}

TEST(ProgressGeometry, PercentShownRoundsHalfUp) {
    struct Case {
        int32_t nPos, nLower, nUpper, nPercent;
    };
    // 1 of 0..3 gives 33 and 2 gives 67. 1 of 200 is exactly 0.5 and rounds up to 1. A nonzero
    // lower end is subtracted first, so 15 in 10..20 gives 50. A position past the upper end is
    // not capped, so 150 gives 150.
    const Case cases[] = {{1, 0, 3, 33},  {2, 0, 3, 67},    {1, 0, 200, 1},    {0, 0, 200, 0},
                          {5, 0, 10, 50}, {15, 10, 20, 50}, {150, 0, 100, 150}};
    for (const Case& c : cases) {
        EXPECT_EQ(PercentShown(FractionDone(c.nPos, c.nLower, c.nUpper)), c.nPercent)
            << c.nPos << " in " << c.nLower << ".." << c.nUpper;
    }
}

TEST(ProgressGeometry, NormalBarSplitsIntoBarAndRest) {
    const CBarRect r{1, 1, 201, 21};
    const CBarParts horizontal = SplitBar(r, 0.5, false, false, 20);
    EXPECT_FALSE(horizontal.bBeforeOn);
    EXPECT_TRUE(horizontal.bAfterOn);
    // Half of the 200-pixel width puts the edge at 1 + 100 = 101; a normal bar has no part before
    // it.
    EXPECT_EQ(horizontal.bar, (CBarRect{1, 1, 101, 21}));
    EXPECT_EQ(horizontal.after, (CBarRect{101, 1, 201, 21}));

    const CBarRect tall{1, 1, 21, 101};
    const CBarParts vertical = SplitBar(tall, 0.25, true, false, 20);
    // A vertical bar fills from the bottom: a quarter of 100 pixels is 25, so the bar runs from
    // 101 - 25 = 76 to 101 and the rest lies above it.
    EXPECT_EQ(vertical.bar, (CBarRect{1, 76, 21, 101}));
    EXPECT_EQ(vertical.after, (CBarRect{1, 1, 21, 76}));

    // A fraction far outside 0..1 (a range change leaves the position) stays computable.
    const CBarParts far = SplitBar(r, 1e12, false, false, 20);
    EXPECT_GT(far.bar.right, r.right);
    EXPECT_GT(far.after.left, far.after.right);
}

TEST(ProgressGeometry, MarqueeBlockEntersCrossesAndLeavesTheBar) {
    const CBarRect r{1, 1, 201, 21};
    struct Case {
        const char* name;
        double dFraction;
        bool bBeforeOn, bAfterOn;
        CBarRect bar;
    };
    // The block is 20 % of 200 = 40 pixels. Its leading edge is at 1 + fraction * 200 and its
    // other end is 40 pixels back, both clipped to the bar. At 0.1 the edge is 21 and the start
    // clips to 1; at 0.6 the block is 81..121; at 1.2 the edge would be 241, so both ends sit at
    // 201. The part before the block is on once the block has left the left edge, and the part
    // after stays on until the block reaches the right edge.
    const Case cases[] = {
        {"hidden at 0", 0.0, false, true, {1, 1, 1, 21}},
        {"half in at 10", 0.1, false, true, {1, 1, 21, 21}},
        {"fully in at 20", 0.2, false, true, {1, 1, 41, 21}},
        {"inside at 60", 0.6, true, true, {81, 1, 121, 21}},
        {"last whole at 100", 1.0, true, false, {161, 1, 201, 21}},
        {"gone at 120", 1.2, true, false, {201, 1, 201, 21}},
    };
    for (const Case& c : cases) {
        const CBarParts parts = SplitBar(r, c.dFraction, false, true, 20);
        EXPECT_EQ(parts.bBeforeOn, c.bBeforeOn) << c.name;
        EXPECT_EQ(parts.bAfterOn, c.bAfterOn) << c.name;
        EXPECT_EQ(parts.bar, c.bar) << c.name;
    }
    const CBarRect tall{1, 1, 21, 201};
    const CBarParts vertical = SplitBar(tall, 0.6, true, true, 20);
    EXPECT_EQ(vertical.bar, (CBarRect{1, 81, 21, 121}));
    // Vertically the block travels upwards, so the part it has passed (before) lies below it and
    // the part still to come (after) lies above it.
    EXPECT_EQ(vertical.before, (CBarRect{1, 121, 21, 201}));
    EXPECT_EQ(vertical.after, (CBarRect{1, 1, 21, 81}));
}

TEST(ProgressGeometry, TextOriginFollowsAlignment) {
    const CBarRect wide{1, 1, 201, 21};
    const CBarRect tall{1, 1, 21, 201};
    const CBarRect narrow{1, 1, 41, 21};
    struct Case {
        const char* name;
        CBarRect r;
        int32_t cx, nAlign;
        bool bVertical;
        CBarPoint expected;
    };
    // Start text begins 2 pixels in from the left (x 3), and end text ends 3 pixels in from the
    // right, so x = 201 - 3 - 50 = 148. The centre is 1 + (200 - 50) / 2 = 76, and 14-pixel-high
    // text on a 20-pixel bar sits at y = 1 + 3 = 4. For 51 pixels of text on a 40-pixel bar, (40 -
    // 51) / 2 is -5 in integer division, so x is -4.
    const Case cases[] = {
        {"start", wide, 50, 0, false, {3, 4}},
        {"end", wide, 50, 2, false, {148, 4}},
        {"centre", wide, 50, 1, false, {76, 4}},
        {"any other value centres", wide, 50, 7, false, {76, 4}},
        {"text longer than the bar, halved towards zero", narrow, 51, 1, false, {-4, 4}},
        {"vertical start is at the bottom", tall, 50, 0, true, {4, 198}},
        {"vertical end", tall, 50, 2, true, {4, 53}},
        {"vertical centre", tall, 50, 7, true, {4, 126}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextOrigin(c.r, c.cx, 14, c.nAlign, c.bVertical), c.expected) << c.name;
    }
}

}  // namespace
