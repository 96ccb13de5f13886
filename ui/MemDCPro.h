// An off-screen surface for one paint: drawing goes into a memory bitmap that covers only the
// area being repainted, started with the window's background, and reaches the target in one
// block copy when the surface closes, so the user never sees a half-drawn picture. On a
// printer context nothing is buffered and drawing goes straight to the target.
#pragma once

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/gdicmn.h>

class wxWindow;

// A local object of a paint handler, made after the paint context and gone before it. It does
// not own the target or the window; it owns its memory context and bitmap for the paint.
class CMemDCPro {
public:
    // The area is the target's clip box (the region to repaint, for a paint context). pOwner is
    // the window whose background fills it first: a dialog gives the button-face colour, any
    // other window its background colour; without one (pOwner null and the target tied to no
    // window) the target's background brush colour is used. bPrinting, or a wxPrinterDC target,
    // draws straight through.
    explicit CMemDCPro(wxDC& target, wxWindow* pOwner = nullptr, bool bPrinting = false);
    // Copies the area onto the target (off-screen only) and releases the bitmap.
    virtual ~CMemDCPro();

    CMemDCPro(const CMemDCPro&) = delete;
    CMemDCPro& operator=(const CMemDCPro&) = delete;

    // Where the paint draws, in the target's logical coordinates.
    wxDC& GetDC();
    bool IsOffscreen() const { return m_bOffscreen; }
    const wxRect& GetArea() const { return m_rcArea; }

private:
    void OpenOffscreen();
    void FillBackground(wxWindow* pOwner);

    bool m_bOffscreen;
    wxBitmap m_bitmap;   // as large as m_rcArea in device pixels
    wxMemoryDC m_memDC;  // holds m_bitmap while the surface is open
    wxDC* m_pTargetDC;   // receives the picture; not owned
    wxRect m_rcArea;     // the target's clip box, logical units
};
