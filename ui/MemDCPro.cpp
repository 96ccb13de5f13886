/*
 * Buffers one paint. The constructor reads the clip box, opens a bitmap-backed memory context
 * scaled like the target unless printing, and fills the area with the owner's background. GetDC
 * hands out whichever context is live, and the destructor blits the area back and releases the
 * bitmap. The order matters: the area is read before OpenOffscreen sizes the bitmap, and both
 * happen before FillBackground draws.
 */
#include "ui/MemDCPro.h"

#include <wx/dcprint.h>
#include <wx/dialog.h>
#include <wx/settings.h>
#include <wx/window.h>

#include <algorithm>
#include <cstdlib>

namespace {

// A printer context passed without bPrinting is still recognised here, so it too draws straight
// through.
bool IsPrinterContext(const wxDC& dc) {
    return dc.IsKindOf(wxCLASSINFO(wxPrinterDC));
}

// The dialog test comes first, so a dialog gets the button-face colour even when its own
// background colour is set.
wxColour BackgroundOf(wxWindow* pOwner, const wxDC& target) {
    if (dynamic_cast<wxDialog*>(pOwner) != nullptr) {
        return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    }
    if (pOwner != nullptr && pOwner->GetBackgroundColour().IsOk()) {
        return pOwner->GetBackgroundColour();
    }
    const wxBrush& brush = target.GetBackground();
    return brush.IsOk() ? brush.GetColour() : *wxWHITE;
}

}  // namespace

CMemDCPro::CMemDCPro(wxDC& target, wxWindow* pOwner, bool bPrinting)
    : m_bOffscreen(!bPrinting && !IsPrinterContext(target)), m_pTargetDC(&target) {
    target.GetClippingBox(m_rcArea);
    if (m_bOffscreen) {
        OpenOffscreen();
    }
    FillBackground(pOwner != nullptr ? pOwner : target.GetWindow());
}

CMemDCPro::~CMemDCPro() {
    if (!m_bOffscreen) {
        return;
    }
    // With an empty clip box nothing is copied, although the one-pixel bitmap still exists.
    if (!m_rcArea.IsEmpty()) {
        m_pTargetDC->Blit(m_rcArea.x, m_rcArea.y, m_rcArea.width, m_rcArea.height, &m_memDC,
                          m_rcArea.x, m_rcArea.y);
    }
    // Deselects the bitmap so that the memory context lets go of it before both members are
    // destroyed.
    m_memDC.SelectObject(wxNullBitmap);
}

wxDC& CMemDCPro::GetDC() {
    return m_bOffscreen ? static_cast<wxDC&>(m_memDC) : *m_pTargetDC;
}

void CMemDCPro::OpenOffscreen() {
    const wxDC& target = *m_pTargetDC;
    // An empty area still gets a pixel, so that drawing has a valid context; nothing is copied.
    const int nWidth = std::max(1, std::abs(target.LogicalToDeviceXRel(m_rcArea.width)));
    const int nHeight = std::max(1, std::abs(target.LogicalToDeviceYRel(m_rcArea.height)));
    m_bitmap.Create(nWidth, nHeight, target);
    m_memDC.SelectObject(m_bitmap);

    // The same logical coordinates address the same points here as on the target, with the
    // area's top-left corner at the bitmap's first pixel.
    m_memDC.SetMapMode(target.GetMapMode());
    double dX = 1.0;
    double dY = 1.0;
    target.GetUserScale(&dX, &dY);
    m_memDC.SetUserScale(dX, dY);
    target.GetLogicalScale(&dX, &dY);
    m_memDC.SetLogicalScale(dX, dY);
    // Logical (area.x, area.y) lands on bitmap pixel 0,0, and the destructor's Blit reads from
    // that same logical point.
    m_memDC.SetLogicalOrigin(m_rcArea.x, m_rcArea.y);
}

void CMemDCPro::FillBackground(wxWindow* pOwner) {
    wxDC& dc = GetDC();
    wxDCPenChanger pen(dc, *wxTRANSPARENT_PEN);
    wxDCBrushChanger brush(dc, wxBrush(BackgroundOf(pOwner, *m_pTargetDC)));
    dc.DrawRectangle(m_rcArea);
}
