/*
 * Paints the control into an off-screen bitmap that was first cleared to the fill colour, so tests
 * can read back its pixels.
 */
#include "tests/ui/UiTestSupport.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

#include "ui/TextProgressCtrl.h"

wxImage RenderControl(CTextProgressCtrl& ctrl, const wxColour& fill) {
    wxBitmap bitmap(ctrl.GetClientSize());
    {
        // The DC lives in its own scope so that it lets go of the bitmap before ConvertToImage
        // reads it.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(fill));
        dc.Clear();
        ctrl.PaintTo(dc);
    }
    return bitmap.ConvertToImage();
}
