// The arithmetic of the text progress control, free of any window: positions, the fraction
// done, the parts of the bar and where the text goes. Rectangles are half-open, as the
// control's paint uses them: left/top inside, right/bottom just outside.
#pragma once

#include <cstdint>

struct CBarRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    friend bool operator==(const CBarRect&, const CBarRect&) = default;
};

struct CBarPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const CBarPoint&, const CBarPoint&) = default;
};

// The area inside the frame split along the bar: before the bar (P1, marquee only), the bar
// itself (P2) and after it (P3). A part that is off is neither filled nor written on.
struct CBarParts {
    CBarRect before;
    CBarRect bar;
    CBarRect after;
    bool bBeforeOn = false;
    bool bAfterOn = true;
};

// (pos - lower) / (upper - lower); not limited to 0..1, since a range change leaves the
// position where it was.
double FractionDone(int32_t nPos, int32_t nLower, int32_t nUpper);

// The highest position of marquee mode, past the upper end so that the block can leave the
// bar: truncate(((block + 100) * upper + 0.5) / 100), 120 for upper 100 and block 20.
int32_t MarqueeMaximum(int32_t nUpper, int32_t nBlockPercent);

// nPos raised to nLower, then lowered to nMaximum (so the maximum wins should they cross).
int32_t ClampPosition(int64_t nPos, int32_t nLower, int32_t nMaximum);

// The position after one step, wrapping around the range: 95 + 10 in 0..100 gives 5.
int32_t SteppedPosition(int32_t nPos, int32_t nStep, int32_t nLower, int32_t nUpper);

// The previous range as PBM_SETRANGE and PBM_SETRANGE32 answer it: the low 16 bits of the
// lower end, and above them the low 16 bits of the upper end.
uint32_t PackRange(int32_t nLower, int32_t nUpper);

// The percentage shown: truncate(f * 100 + 0.5).
int32_t PercentShown(double dFraction);

// The marquee block's length along the bar: (length * block + 50) / 100.
int32_t MarqueeBlockLength(int32_t nBarLength, int32_t nBlockPercent);

// The parts of the bar in r (the area inside the frame) at fraction dFraction.
CBarParts SplitBar(const CBarRect& r, double dFraction, bool bVertical, bool bMarquee,
                   int32_t nBlockPercent);

// The reference point of a text cx long and cy high: its top-left corner, or for vertical text
// (running upwards) the corner where it starts. nAlign 0 puts it at the start of the bar, 2 at
// the end, anything else in the middle.
CBarPoint TextOrigin(const CBarRect& r, int32_t cx, int32_t cy, int32_t nAlign, bool bVertical);

// The overlap of two rectangles; empty when they do not meet.
CBarRect Intersect(const CBarRect& a, const CBarRect& b);
