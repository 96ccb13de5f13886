/*
 * Drives CTextProgressCtrl through SendProgressMessage with progress-bar messages (PBM_*) and the
 * control's TPBM_* extensions, checking each answer and the position it leaves behind. Each test
 * gets a fresh control in a frame that TearDown deletes. The tests cover the position, step and
 * range arithmetic, colour defaults, and the marquee, whose WM_TIMER messages move the position
 * back and forth.
 */
#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/settings.h>

#include "tests/ui/UiTestSupport.h"
#include "ui/ProgressMessages.h"
#include "ui/TextProgressCtrl.h"

namespace {

class TextProgressMessages : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY();
        m_pFrame = new wxFrame(nullptr, wxID_ANY, "messages");
        auto* pPanel = new wxPanel(m_pFrame);
        m_pCtrl = new CTextProgressCtrl(pPanel, wxID_ANY, wxPoint(0, 0), wxSize(202, 20));
    }
    void TearDown() override { delete m_pFrame; }

    // wParam is cast to unsigned because SendProgressMessage takes it that way. The static
    // overload lets a second control be driven in the same way.
    intptr_t Send(uint32_t msg, intptr_t wParam, intptr_t lParam) {
        return Send(*m_pCtrl, msg, wParam, lParam);
    }
    static intptr_t Send(CTextProgressCtrl& ctrl, uint32_t msg, intptr_t wParam, intptr_t lParam) {
        return SendProgressMessage(ctrl, msg, static_cast<uintptr_t>(wParam), lParam);
    }

    wxFrame* m_pFrame = nullptr;
    CTextProgressCtrl* m_pCtrl = nullptr;
};

// One control taken through a script of messages: each answer and the position after it.
TEST_F(TextProgressMessages, AnswersAsTheMessageInterfaceDefines) {
    struct Step {
        const char* name;
        uint32_t msg;
        intptr_t wParam, lParam, result, nPosAfter;
    };
    // One state runs through every step, starting with the range 0..100 and a step of 10. Packed
    // answers follow PackRange: 0..100 is 100 << 16, 0..70000 is 4464 << 16, 0..65535 is
    // 0xFFFF0000, and -50..100 is 0x0064FFCE because -50 is 0xFFCE. A new range leaves 70 below
    // its lower end of 80 until a position change, even a delta of 0, clamps it. In marquee mode
    // the clamp limit is 100 plus the block percentage: 120 for the initial 20, and 150 once the
    // block is 50.
    const Step steps[] = {
        {"initial position", PBM_GETPOS, 0, 0, 0, 0},
        {"set 95 answers the previous position", PBM_SETPOS, 95, 0, 0, 95},
        {"step wraps past the upper end", PBM_STEPIT, 0, 0, 95, 5},
        {"set 3", PBM_SETPOS, 3, 0, 5, 3},
        {"set step answers the previous step", PBM_SETSTEP, -10, 0, 10, 3},
        {"step wraps below the lower end", PBM_STEPIT, 0, 0, 3, 93},
        {"below the lower end stores the lower end", PBM_SETPOS, -5, 0, 93, 0},
        {"above the upper end stores the upper end", PBM_SETPOS, 150, 0, 0, 100},
        {"delta", PBM_DELTAPOS, -30, 0, 100, 70},
        {"range32 answers the previous range packed", PBM_SETRANGE32, 0, 70000, 100 << 16, 70},
        {"16-bit halves of a previous upper end of 70000", PBM_SETRANGE, 0, 0xFFFF0000, 4464 << 16,
         70},
        {"lower end asked", PBM_GETRANGE, 1, 0, 0, 70},
        {"upper end asked", PBM_GETRANGE, 0, 0, 65535, 70},
        {"range32 with a negative lower end", PBM_SETRANGE32, -50, 100, 0xFFFF0000, 70},
        {"the position is not brought into a new range", PBM_SETRANGE32, 80, 100, 0x0064FFCE, 70},
        {"until the next position change", PBM_DELTAPOS, 0, 0, 70, 80},
        {"back to 0..100", PBM_SETRANGE32, 0, 100, 0x00640050, 80},
        {"marquee on answers wParam", PBM_SETMARQUEE, 1, 1000000, 1, 80},
        {"marquee mode allows M = 120", PBM_SETPOS, 500, 0, 80, 120},
        {"block length answers wParam", TPBM_SETMARQUEEBLOCK, 50, 0, 50, 120},
        {"M follows the block: 150", PBM_SETPOS, 500, 0, 120, 150},
        {"marquee off", PBM_SETMARQUEE, 0, 0, 0, 150},
        {"normal mode clamps to the upper end again", PBM_SETPOS, 500, 0, 150, 100},
        {"marquee switched the percentage off", TPBM_SHOWPERCENT, 1, 0, 0, 100},
        {"percentage previous switch", TPBM_SHOWPERCENT, 0, 0, 1, 100},
        {"alignment answers the previous one", TPBM_ALIGNTEXT, 7, 0, 1, 100},
        {"alignment 7 kept", TPBM_ALIGNTEXT, 0, 0, 7, 100},
        {"erase is suppressed", WM_ERASEBKGND, 0, 0, 1, 100},
        {"unknown message", 0x7777, 1, 1, 0, 100},
    };
    // Reading the position after every message catches any change a message makes besides its
    // answer.
    for (const Step& s : steps) {
        EXPECT_EQ(Send(s.msg, s.wParam, s.lParam), s.result) << s.name;
        EXPECT_EQ(Send(PBM_GETPOS, 0, 0), s.nPosAfter) << s.name;
    }
}

TEST_F(TextProgressMessages, GetRangeFillsThePairWhenGiven) {
    Send(PBM_SETRANGE32, -7, 9);
    PBRANGE range{0, 0};
    // With an lParam pointing at a PBRANGE, both ends are written into it. The answer is still the
    // end chosen by wParam, where 0 means the upper end.
    EXPECT_EQ(Send(PBM_GETRANGE, 0, reinterpret_cast<intptr_t>(&range)), 9);
    EXPECT_EQ(range.iLow, -7);
    EXPECT_EQ(range.iHigh, 9);
}

TEST_F(TextProgressMessages, ColourSettersAnswerTheStoredValueGettersTheColourInEffect) {
    struct Field {
        const char* name;
        uint32_t setMsg, getMsg;
        wxSystemColour system;
    };
    const Field fields[] = {
        {"bar", PBM_SETBARCOLOR, TPBM_GETBARCOLOR, wxSYS_COLOUR_HIGHLIGHT},
        {"background", PBM_SETBKCOLOR, TPBM_GETBKCOLOR, wxSYS_COLOUR_BTNFACE},
        {"text", TPBM_SETTEXTCOLOR, TPBM_GETTEXTCOLOR, wxSYS_COLOUR_WINDOWTEXT},
        {"text on bar", TPBM_SETTEXTBARCOLOR, TPBM_GETTEXTBARCOLOR, wxSYS_COLOUR_WINDOW},
    };
    for (const Field& f : fields) {
        // While a colour is stored as CLR_DEFAULT, its getter answers the matching system colour
        // as a COLORREF. A setter answers the value stored before it, which is CLR_DEFAULT at
        // first and again after a reset.
        const wxColour system = wxSystemSettings::GetColour(f.system);
        const COLORREF systemRef = RGB(system.Red(), system.Green(), system.Blue());
        EXPECT_EQ(Send(f.getMsg, 0, 0), systemRef) << f.name;
        EXPECT_EQ(Send(f.setMsg, 0, RGB(1, 2, 3)), CLR_DEFAULT) << f.name;
        EXPECT_EQ(Send(f.getMsg, 0, 0), RGB(1, 2, 3)) << f.name;
        EXPECT_EQ(Send(f.setMsg, 0, CLR_DEFAULT), RGB(1, 2, 3)) << f.name;
        EXPECT_EQ(Send(f.getMsg, 0, 0), systemRef) << f.name;
        EXPECT_EQ(Send(f.setMsg, 0, CLR_DEFAULT), CLR_DEFAULT) << f.name;
    }
}

// Each control turns at either end on its own: a second bar, started while the first one runs
// backwards, still goes forwards, and neither moves the other.
TEST_F(TextProgressMessages, MarqueeStepTurnsAtEitherEndAndEachBarKeepsItsDirection) {
    // The marquee style is set directly rather than through PBM_SETMARQUEE. The ticks are WM_TIMER
    // messages sent by hand, so no real timer has to run.
    m_pCtrl->SetWindowStyleFlag(m_pCtrl->GetWindowStyleFlag() | PBS_MARQUEE);
    Send(PBM_SETPOS, 119, 0);
    struct Tick {
        intptr_t nTimerId, nPosAfter;
    };
    // From 119, one tick reaches 120, the marquee maximum, and the next turns back to 119. A tick
    // with timer id 2 changes nothing, and the following tick goes on down to 118.
    const Tick ticks[] = {{1, 120}, {1, 119}, {2, 119}, {1, 118}};
    for (const Tick& t : ticks) {
        Send(WM_TIMER, t.nTimerId, 0);
        EXPECT_EQ(Send(PBM_GETPOS, 0, 0), t.nPosAfter);
    }

    auto* pOther = new CTextProgressCtrl(m_pCtrl->GetParent(), wxID_ANY, wxPoint(0, 30),
                                         wxSize(100, 10), PBS_MARQUEE);
    Send(*pOther, PBM_SETPOS, 1, 0);
    Send(*pOther, WM_TIMER, 1, 0);
    EXPECT_EQ(Send(*pOther, PBM_GETPOS, 0, 0), 2) << "a new bar starts forwards";
    Send(WM_TIMER, 1, 0);
    EXPECT_EQ(Send(PBM_GETPOS, 0, 0), 117) << "the first bar still runs backwards";

    // Down to the lower end the second bar turns alone; the first goes on backwards.
    Send(*pOther, PBM_SETPOS, 0, 0);
    Send(*pOther, WM_TIMER, 1, 0);
    // From 0 the second bar moves to 1, and the tick after that moves the first bar from 117 to
    // 116, still downwards.
    EXPECT_EQ(Send(*pOther, PBM_GETPOS, 0, 0), 1);
    Send(WM_TIMER, 1, 0);
    EXPECT_EQ(Send(PBM_GETPOS, 0, 0), 116);
}

// Turned off and on again, a marquee goes on the way it last went.
TEST_F(TextProgressMessages, MarqueeStartedAgainKeepsItsDirection) {
    Send(PBM_SETMARQUEE, 1, 1000000);
    Send(PBM_SETPOS, 120, 0);
    Send(WM_TIMER, 1, 0);
    ASSERT_EQ(Send(PBM_GETPOS, 0, 0), 119);
    // Switching the marquee off and on between two ticks keeps the direction, so the next tick
    // goes on from 119 to 118 rather than up.
    Send(PBM_SETMARQUEE, 0, 0);
    Send(PBM_SETMARQUEE, 1, 1000000);
    Send(WM_TIMER, 1, 0);
    EXPECT_EQ(Send(PBM_GETPOS, 0, 0), 118);
    Send(PBM_SETMARQUEE, 0, 0);
}

// The marquee's timer really runs: the position moves while the event loop runs.
TEST_F(TextProgressMessages, MarqueeTimerMovesThePosition) {
    // A nested event loop: the check timer ends it with 0 once the position reaches 3, the
    // watchdog ends it with 1 after 20 seconds, and Run returns that code.
    wxGUIEventLoop loop;
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(1); });
    wxTimer check;
    check.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (m_pCtrl->GetPos() >= 3) {
            loop.Exit(0);
        }
    });
    Send(PBM_SETMARQUEE, 1, 10);
    watchdog.StartOnce(20000);
    check.Start(5);
    EXPECT_EQ(loop.Run(), 0) << "the marquee did not move within the watchdog's time";
    Send(PBM_SETMARQUEE, 0, 0);
    // The position is read after the marquee is switched off and is still at least 3, so switching
    // off does not reset it.
    EXPECT_GE(Send(PBM_GETPOS, 0, 0), 3);
}

}  // namespace
