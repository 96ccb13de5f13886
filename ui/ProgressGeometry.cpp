/*
 * Pure arithmetic for a progress bar with no shared state. It turns a position and range into a
 * fraction and splits the bar rectangle into before, bar and after parts, either a plain fill or a
 * moving marquee block. It also places the label and keeps positions and edges within 32 bits.
 * FractionDone's result feeds SplitBar and PercentShown. Marquee positions are bounded by
 * MarqueeMaximum through ClampPosition, and SteppedPosition wraps a step around the range.
 */
#include "ui/ProgressGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Edges are kept within this distance of the origin, so that a fraction far outside 0..1 (left
// by a range change) cannot overflow the edge arithmetic; such edges lie far off the bar anyway.
constexpr int32_t kFarEdge = 1 << 29;

// A NaN, such as FractionDone's 0/0 when the position equals both bounds, gives 0. Infinities and
// huge values are clamped first, because converting an out-of-range double to an integer is
// undefined.
int32_t TruncateToInt(double dValue) {
    if (std::isnan(dValue)) {
        return 0;
    }
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::trunc(std::clamp(dValue, kMin, kMax)));
}

// start + truncate(length * fraction), kept within kFarEdge.
int32_t EdgeAlong(int32_t nStart, int32_t nLength, double dFraction) {
    // For example, left 10, width 200 and fraction 0.25 give 10 + 50 = 60. Vertical callers pass
    // the bottom and a negative height, so the edge rises from the bottom.
    const double dOffset = std::trunc(static_cast<double>(nLength) * dFraction);
    const double dFar = kFarEdge;
    return TruncateToInt(std::clamp(nStart + dOffset, -dFar, dFar));
}

void SplitMarqueeHorizontal(const CBarRect& r, double dFraction, int32_t nBlockPercent,
                            CBarParts& parts) {
    // x is the block's leading edge and the block spans x - b to x, clipped to the bar. For
    // example, left 0, width 100, 20% and fraction 0.1 give x 10 and b 20: the block would start
    // at -10, so it starts at 0 and no before part is turned on.
    const int32_t x = EdgeAlong(r.left, r.Width(), dFraction);
    const int32_t b = MarqueeBlockLength(r.Width(), nBlockPercent);
    parts.bar.left = x - b;
    parts.bar.right = x;
    if (x - b > r.left) {
        parts.bBeforeOn = true;
        parts.before.right = x - b;
    } else {
        parts.bar.left = r.left;
    }
    if (x < r.right) {
        parts.after.left = x;
    } else {
        parts.bAfterOn = false;
        parts.bar.right = r.right;
    }
}

void SplitMarqueeVertical(const CBarRect& r, double dFraction, int32_t nBlockPercent,
                          CBarParts& parts) {
    // The same split turned upright: y is the block's upper edge rising from the bottom, and the
    // block spans y to y + b.
    const int32_t y = EdgeAlong(r.bottom, -r.Height(), dFraction);
    const int32_t b = MarqueeBlockLength(r.Height(), nBlockPercent);
    parts.bar.top = y;
    parts.bar.bottom = y + b;
    if (y + b < r.bottom) {
        parts.bBeforeOn = true;
        parts.before.top = y + b;
    } else {
        parts.bar.bottom = r.bottom;
    }
    if (y > r.top) {
        parts.after.bottom = y;
    } else {
        parts.bAfterOn = false;
        parts.bar.top = r.top;
    }
}

}  // namespace

double FractionDone(int32_t nPos, int32_t nLower, int32_t nUpper) {
    // Computed in double, so nUpper - nLower cannot overflow. For example, position 30 in 0..120
    // gives 0.25. Equal bounds divide by zero.
    return (static_cast<double>(nPos) - nLower) / (static_cast<double>(nUpper) - nLower);
}

int32_t MarqueeMaximum(int32_t nUpper, int32_t nBlockPercent) {
    // Lengthens the range by the block so the block can run fully past the end. For example, upper
    // 100 and block 20 give (12000.5) / 100, truncated to 120.
    const double dBlock = static_cast<double>(nBlockPercent) + 100.0;
    return TruncateToInt((dBlock * nUpper + 0.5) / 100.0);
}

int32_t ClampPosition(int64_t nPos, int32_t nLower, int32_t nMaximum) {
    if (nPos < nLower) {
        nPos = nLower;
    }
    if (nPos > nMaximum) {
        nPos = nMaximum;
    }
    return static_cast<int32_t>(nPos);
}

int32_t SteppedPosition(int32_t nPos, int32_t nStep, int32_t nLower, int32_t nUpper) {
    // Summed in 64 bits. An overshoot of k past one end re-enters k from the other: in 0..100, 95
    // + 10 = 105 becomes 5.
    const int64_t n = static_cast<int64_t>(nPos) + nStep;
    int64_t nNext = n;
    if (n < nLower) {
        nNext = nUpper - (static_cast<int64_t>(nLower) - n);
    } else if (n > nUpper) {
        nNext = nLower + (n - nUpper);
    }
    // A step longer than the range still lands inside it at the next clamp; keep it in 32 bits.
    return static_cast<int32_t>(std::clamp<int64_t>(nNext, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

uint32_t PackRange(int32_t nLower, int32_t nUpper) {
    // Keeps only the low 16 bits of each bound: the lower bound in the low half, the upper bound
    // in the high half.
    return (static_cast<uint32_t>(nLower) & 0xFFFFu) |
           ((static_cast<uint32_t>(nUpper) & 0xFFFFu) << 16);
}

int32_t PercentShown(double dFraction) {
    // Rounds half up. For example, 0.125 gives 12.5 + 0.5, truncated to 13.
    return TruncateToInt(dFraction * 100.0 + 0.5);
}

int32_t MarqueeBlockLength(int32_t nBarLength, int32_t nBlockPercent) {
    // Rounds to the nearest pixel in 64 bits. For example, 150 at 20% gives (3000 + 50) / 100 =
    // 30.
    const int64_t nLength = (static_cast<int64_t>(nBarLength) * nBlockPercent + 50) / 100;
    return static_cast<int32_t>(std::clamp<int64_t>(nLength, -kFarEdge, kFarEdge));
}

CBarParts SplitBar(const CBarRect& r, double dFraction, bool bVertical, bool bMarquee,
                   int32_t nBlockPercent) {
    CBarParts parts;
    // All three parts start as the whole rectangle, so each split moves only the edges that
    // differ.
    parts.before = parts.bar = parts.after = r;
    if (bMarquee) {
        if (bVertical) {
            SplitMarqueeVertical(r, dFraction, nBlockPercent, parts);
        } else {
            SplitMarqueeHorizontal(r, dFraction, nBlockPercent, parts);
        }
        return parts;
    }
    if (bVertical) {
        // A plain fill moves only the shared edge between bar and after; before keeps the whole
        // rectangle and its flag is left untouched.
        const int32_t y = EdgeAlong(r.bottom, -r.Height(), dFraction);
        parts.bar.top = y;
        parts.after.bottom = y;
    } else {
        const int32_t x = EdgeAlong(r.left, r.Width(), dFraction);
        parts.bar.right = x;
        parts.after.left = x;
    }
    return parts;
}

CBarPoint TextOrigin(const CBarRect& r, int32_t cx, int32_t cy, int32_t nAlign, bool bVertical) {
    if (bVertical) {
        // Vertical: cy centres the text across the bar's width and cx is measured along its
        // height. Alignment 0 places it near the bottom, 2 near the top, and any other value
        // centres it.
        const int32_t x = r.left + (r.right - cy - r.left) / 2;
        if (nAlign == 0) {
            return {x, r.bottom - 3};
        }
        if (nAlign == 2) {
            return {x, r.top + cx + 2};
        }
        return {x, r.top + cx + (r.bottom - cx - r.top) / 2};
    }
    // Horizontal: cy centres the text in the height. Alignment 0 insets 2 from the left, 2 insets
    // 3 from the right, and any other value centres it.
    const int32_t y = r.top + (r.bottom - cy - r.top) / 2;
    if (nAlign == 0) {
        return {r.left + 2, y};
    }
    if (nAlign == 2) {
        return {r.right - cx - 3, y};
    }
    return {r.left + (r.right - cx - r.left) / 2, y};
}

CBarRect Intersect(const CBarRect& a, const CBarRect& b) {
    CBarRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
    // Rectangles that do not overlap give a default CBarRect rather than inverted coordinates.
    return r.IsEmpty() ? CBarRect{} : r;
}
