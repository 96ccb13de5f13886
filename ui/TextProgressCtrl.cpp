/*
 * Holds the control's state and the setters that change it. Most setters store the new value and
 * call Repaint, which refreshes and updates at once; SetRange and SetStep only store. Every change
 * of position goes through SetPos, which clamps between the lower end and PositionMaximum. The
 * marquee timer, bound to OnTimer, calls StepMarquee on each tick.
 */
#include "ui/TextProgressCtrl.h"

#include <wx/dcclient.h>

#include <algorithm>
#include <utility>

namespace {

// The platform's timer bounds: shorter periods run at 10 ms, longer ones at the maximum.
int MarqueePeriod(uint32_t nPeriodMs) {
    // Keeps the unsigned period within what the int argument of wxTimer::Start can hold: 5 gives
    // 10, and 0xFFFFFFFF gives 0x7FFFFFFF.
    return static_cast<int>(std::clamp<uint32_t>(nPeriodMs, 10u, 0x7FFFFFFFu));
}

}  // namespace

CTextProgressCtrl::CTextProgressCtrl(wxWindow* pParent, wxWindowID id, const wxPoint& pos,
                                     const wxSize& size, long style)
    : m_marqueeTimer(this, MARQUEE_TIMER_ID) {
    // Everything is painted here, through one buffer: no erase in between, so no flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // wxBORDER_NONE is added because DrawFrame paints its own one-pixel frame inside the client
    // area.
    Create(pParent, id, pos, size, style | wxBORDER_NONE);
    Bind(wxEVT_PAINT, &CTextProgressCtrl::OnPaint, this);
    Bind(wxEVT_ERASE_BACKGROUND, &CTextProgressCtrl::OnEraseBackground, this);
    Bind(wxEVT_TIMER, &CTextProgressCtrl::OnTimer, this, MARQUEE_TIMER_ID);
}

CTextProgressCtrl::~CTextProgressCtrl() {
    // Stopped here so that no tick reaches StepMarquee while the control is being destroyed.
    m_marqueeTimer.Stop();
}

CProgressRange CTextProgressCtrl::SetRange(int32_t nLower, int32_t nUpper) {
    const CProgressRange previous = GetRange();
    // The position is left where it is, even outside the new range; PaintTo draws nothing while
    // the lower end is not below the upper end.
    m_nLower = nLower;
    m_nUpper = nUpper;
    return previous;
}

int32_t CTextProgressCtrl::SetPos(int64_t nPos) {
    const int32_t nPrevious = m_nPos;
    // The 64-bit argument lets OffsetPos add before clamping: 2147483600 + 100 comes out at the
    // upper end instead of wrapping round.
    m_nPos = ClampPosition(nPos, m_nLower, PositionMaximum());
    Repaint();
    return nPrevious;
}

int32_t CTextProgressCtrl::OffsetPos(int32_t nDelta) {
    return SetPos(static_cast<int64_t>(m_nPos) + nDelta);
}

int32_t CTextProgressCtrl::SetStep(int32_t nStep) {
    return std::exchange(m_nStep, nStep);
}

int32_t CTextProgressCtrl::StepIt() {
    return SetPos(SteppedPosition(m_nPos, m_nStep, m_nLower, m_nUpper));
}

wxColour CTextProgressCtrl::SetBarColour(const wxColour& colour) {
    return ExchangeColour(m_colorBar, colour);
}

wxColour CTextProgressCtrl::SetBkColour(const wxColour& colour) {
    return ExchangeColour(m_colorBackground, colour);
}

wxColour CTextProgressCtrl::SetTextColour(const wxColour& colour) {
    return ExchangeColour(m_colorText, colour);
}

wxColour CTextProgressCtrl::SetTextOnBarColour(const wxColour& colour) {
    return ExchangeColour(m_colorTextOnBar, colour);
}

wxColour CTextProgressCtrl::GetBarColour() const {
    return ResolveColours().bar;
}

wxColour CTextProgressCtrl::GetBkColour() const {
    return ResolveColours().background;
}

wxColour CTextProgressCtrl::GetTextColour() const {
    return ResolveColours().text;
}

wxColour CTextProgressCtrl::GetTextOnBarColour() const {
    return ResolveColours().textOnBar;
}

wxColour CTextProgressCtrl::ExchangeColour(wxColour& field, const wxColour& colour) {
    // Answers the stored colour, which may be invalid, and not the resolved colour that the
    // getters give.
    wxColour previous = std::exchange(field, colour);
    Repaint();
    return previous;
}

bool CTextProgressCtrl::ShowPercent(bool bShow) {
    const bool bPrevious = std::exchange(m_bShowPercent, bShow);
    Repaint();
    return bPrevious;
}

int32_t CTextProgressCtrl::SetTextAlign(int32_t nAlign) {
    const int32_t nPrevious = std::exchange(m_nAlign, nAlign);
    Repaint();
    return nPrevious;
}

void CTextProgressCtrl::SetMarquee(bool bOn, uint32_t nPeriodMs) {
    m_bShowPercent = false;
    if (bOn) {
        SetWindowStyleFlag(GetWindowStyleFlag() | PBS_MARQUEE);
        m_marqueeTimer.Start(MarqueePeriod(nPeriodMs));
    } else {
        m_marqueeTimer.Stop();
        // The position is not clamped when the marquee turns off. It can stay above the upper end
        // until it next changes, and FillPart then stops the bar at the frame.
        SetWindowStyleFlag(GetWindowStyleFlag() & ~PBS_MARQUEE);
    }
    Repaint();
}

void CTextProgressCtrl::SetMarqueeBlock(int32_t nPercent) {
    m_nBlockPercent = nPercent;
    Repaint();
}

// From hidden before the bar to hidden past it, and back.
void CTextProgressCtrl::StepMarquee() {
    const int32_t p = m_nPos;
    const int32_t nMaximum = MarqueeMaximum(m_nUpper, m_nBlockPercent);
    // With upper 100 and block 20 the maximum is 120: the position climbs to 120, turns, and falls
    // one unit per tick to the lower end.
    if (m_nMarqueeDir == 1 && p >= nMaximum) {
        m_nMarqueeDir = -1;
    } else if (m_nMarqueeDir == -1 && p <= m_nLower) {
        m_nMarqueeDir = 1;
    }
    SetPos(static_cast<int64_t>(p) + m_nMarqueeDir);
}

int32_t CTextProgressCtrl::PositionMaximum() const {
    return HasStyle(PBS_MARQUEE) ? MarqueeMaximum(m_nUpper, m_nBlockPercent) : m_nUpper;
}

bool CTextProgressCtrl::HasStyle(long nStyleBit) const {
    return (GetWindowStyleFlag() & nStyleBit) != 0;
}

// Synchronous, so the new state is on screen when the setter returns.
void CTextProgressCtrl::Repaint() {
    Refresh();
    Update();
}

wxSize CTextProgressCtrl::DoGetBestSize() const {
    return FromDIP(wxSize(150, 20));
}

void CTextProgressCtrl::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    PaintTo(dc);
}

void CTextProgressCtrl::OnEraseBackground(wxEraseEvent&) {}

void CTextProgressCtrl::OnTimer(wxTimerEvent&) {
    StepMarquee();
}
