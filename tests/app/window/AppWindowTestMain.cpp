// The window tests need a display and a GUI application object; without a display every test
// skips with the reason. wx assertions and modal dialogs no test expected become test failures
// instead of a message box that would wait for a user who is not there.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include "tests/app/window/AppWindowTestSupport.h"

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str(), line) << "wx assertion in " << func.utf8_str() << ": "
                                          << cond.utf8_str() << " " << msg.utf8_str();
}

// Consulted after the hooks of wxTEST_DIALOG: a dialog that reaches it was not expected.
class CUnexpectedDialogGuard : public wxModalDialogHook {
protected:
    int Enter(wxDialog* pDialog) override {
        wxString text = pDialog->GetTitle();
        if (auto* pBox = dynamic_cast<wxMessageDialog*>(pDialog)) {
            text = pBox->GetMessage();
        }
        ADD_FAILURE() << "unexpected modal dialog: " << text.utf8_str();
        return wxID_CANCEL;
    }
    void Exit(wxDialog* /*pDialog*/) override {}
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    bool bHaveDisplay = false;
    CUnexpectedDialogGuard guard;
    if (!GTEST_FLAG_GET(list_tests)) {
        wxApp::SetInstance(new wxApp);
        bHaveDisplay = wxEntryStart(argc, argv);
    }
    app_window_test::SetHaveDisplay(bHaveDisplay);
    if (bHaveDisplay) {
        wxSetAssertHandler(FailOnAssert);
        guard.Register();
    }
    const int nResult = RUN_ALL_TESTS();
    if (bHaveDisplay) {
        guard.Unregister();
        wxEntryCleanup();
    }
    return nResult;
}
