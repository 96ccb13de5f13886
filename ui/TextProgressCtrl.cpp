#include "ui/TextProgressCtrl.h"

#include <wx/dcclient.h>

#include <algorithm>
#include <utility>

int32_t CTextProgressCtrl::s_nMarqueeDir = 1;

namespace {

// The platform's timer bounds: shorter periods run at 10 ms, longer ones at the maximum.
int MarqueePeriod(intptr_t lParam) {
    const uint32_t nPeriod = static_cast<uint32_t>(lParam);
    return static_cast<int>(std::clamp<uint32_t>(nPeriod, 10u, 0x7FFFFFFFu));
}

int32_t AsInt32(uintptr_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

CTextProgressCtrl::CTextProgressCtrl(wxWindow* pParent, wxWindowID id, const wxPoint& pos,
                                     const wxSize& size, long style)
    : m_marqueeTimer(this, MARQUEE_TIMER_ID) {
    // Everything is painted here, through one buffer: no erase in between, so no flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(pParent, id, pos, size, style | wxBORDER_NONE);
    Bind(wxEVT_PAINT, &CTextProgressCtrl::OnPaint, this);
    Bind(wxEVT_ERASE_BACKGROUND, &CTextProgressCtrl::OnEraseBackground, this);
    Bind(wxEVT_TIMER, &CTextProgressCtrl::OnTimer, this, MARQUEE_TIMER_ID);
}

CTextProgressCtrl::~CTextProgressCtrl() {
    m_marqueeTimer.Stop();
}

intptr_t CTextProgressCtrl::SendMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case WM_ERASEBKGND:
            return 1;
        case WM_TIMER:
            if (wParam == MARQUEE_TIMER_ID) {
                MarqueeStep();
            }
            return 0;
        case PBM_SETRANGE:
            return SetRange(static_cast<int32_t>(lParam & 0xFFFF),
                            static_cast<int32_t>((lParam >> 16) & 0xFFFF));
        case PBM_SETRANGE32:
            return SetRange(AsInt32(wParam), static_cast<int32_t>(lParam));
        case PBM_GETRANGE:
            return GetRange(wParam, lParam);
        case PBM_SETPOS:
            return SetPosition(AsInt32(wParam));
        case PBM_DELTAPOS:
            return SetPosition(static_cast<int64_t>(m_nPos) + AsInt32(wParam));
        case PBM_STEPIT:
            return SetPosition(SteppedPosition(m_nPos, m_nStep, m_nLower, m_nUpper));
        case PBM_SETSTEP:
            return std::exchange(m_nStep, AsInt32(wParam));
        case PBM_GETPOS:
            return m_nPos;
        case PBM_SETBARCOLOR:
            return SetColour(m_colorBar, lParam);
        case PBM_SETBKCOLOR:
            return SetColour(m_colorBackground, lParam);
        case TPBM_SETTEXTCOLOR:
            return SetColour(m_colorText, lParam);
        case TPBM_SETTEXTBARCOLOR:
            return SetColour(m_colorTextOnBar, lParam);
        case TPBM_GETBARCOLOR:
            return ToColorref(ResolveColours().bar);
        case TPBM_GETBKCOLOR:
            return ToColorref(ResolveColours().background);
        case TPBM_GETTEXTCOLOR:
            return ToColorref(ResolveColours().text);
        case TPBM_GETTEXTBARCOLOR:
            return ToColorref(ResolveColours().textOnBar);
        case TPBM_SHOWPERCENT: {
            const bool bPrevious = std::exchange(m_bShowPercent, wParam != 0);
            Repaint();
            return bPrevious ? 1 : 0;
        }
        case TPBM_ALIGNTEXT: {
            const int32_t nPrevious = std::exchange(m_nAlign, AsInt32(wParam));
            Repaint();
            return nPrevious;
        }
        case PBM_SETMARQUEE:
            SetMarquee(wParam != 0, lParam);
            return static_cast<intptr_t>(wParam);
        case TPBM_SETMARQUEEBLOCK:
            m_nBlockPercent = AsInt32(wParam);
            Repaint();
            return static_cast<intptr_t>(wParam);
        default:
            return 0;
    }
}

intptr_t CTextProgressCtrl::SetPosition(int64_t nPos) {
    const int32_t nPrevious = m_nPos;
    m_nPos = ClampPosition(nPos, m_nLower, PositionMaximum());
    Repaint();
    return nPrevious;
}

intptr_t CTextProgressCtrl::SetRange(int32_t nLower, int32_t nUpper) {
    const uint32_t nPrevious = PackRange(m_nLower, m_nUpper);
    m_nLower = nLower;
    m_nUpper = nUpper;
    return nPrevious;
}

intptr_t CTextProgressCtrl::GetRange(uintptr_t wParam, intptr_t lParam) const {
    if (lParam != 0) {
        auto* pRange = reinterpret_cast<PBRANGE*>(lParam);
        pRange->iLow = m_nLower;
        pRange->iHigh = m_nUpper;
    }
    return wParam != 0 ? m_nLower : m_nUpper;
}

intptr_t CTextProgressCtrl::SetColour(COLORREF& field, intptr_t lParam) {
    const COLORREF previous = std::exchange(field, static_cast<COLORREF>(lParam));
    Repaint();
    return previous;
}

void CTextProgressCtrl::SetMarquee(bool bOn, intptr_t lParam) {
    m_bShowPercent = false;
    if (bOn) {
        SetWindowStyleFlag(GetWindowStyleFlag() | PBS_MARQUEE);
        m_marqueeTimer.Start(MarqueePeriod(lParam));
    } else {
        m_marqueeTimer.Stop();
        SetWindowStyleFlag(GetWindowStyleFlag() & ~PBS_MARQUEE);
    }
    Repaint();
}

// One unit per tick, turning at either end: from hidden before the bar to hidden past it.
void CTextProgressCtrl::MarqueeStep() {
    const int32_t p = m_nPos;
    const int32_t nMaximum = MarqueeMaximum(m_nUpper, m_nBlockPercent);
    if (s_nMarqueeDir == 1 && p >= nMaximum) {
        s_nMarqueeDir = -1;
    } else if (s_nMarqueeDir == -1 && p <= m_nLower) {
        s_nMarqueeDir = 1;
    }
    SetPosition(static_cast<int64_t>(p) + s_nMarqueeDir);
}

int32_t CTextProgressCtrl::PositionMaximum() const {
    return HasStyle(PBS_MARQUEE) ? MarqueeMaximum(m_nUpper, m_nBlockPercent) : m_nUpper;
}

bool CTextProgressCtrl::HasStyle(long nStyleBit) const {
    return (GetWindowStyleFlag() & nStyleBit) != 0;
}

// Synchronous, so the new state is on screen when the message returns.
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
    MarqueeStep();
}
