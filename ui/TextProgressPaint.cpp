#include <wx/dc.h>
#include <wx/settings.h>

#include "ui/MemDCPro.h"
#include "ui/TextProgressCtrl.h"

namespace {

wxColour Resolve(const wxColour& colour, wxSystemColour systemColour) {
    return colour.IsOk() ? colour : wxSystemSettings::GetColour(systemColour);
}

wxRect ToWxRect(const CBarRect& r) {
    return wxRect(r.left, r.top, r.Width(), r.Height());
}

void FillPart(wxDC& dc, const CBarRect& part, const CBarRect& inside, const wxColour& colour) {
    // A bar past the range's end (a range change does not move the position) stops at the
    // frame instead of painting over it.
    const CBarRect visible = Intersect(part, inside);
    if (visible.IsEmpty()) {
        return;
    }
    dc.SetBrush(wxBrush(colour));
    dc.DrawRectangle(ToWxRect(visible));
}

}  // namespace

CTextProgressCtrl::CColours CTextProgressCtrl::ResolveColours() const {
    return {Resolve(m_colorBar, wxSYS_COLOUR_HIGHLIGHT),
            Resolve(m_colorBackground, wxSYS_COLOUR_BTNFACE),
            Resolve(m_colorText, wxSYS_COLOUR_WINDOWTEXT),
            Resolve(m_colorTextOnBar, wxSYS_COLOUR_WINDOW)};
}

wxFont CTextProgressCtrl::PaintFont() const {
    if (GetFont().IsOk()) {
        return GetFont();
    }
    if (GetParent() != nullptr && GetParent()->GetFont().IsOk()) {
        return GetParent()->GetFont();
    }
    return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

// The text is turned at drawing time; the font for it is made once and kept, and made again
// only when the control's font has changed since.
const wxFont& CTextProgressCtrl::VerticalFont(const wxFont& paintFont) {
    if (!m_fontVertical.IsOk() || m_fontVerticalSource != paintFont) {
        m_fontVerticalSource = paintFont;
        m_fontVertical = paintFont;
    }
    return m_fontVertical;
}

// A flat sunken edge one pixel wide: shadow along the top and left, highlight along the
// bottom and right.
void CTextProgressCtrl::DrawFrame(wxDC& dc) const {
    const wxSize size = GetClientSize();
    const int w = size.GetWidth();
    const int h = size.GetHeight();
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    dc.DrawRectangle(0, 0, w, 1);
    dc.DrawRectangle(0, 0, 1, h);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT)));
    dc.DrawRectangle(0, h - 1, w, 1);
    dc.DrawRectangle(w - 1, 0, 1, h);
}

void CTextProgressCtrl::PaintTo(wxDC& target) {
    if (m_nLower >= m_nUpper) {
        return;
    }
    CMemDCPro surface(target, this);
    wxDC& dc = surface.GetDC();
    const CColours colours = ResolveColours();
    dc.SetFont(PaintFont());
    dc.SetPen(*wxTRANSPARENT_PEN);

    DrawFrame(dc);
    const wxSize size = GetClientSize();
    const CBarRect r{1, 1, size.GetWidth() - 1, size.GetHeight() - 1};
    const double f = FractionDone(m_nPos, m_nLower, m_nUpper);
    const bool bVertical = HasStyle(PBS_VERTICAL);
    const CBarParts parts = SplitBar(r, f, bVertical, HasStyle(PBS_MARQUEE), m_nBlockPercent);
    if (parts.bBeforeOn) {
        FillPart(dc, parts.before, r, colours.background);
    }
    FillPart(dc, parts.bar, r, colours.bar);
    if (parts.bAfterOn) {
        FillPart(dc, parts.after, r, colours.background);
    }
    DrawBarText(dc, parts, r, colours, bVertical);
}

void CTextProgressCtrl::DrawBarText(wxDC& dc, const CBarParts& parts, const CBarRect& r,
                                    const CColours& colours, bool bVertical) {
    const double f = FractionDone(m_nPos, m_nLower, m_nUpper);
    const wxString text = m_bShowPercent ? wxString::Format("%d%%", PercentShown(f)) : GetLabel();
    if (text.empty()) {
        return;
    }
    wxDCFontChanger font(dc);
    if (bVertical) {
        font.Set(VerticalFont(dc.GetFont()));
    }
    wxCoord cx = 0;
    wxCoord cy = 0;
    dc.GetTextExtent(text, &cx, &cy);
    const CBarPoint origin = TextOrigin(r, cx, cy, m_nAlign, bVertical);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);

    // The same text once per part, each time clipped to that part alone, so that its colour
    // changes exactly at the edges of the bar.
    auto drawIn = [&](const CBarRect& part, const wxColour& colour) {
        const CBarRect visible = Intersect(part, r);
        if (visible.IsEmpty()) {
            return;
        }
        wxDCClipper clip(dc, ToWxRect(visible));
        dc.SetTextForeground(colour);
        if (bVertical) {
            dc.DrawRotatedText(text, origin.x, origin.y, 90.0);
        } else {
            dc.DrawText(text, origin.x, origin.y);
        }
    };
    if (parts.bBeforeOn) {
        drawIn(parts.before, colours.text);
    }
    drawIn(parts.bar, colours.textOnBar);
    if (parts.bAfterOn) {
        drawIn(parts.after, colours.text);
    }
}
