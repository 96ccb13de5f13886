// A progress bar that paints itself completely through an off-screen surface: a flat sunken
// frame, the filled part, the rest, and one line of text (the percentage or the window text)
// whose colour changes exactly where it crosses the edge of the filled part. It can lay itself
// out vertically (PBS_VERTICAL) and run a marquee (PBS_MARQUEE). It is driven by messages
// through SendMessage, on the user-interface thread only. Its parent window owns it, as with
// every wx child; it owns its marquee timer and the font for turned text.
#pragma once

#include <wx/colour.h>
#include <wx/control.h>
#include <wx/font.h>
#include <wx/timer.h>

#include <cstdint>

#include "ui/ProgressGeometry.h"
#include "ui/ProgressMessages.h"

class wxDC;

class CTextProgressCtrl : public wxControl {
public:
    CTextProgressCtrl(wxWindow* pParent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = 0);
    ~CTextProgressCtrl() override;

    // One message of the interface in ProgressMessages.h; unknown messages answer 0. Messages
    // that repaint return after the paint has happened (when the control is on screen).
    intptr_t SendMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);

    // Draws the whole control, as its paint does, into dc at the client coordinates; draws
    // nothing for an empty range.
    void PaintTo(wxDC& dc);

    bool AcceptsFocus() const override { return false; }

    // The direction the marquee moves in, shared by every instance: +1 or -1.
    static int32_t s_nMarqueeDir;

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

    intptr_t SetPosition(int64_t nPos);
    intptr_t SetRange(int32_t nLower, int32_t nUpper);
    intptr_t GetRange(uintptr_t wParam, intptr_t lParam) const;
    intptr_t SetColour(COLORREF& field, intptr_t lParam);
    void SetMarquee(bool bOn, intptr_t lParam);
    void MarqueeStep();
    int32_t PositionMaximum() const;
    bool HasStyle(long nStyleBit) const;
    void Repaint();

    CColours ResolveColours() const;
    static COLORREF ToColorref(const wxColour& colour);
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
    COLORREF m_colorBar = CLR_DEFAULT;
    COLORREF m_colorBackground = CLR_DEFAULT;
    COLORREF m_colorText = CLR_DEFAULT;
    COLORREF m_colorTextOnBar = CLR_DEFAULT;
    int32_t m_nAlign = 1;
    int32_t m_nPos = 0;
    int32_t m_nStep = 10;
    int32_t m_nLower = 0;
    int32_t m_nUpper = 100;
    int32_t m_nBlockPercent = 20;
    wxTimer m_marqueeTimer;
};
