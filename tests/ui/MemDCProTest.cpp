/*
 * Checks CMemDCPro, a drawing surface over a target wxMemoryDC: drawing through GetDC goes to an
 * offscreen buffer that covers only the target's clip box, and the buffer is copied into that box
 * when the surface is destroyed. Each test draws inside a scope and reads the target bitmap after
 * the scope ends, so the copy has already happened. An owner window given to the surface sets the
 * buffer's starting fill, and a printing surface has no buffer at all.
 */
#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/settings.h>

#include <memory>

#include "tests/ui/UiTestSupport.h"
#include "ui/MemDCPro.h"

namespace {

// Magenta fill of the target before each test, so any pixel still in this colour was never written
// by the surface.
const wxColour kOld(255, 0, 255);
const wxColour kDrawn(0, 128, 0);

class MemDCProTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY();
        m_bitmap.Create(100, 50);
        m_pTarget = std::make_unique<wxMemoryDC>(m_bitmap);
        m_pTarget->SetBackground(wxBrush(kOld));
        m_pTarget->Clear();
    }

    wxImage TargetImage() {
        // Takes the bitmap out of the context before converting it, because the context is left
        // holding no bitmap; call this only after all drawing is done.
        m_pTarget->SelectObject(wxNullBitmap);
        return m_bitmap.ConvertToImage();
    }

    wxBitmap m_bitmap;
    std::unique_ptr<wxMemoryDC> m_pTarget;  // made in SetUp: a context needs a display
};

TEST_F(MemDCProTest, OnlyTheClipBoxIsBufferedAndCopied) {
    m_pTarget->SetClippingRegion(wxRect(10, 10, 30, 20));
    {
        CMemDCPro surface(*m_pTarget);
        EXPECT_TRUE(surface.IsOffscreen());
        EXPECT_EQ(surface.GetArea(), wxRect(10, 10, 30, 20));
        wxDC& dc = surface.GetDC();
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(kDrawn));
        dc.DrawRectangle(0, 0, 100, 50);  // the part outside the area falls off the buffer
    }
    m_pTarget->DestroyClippingRegion();
    const wxImage image = TargetImage();
    // The area spans x 10..39 and y 10..29 (origin 10,10, size 30 by 20). Its corners are drawn,
    // while the pixels just left of, right of and below it keep the old colour, as does a far
    // corner that the full-size rectangle would have covered.
    EXPECT_EQ(PixelAt(image, 10, 10), kDrawn);
    EXPECT_EQ(PixelAt(image, 39, 29), kDrawn);
    EXPECT_EQ(PixelAt(image, 9, 10), kOld);
    EXPECT_EQ(PixelAt(image, 40, 15), kOld);
    EXPECT_EQ(PixelAt(image, 20, 30), kOld);
    EXPECT_EQ(PixelAt(image, 90, 45), kOld);
}

TEST_F(MemDCProTest, NothingReachesTheTargetBeforeTheSurfaceCloses) {
    {
        CMemDCPro surface(*m_pTarget);
        surface.GetDC().SetBrush(wxBrush(kDrawn));
        surface.GetDC().DrawRectangle(0, 0, 100, 50);
        // A copy taken while the surface is still open shows the old fill in the middle.
        wxBitmap copy = m_bitmap.GetSubBitmap(wxRect(0, 0, 100, 50));
        EXPECT_EQ(PixelAt(copy.ConvertToImage(), 50, 25), kOld);
    }
    EXPECT_EQ(PixelAt(TargetImage(), 50, 25), kDrawn);
}

TEST_F(MemDCProTest, AreaStartsWithTheBackgroundOfItsWindow) {
    auto* pFrame = new wxFrame(nullptr, wxID_ANY, "owner");
    pFrame->SetBackgroundColour(wxColour(10, 20, 30));
    auto* pDialog = new wxDialog(pFrame, wxID_ANY, "dialog");
    pDialog->SetBackgroundColour(wxColour(200, 10, 10));  // a dialog still gets button face
    m_pTarget->SetBackground(wxBrush(wxColour(40, 50, 60)));
    struct Case {
        const char* name;
        wxWindow* pOwner;
        wxColour expected;
    };
    const Case cases[] = {
        {"no window: the context's background", nullptr, wxColour(40, 50, 60)},
        {"a window: its background colour", pFrame, wxColour(10, 20, 30)},
        {"a dialog: button face", pDialog, wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)},
    };
    for (const Case& c : cases) {
        { CMemDCPro surface(*m_pTarget, c.pOwner); }
        m_pTarget->SelectObject(wxNullBitmap);
        EXPECT_EQ(PixelAt(m_bitmap.ConvertToImage(), 50, 25), c.expected) << c.name;
        // Selected again so that the next case's surface has a target to draw into.
        m_pTarget->SelectObject(m_bitmap);
    }
    delete pFrame;
}

TEST_F(MemDCProTest, PrintingDrawsStraightToTheTarget) {
    // The third argument turns printing on: there is no offscreen buffer, and GetDC is the target
    // context itself.
    CMemDCPro surface(*m_pTarget, nullptr, true);
    EXPECT_FALSE(surface.IsOffscreen());
    EXPECT_EQ(&surface.GetDC(), m_pTarget.get());
}

}  // namespace
