// The ui tests need a display and a GUI application object; without a display every test that
// draws skips with the reason, and the window-free tests still run.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include "tests/ui/UiTestSupport.h"

namespace {
bool g_bHaveDisplay = false;
}

bool HaveDisplay() {
    return g_bHaveDisplay;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) {
        wxApp::SetInstance(new wxApp);
        g_bHaveDisplay = wxEntryStart(argc, argv);
    }
    const int nResult = RUN_ALL_TESTS();
    if (g_bHaveDisplay) {
        wxEntryCleanup();
    }
    return nResult;
}
