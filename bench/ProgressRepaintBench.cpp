// Time per repaint of the text progress control: 10,000 position changes, each painted before
// the change returns, on a real control in a shown frame. Needs a display (xvfb-run -a).
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>

#include "ui/TextProgressCtrl.h"

namespace {

constexpr int kChanges = 10000;

// Runs the event loop until the control has been painted once, or 20 s have passed.
bool WaitForFirstPaint(const int& nPaints) {
    wxGUIEventLoop loop;
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(1); });
    wxTimer check;
    check.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (nPaints > 0) {
            loop.Exit(0);
        }
    });
    watchdog.StartOnce(20000);
    check.Start(5);
    return loop.Run() == 0;
}

// Runs one pass of position changes; withText also sets the bar's text first, as the dialog
// does for every finished tile. Prints the time per change and the paints it caused.
void RunPass(CTextProgressCtrl& ctrl, const int& nPaints, bool bWithText) {
    ctrl.SetPos(0);
    const int nPaintsBefore = nPaints;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= kChanges; ++i) {
        if (bWithText) {
            ctrl.SetLabel(wxString::Format("%d/%d", i, kChanges));
        }
        ctrl.SetPos(i);
    }
    const std::chrono::duration<double, std::micro> elapsed =
        std::chrono::steady_clock::now() - start;
    std::printf("%-28s %d changes, %d paints, %.1f us per change, %.3f s total\n",
                bWithText ? "position and count text:" : "position only:", kChanges,
                nPaints - nPaintsBefore, elapsed.count() / kChanges, elapsed.count() / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "no display: run under xvfb-run -a\n");
        return 2;
    }
    int nResult = 0;
    {
        auto* pFrame =
            new wxFrame(nullptr, wxID_ANY, "repaint bench", wxDefaultPosition, wxSize(660, 80));
        auto* pPanel = new wxPanel(pFrame);
        auto* pCtrl = new CTextProgressCtrl(pPanel, wxID_ANY, wxPoint(8, 8), wxSize(620, 22));
        int nPaints = 0;
        pCtrl->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
            ++nPaints;
            event.Skip();
        });
        pCtrl->SetRange(0, kChanges);
        pCtrl->ShowPercent(false);
        pFrame->Show();
        if (WaitForFirstPaint(nPaints)) {
            RunPass(*pCtrl, nPaints, false);
            RunPass(*pCtrl, nPaints, true);
        } else {
            std::fprintf(stderr, "the control was never painted\n");
            nResult = 1;
        }
        delete pFrame;
    }
    wxEntryCleanup();
    return nResult;
}
