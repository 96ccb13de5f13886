// Shared pieces of the ui tests: the display check and rendering a control into an image.
#pragma once

#include <wx/colour.h>
#include <wx/image.h>

class CTextProgressCtrl;

// True when wx started with a display (set by the test program's main).
bool HaveDisplay();

#define SKIP_WITHOUT_DISPLAY()                                                \
    do {                                                                      \
        if (!HaveDisplay()) {                                                 \
            GTEST_SKIP() << "no display: run the ui tests under xvfb-run -a"; \
        }                                                                     \
    } while (false)

// The control painted into a bitmap of its client size that was first filled with fill.
wxImage RenderControl(CTextProgressCtrl& ctrl, const wxColour& fill);

inline wxColour PixelAt(const wxImage& image, int x, int y) {
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}
