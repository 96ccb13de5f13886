// The ui tests need a display and a GUI application object; without a display every test that
// draws skips with the reason, and the window-free tests still run.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include "tests/ui/UiTestSupport.h"

namespace {
bool g_bHaveDisplay = false;
}

#if defined(__SANITIZE_ADDRESS__)
// The toolkit's font and desktop-bus libraries keep caches for the life of the process; their
// stacks end inside those libraries, so leaks of this program's own objects still show.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libglib-2.0.so\n";
}
#endif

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
