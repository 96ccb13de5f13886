/*
 * Renders CTextProgressCtrl into an image with RenderControl and counts pixels of known colours to
 * check what it paints: bar, background and frame, the percentage or label text and its colour
 * over and beside the bar, the marquee block, and vertical filling. Every control gets four
 * distinct pure colours so that each pixel can be told apart. The last test checks that a position
 * change paints the control before it returns.
 */
#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/settings.h>

#include <functional>

#include "tests/ui/UiTestSupport.h"
#include "ui/TextProgressCtrl.h"

namespace {

// Pure colours far apart in every channel, so a pixel can be assigned to one of them even where
// text edges blend. The two text colours are told apart by red against green.
const wxColour kBar(0, 0, 255);
const wxColour kBackground(255, 255, 255);
const wxColour kText(255, 0, 0);
const wxColour kTextOnBar(0, 255, 0);
// Passed to RenderControl and used by none of the control's colours, so a pixel still in this
// colour was not painted.
const wxColour kUntouched(255, 0, 255);

// Walks the area inclusively, because wxRect's GetRight and GetBottom are the last column and row
// inside it; a 30 by 20 rect counts 600 pixels.
int CountPixels(const wxImage& image, const wxRect& area,
                const std::function<bool(const wxColour&)>& predicate) {
    int nCount = 0;
    for (int y = area.GetTop(); y <= area.GetBottom(); ++y) {
        for (int x = area.GetLeft(); x <= area.GetRight(); ++x) {
            nCount += predicate(PixelAt(image, x, y)) ? 1 : 0;
        }
    }
    return nCount;
}

// A loose test so that anti-aliased text edges still count. The bar, background and text-on-bar
// colours never pass it.
bool IsRedText(const wxColour& c) {
    return c.Red() > 200 && c.Green() < 100;
}

class TextProgressPaint : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY();
        m_pFrame = new wxFrame(nullptr, wxID_ANY, "paint");
        m_pPanel = new wxPanel(m_pFrame);
    }
    void TearDown() override { delete m_pFrame; }

    // A control of the given client size with the four explicit colours and text off.
    CTextProgressCtrl& MakeControl(const wxSize& size, long style = 0) {
        auto* pCtrl = new CTextProgressCtrl(m_pPanel, wxID_ANY, wxPoint(0, 0), size, style);
        pCtrl->SetBarColour(kBar);
        pCtrl->SetBkColour(kBackground);
        pCtrl->SetTextColour(kText);
        pCtrl->SetTextOnBarColour(kTextOnBar);
        // Percentage and label are off, so only bar, background and frame are drawn unless a test
        // turns text on.
        pCtrl->ShowPercent(false);
        pCtrl->SetLabel(wxEmptyString);
        return *pCtrl;
    }

    wxFrame* m_pFrame = nullptr;
    wxPanel* m_pPanel = nullptr;
};

TEST_F(TextProgressPaint, TextColourChangesExactlyAtTheEdgeOfTheBar) {
    struct Case {
        const char* name;
        long style;
        wxSize size;
        wxRect onBar, offBar;  // inside the frame, split at the bar's edge
    };
    // Position 50 of 0..100 puts the bar's edge halfway. Horizontally the bar covers x 1..100 of
    // the 200 inner columns; vertically it covers the lower 50 rows, y 51..100, and the rest lies
    // above.
    const Case cases[] = {
        {"horizontal", 0, wxSize(202, 24), wxRect(1, 1, 100, 22), wxRect(101, 1, 100, 22)},
        {"vertical", PBS_VERTICAL, wxSize(30, 102), wxRect(1, 51, 28, 50), wxRect(1, 1, 28, 50)},
    };
    for (const Case& c : cases) {
        CTextProgressCtrl& ctrl = MakeControl(c.size, c.style);
        ctrl.SetLabel("0123456789");
        // 7 is not start (0), centre (1) or end (2), so the text is centred and straddles the
        // bar's edge.
        ctrl.SetTextAlign(7);
        ctrl.SetPos(50);
        const wxImage image = RenderControl(ctrl, kUntouched);
        // Over the bar only blue and green mix (no red at all); elsewhere only white and red.
        EXPECT_EQ(CountPixels(image, c.onBar, [](const wxColour& p) { return p.Red() != 0; }), 0)
            << c.name;
        EXPECT_GT(CountPixels(image, c.onBar, [](const wxColour& p) { return p.Green() > 128; }),
                  10)
            << c.name << ": no text drawn over the bar";
        EXPECT_EQ(
            CountPixels(image, c.offBar, [](const wxColour& p) { return p.Green() > p.Red(); }), 0)
            << c.name;
        EXPECT_GT(CountPixels(image, c.offBar, IsRedText), 10)
            << c.name << ": no text drawn beside the bar";
    }
}

TEST_F(TextProgressPaint, EmptyRangePaintsNothing) {
    CTextProgressCtrl& ctrl = MakeControl(wxSize(100, 20));
    ctrl.ShowPercent(true);
    // Both an empty range (upper equal to lower) and a reversed one (upper below lower) leave
    // every pixel untouched, even with the percentage on.
    for (const int32_t nUpper : {5, 4}) {
        ctrl.SetRange(5, nUpper);
        const wxImage image = RenderControl(ctrl, kUntouched);
        EXPECT_EQ(CountPixels(image, wxRect(0, 0, 100, 20),
                              [](const wxColour& p) { return p != kUntouched; }),
                  0)
            << "range 5.." << nUpper;
    }
}

TEST_F(TextProgressPaint, FrameBarAndBackgroundWithoutText) {
    CTextProgressCtrl& ctrl = MakeControl(wxSize(202, 20));
    // 30 of 0..100 on 200 inner columns gives a 60-column bar at x 1..60, with background from 61
    // to 200. The outer ring of pixels is the frame: shadow on the left and top, highlight on the
    // right and bottom.
    ctrl.SetPos(30);
    const wxImage image = RenderControl(ctrl, kUntouched);
    EXPECT_EQ(CountPixels(image, wxRect(1, 1, 60, 18), [](const wxColour& p) { return p != kBar; }),
              0);
    EXPECT_EQ(CountPixels(image, wxRect(61, 1, 140, 18),
                          [](const wxColour& p) { return p != kBackground; }),
              0);
    EXPECT_EQ(PixelAt(image, 0, 10), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    EXPECT_EQ(PixelAt(image, 100, 0), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    EXPECT_EQ(PixelAt(image, 201, 10), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
    EXPECT_EQ(PixelAt(image, 100, 19), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
}

TEST_F(TextProgressPaint, PercentageOrWindowTextIsDrawn) {
    CTextProgressCtrl& ctrl = MakeControl(wxSize(202, 20));
    struct Case {
        const char* name;
        bool bShowPercent;
        const char* label;
        bool bTextExpected;
    };
    const Case cases[] = {
        {"percentage", true, "", true},
        {"percentage wins over the window text", true, "label", true},
        {"window text", false, "label", true},
        {"neither", false, "", false},
    };
    // One control is reused, so each case sets both the percentage switch and the label before
    // rendering.
    for (const Case& c : cases) {
        ctrl.ShowPercent(c.bShowPercent);
        ctrl.SetLabel(c.label);
        const wxImage image = RenderControl(ctrl, kUntouched);
        EXPECT_EQ(CountPixels(image, wxRect(1, 1, 200, 18), IsRedText) > 0, c.bTextExpected)
            << c.name;
    }
}

TEST_F(TextProgressPaint, AlignmentPutsTheTextAtTheStartOrTheEnd) {
    CTextProgressCtrl& ctrl = MakeControl(wxSize(202, 20));
    ctrl.SetLabel("00");
    // Returns the first and last inner column holding any red text pixel, or -1 for both when
    // there is none.
    auto columnsWithText = [&](int32_t nAlign) {
        ctrl.SetTextAlign(nAlign);
        const wxImage image = RenderControl(ctrl, kUntouched);
        std::pair<int, int> span{-1, -1};
        for (int x = 1; x < 201; ++x) {
            if (CountPixels(image, wxRect(x, 1, 1, 18), IsRedText) > 0) {
                span.first = span.first < 0 ? x : span.first;
                span.second = x;
            }
        }
        return span;
    };
    // Following TextOrigin, start text begins near column 3 and end text finishes near 3 pixels in
    // from the right edge at 201. Centred text should have its middle near 100.5, the middle of
    // columns 1..200. The bounds allow some slack around each of these.
    const auto start = columnsWithText(0);
    EXPECT_GE(start.first, 3);
    EXPECT_LT(start.first, 8);
    const auto end = columnsWithText(2);
    EXPECT_LE(end.second, 197);
    EXPECT_GT(end.second, 190);
    const auto centre = columnsWithText(1);
    EXPECT_NEAR((centre.first + centre.second) / 2.0, 100.5, 3.0);
}

TEST_F(TextProgressPaint, MarqueeBlockOfA200PixelBarIs40PixelsLong) {
    CTextProgressCtrl& ctrl = MakeControl(wxSize(202, 20), PBS_MARQUEE);
    struct Case {
        int32_t nPos;
        int nFirstBlue, nBlueCount;
    };
    // Same block as in the geometry test: 20 % of 200 = 40 columns whose leading edge is at 1 +
    // position * 2, clipped to columns 1..200. Position 10 shows 20 columns from x 1, 60 shows
    // columns 81..120, and positions 0 and 120 show none.
    const Case cases[] = {{0, -1, 0},   {10, 1, 20},    {20, 1, 40},
                          {60, 81, 40}, {100, 161, 40}, {120, -1, 0}};
    for (const Case& c : cases) {
        ctrl.SetPos(c.nPos);
        const wxImage image = RenderControl(ctrl, kUntouched);
        int nFirst = -1;
        int nCount = 0;
        for (int x = 1; x < 201; ++x) {
            // Only row 10 is scanned; with text off, the bar colour there marks the block exactly.
            if (PixelAt(image, x, 10) == kBar) {
                nFirst = nFirst < 0 ? x : nFirst;
                ++nCount;
            }
        }
        EXPECT_EQ(nFirst, c.nFirstBlue) << "position " << c.nPos;
        EXPECT_EQ(nCount, c.nBlueCount) << "position " << c.nPos;
    }
}

TEST_F(TextProgressPaint, VerticalBarFillsFromTheBottom) {
    CTextProgressCtrl& ctrl = MakeControl(wxSize(24, 102), PBS_VERTICAL);
    // 25 of 0..100 on 100 inner rows fills the bottom 25 rows, y 76..100, and the 75 rows above
    // stay background.
    ctrl.SetPos(25);
    const wxImage image = RenderControl(ctrl, kUntouched);
    EXPECT_EQ(
        CountPixels(image, wxRect(1, 76, 22, 25), [](const wxColour& p) { return p != kBar; }), 0);
    EXPECT_EQ(CountPixels(image, wxRect(1, 1, 22, 75),
                          [](const wxColour& p) { return p != kBackground; }),
              0);
}

// A position change returns after the control has been painted on screen.
TEST_F(TextProgressPaint, PositionChangeRepaintsBeforeItReturns) {
    CTextProgressCtrl& ctrl = MakeControl(wxSize(202, 20));
    int nPaints = 0;
    // Skip lets the control's own paint handler still run after the count.
    ctrl.Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        ++nPaints;
        event.Skip();
    });
    wxGUIEventLoop loop;
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(1); });
    wxTimer check;
    check.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (nPaints > 0) {
            loop.Exit(0);
        }
    });
    // Waits in a nested loop for the first paint after Show; the watchdog ends the loop with 1 if
    // none comes within 20 seconds.
    m_pFrame->Show();
    watchdog.StartOnce(20000);
    check.Start(5);
    ASSERT_EQ(loop.Run(), 0) << "the control was never painted after Show";
    check.Stop();

    // No event loop runs between SetPos and the check, so a paint counted here happened inside
    // SetPos.
    for (int nPos = 1; nPos <= 3; ++nPos) {
        const int nBefore = nPaints;
        ctrl.SetPos(nPos);
        EXPECT_GT(nPaints, nBefore) << "position " << nPos;
    }
}

}  // namespace
