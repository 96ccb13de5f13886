// A progress bar that paints itself completely through an off-screen surface: a flat sunken
// frame, the filled part, the rest, and one line of text (the percentage or the window text)
// whose colour changes exactly where it crosses the edge of the filled part. It can lay itself
// out vertically (PBS_VERTICAL) and run a marquee (PBS_MARQUEE). Used on the user-interface
// thread only. Its parent window owns it, as with every wx child; it owns its marquee timer,
// the marquee's direction and the font for turned text.
#pragma once

#include <wx/colour.h>
#include <wx/control.h>
#include <wx/font.h>
#include <wx/timer.h>

#include <cstdint>

#include "ui/ProgressGeometry.h"

class wxDC;

// Style bits of the control.
inline constexpr long PBS_VERTICAL = 0x04;  // bar grows upwards, text turned by 90 degrees
inline constexpr long PBS_MARQUEE = 0x08;   // a block slides to and fro under a timer

// The timer that drives the marquee.
inline constexpr int MARQUEE_TIMER_ID = 1;

// The two ends of the control's range; an upper end not above the lower one is an empty range.
struct CProgressRange {
    int32_t nLower = 0;
    int32_t nUpper = 0;
    friend bool operator==(const CProgressRange&, const CProgressRange&) = default;
};

class CTextProgressCtrl : public wxControl {
public:
    CTextProgressCtrl(wxWindow* pParent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = 0);
    ~CTextProgressCtrl() override;

    // The setters answer the value they replace. Those that change the picture return after the
    // paint has happened (when the control is on screen).

    // The range is stored as given; the position is brought into it at its next change only.
    CProgressRange SetRange(int32_t nLower, int32_t nUpper);
    CProgressRange GetRange() const { return {m_nLower, m_nUpper}; }
    // Clamped to the range, or up to the marquee's maximum in marquee mode.
    int32_t SetPos(int64_t nPos);
    int32_t GetPos() const { return m_nPos; }
    int32_t OffsetPos(int32_t nDelta);
    int32_t SetStep(int32_t nStep);
    // Advances by the step, wrapping around the range: 95 + 10 in 0..100 gives 5.
    int32_t StepIt();

    // A colour that is not IsOk() stands for the system colour of its role: the getters answer
    // the colour in effect, the setters the colour stored before.
    wxColour SetBarColour(const wxColour& colour);
    wxColour SetBkColour(const wxColour& colour);
    wxColour SetTextColour(const wxColour& colour);
    wxColour SetTextOnBarColour(const wxColour& colour);
    wxColour GetBarColour() const;
    wxColour GetBkColour() const;
    wxColour GetTextColour() const;
    wxColour GetTextOnBarColour() const;

    // On: the percentage done; off: the window text (SetLabel).
    bool ShowPercent(bool bShow);
    // Along the bar: 0 at its start, 2 at its end, anything else in the middle.
    int32_t SetTextAlign(int32_t nAlign);

    // Either way the percentage goes off and stays off. nPeriodMs is the time between two
    // marquee steps when turning on.
    void SetMarquee(bool bOn, uint32_t nPeriodMs);
    // The marquee block's length in percent of the bar's length.
    void SetMarqueeBlock(int32_t nPercent);
    // One unit along the range, turning at either end: what each tick of the marquee timer does.
    void StepMarquee();

    // Draws the whole control, as its paint does, into dc at the client coordinates; draws
    // nothing for an empty range.
    void PaintTo(wxDC& dc);

    bool AcceptsFocus() const override { return false; }

protected:
    wxSize DoGetBestSize() const override;

private:
    // The four colours in effect for one paint.
    struct CColours {
        wxColour bar;
        wxColour background;
        wxColour text;
        wxColour textOnBar;
    };

    wxColour ExchangeColour(wxColour& field, const wxColour& colour);
    int32_t PositionMaximum() const;
    bool HasStyle(long nStyleBit) const;
    void Repaint();

    CColours ResolveColours() const;
    wxFont PaintFont() const;
    void DrawFrame(wxDC& dc) const;
    const wxFont& VerticalFont(const wxFont& paintFont);
    void DrawBarText(wxDC& dc, const CBarParts& parts, const CBarRect& r, const CColours& colours,
                     bool bVertical);

    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnTimer(wxTimerEvent& event);

    bool m_bShowPercent = true;
    wxFont m_fontVertical;  // the paint font for turned text, made at the first vertical paint
    wxFont m_fontVerticalSource;  // the font m_fontVertical was made from
    // Not IsOk(): the system colour of the role.
    wxColour m_colorBar;
    wxColour m_colorBackground;
    wxColour m_colorText;
    wxColour m_colorTextOnBar;
    int32_t m_nAlign = 1;
    int32_t m_nPos = 0;
    int32_t m_nStep = 10;
    int32_t m_nLower = 0;
    int32_t m_nUpper = 100;
    int32_t m_nBlockPercent = 20;
    // +1 or -1. Kept across marquee off and on, so a marquee started again goes on the way it
    // last went.
    int32_t m_nMarqueeDir = 1;
    wxTimer m_marqueeTimer;
};
