// The Enter and Escape keys: which command runs for the control that has the focus.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <string>

#include "app/window/OrvelleDlg.h"
#include "platform/UserLanguage.h"
#include "tests/app/window/AppWindowTestSupport.h"

namespace {

using app_window_test::CAreaInput;
using app_window_test::DialogTest;
using app_window_test::PumpUntil;
using app_window_test::RunCommand;

enum class ECommand { DownLoad, SavePath, RunInBackground, Exit, Nothing, Cancel };

const char* NameOf(ECommand command) {
    switch (command) {
        case ECommand::DownLoad:
            return "DownLoad";
        case ECommand::SavePath:
            return "Save Path";
        case ECommand::RunInBackground:
            return "Run in Backgrounder";
        case ECommand::Exit:
            return "Exit";
        case ECommand::Nothing:
            return "nothing";
        case ECommand::Cancel:
            return "Cancel";
    }
    return "?";
}

// Closes the folder picker the Save Path command opens, choosing nothing.
class CExpectFolderPicker : public wxExpectModalBase<wxDirDialog, CExpectFolderPicker> {
protected:
    int OnInvoked(wxDirDialog* /*pPicker*/) const override { return wxID_CANCEL; }
};

// A key as the window's key hook receives it, with the control holding the focus.
void PressKey(COrvelleDlg& dlg, int keyCode) {
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = keyCode;
    key.SetEventObject(wxWindow::FindFocus());
    dlg.ProcessWindowEvent(key);
}

class DialogKeys : public DialogTest {
protected:
    void Reopen() {
        if (m_pDlg) {
            m_pDlg->Destroy();
            wxTheApp->ProcessIdle();
            m_pDlg = nullptr;
        }
        OpenDialog();
        // Inputs that read but fail a check, so that DownLoad shows its message and starts
        // nothing.
        EnterArea({"1", "1", "2", "-1", "17", "16"});
    }
};

// Regression: every Enter went to the OK path and ended the program, also on a focused button;
// then Enter in a field (typed to end a number) still quit. The window marks no default button,
// so Enter outside a button does nothing.
TEST_F(DialogKeys, EnterPressesTheFocusedButtonAndDoesNothingElsewhere) {
    static const struct {
        int focused;
        int key;
        ECommand command;
    } kCases[] = {
        {IDC_DOWNLOAD, WXK_RETURN, ECommand::DownLoad},
        {IDC_DOWNLOAD, WXK_NUMPAD_ENTER, ECommand::DownLoad},
        {IDC_RUN_IN_BACKGROUND, WXK_RETURN, ECommand::RunInBackground},
        {IDC_SAVE_PATH, WXK_RETURN, ECommand::SavePath},
        {IDC_EXIT, WXK_RETURN, ECommand::Exit},
        {IDC_LT_LON, WXK_RETURN, ECommand::Nothing},
        {IDC_TASK_NO, WXK_NUMPAD_ENTER, ECommand::Nothing},
        {IDC_MAP_SERVER, WXK_RETURN, ECommand::Nothing},
        {IDC_DOWNLOAD, WXK_ESCAPE, ECommand::Cancel},
        {IDC_LT_LON, WXK_ESCAPE, ECommand::Cancel},
    };
    SKIP_WITHOUT_DISPLAY();
    for (const auto& c : kCases) {
        const std::string name =
            std::to_string(c.focused) + " key " + std::to_string(c.key) + ": " + NameOf(c.command);
        Reopen();
        m_pDlg->FindWindow(c.focused)->SetFocus();
        ASSERT_TRUE(PumpUntil([&] {
            return wxWindow::FindFocus() != nullptr &&
                   (wxWindow::FindFocus()->GetId() == c.focused ||
                    wxWindow::FindFocus()->GetParent()->GetId() == c.focused);
        })) << name;

        if (c.command == ECommand::SavePath) {
            wxTEST_DIALOG(PressKey(*m_pDlg, c.key), CExpectFolderPicker());
        } else {
            PressKey(*m_pDlg, c.key);
        }
        switch (c.command) {
            case ECommand::DownLoad:
                EXPECT_EQ(StatusText(),
                          "Invalid zoom range! Levels go from -2 to 17 (zooms 19 to 0), the first "
                          "not above the last.")
                    << name;
                EXPECT_FALSE(m_pDlg->IsEnded()) << name;
                break;
            case ECommand::SavePath:
            case ECommand::RunInBackground:
                EXPECT_FALSE(m_pDlg->IsEnded()) << name;
                EXPECT_EQ(StatusText(), "") << name;
                break;
            case ECommand::Nothing:
                EXPECT_FALSE(m_pDlg->IsEnded()) << name;
                EXPECT_EQ(StatusText(), "") << name << ": no DownLoad either";
                EXPECT_FALSE(m_pDlg->IsRunning()) << name;
                break;
            case ECommand::Exit:
                EXPECT_TRUE(m_pDlg->IsEnded()) << name;
                EXPECT_EQ(m_pDlg->EndResult(), wxID_OK) << name;
                break;
            case ECommand::Cancel:
                EXPECT_TRUE(m_pDlg->IsEnded()) << name;
                EXPECT_EQ(m_pDlg->EndResult(), wxID_CANCEL) << name;
                break;
        }
    }
}

// Real keys from the X server: GTK must hand Enter to the key hook with the button focused,
// and Space stays GTK's own press of the focused button.
TEST_F(DialogKeys, RealKeysOnTheFocusedDownLoadButtonPressIt) {
    static const struct {
        const char* key;
        CAreaInput area;
        const char* message;
    } kCases[] = {
        {"Return",
         {"1", "1", "2", "-1", "17", "16"},
         "Invalid zoom range! Levels go from -2 to 17 (zooms 19 to 0), the first not above the "
         "last."},
        {"space",
         {"2", "1", "1", "-1", "17", "17"},
         "Invalid longitude range! Longitudes go from -180 to 180, left west of right."},
    };
    SKIP_WITHOUT_DISPLAY();
    Reopen();
    std::string window;
    ASSERT_TRUE(PumpUntil([&] { return !(window = app_window_test::DialogXWindow()).empty(); }));
    for (const auto& c : kCases) {
        EnterArea(c.area);
        m_pDlg->FindWindow(IDC_DOWNLOAD)->SetFocus();
        RunCommand("xdotool windowfocus --sync " + window + " key " + c.key);
        EXPECT_TRUE(PumpUntil([&] { return StatusText() == c.message; }))
            << c.key << ": " << StatusText();
        EXPECT_FALSE(m_pDlg->IsEnded()) << c.key;
    }
}

// The control that holds the focus, as one of the window's ids: the editable part of a list or a
// spin box counts as the list or the box. 0 for none.
int FocusedId(COrvelleDlg& dlg) {
    for (wxWindow* pWindow = wxWindow::FindFocus(); pWindow; pWindow = pWindow->GetParent()) {
        if (pWindow == &dlg) {
            return 0;
        }
        if (pWindow->GetId() >= IDC_DOWNLOAD && pWindow->GetId() <= IDC_REFRESH_DAYS) {
            return pWindow->GetId();
        }
    }
    return 0;
}

// Regression: the window opened with the focus on no field, and Tab went from Exit to Save Path,
// the Refresh box and its days before coming back to the first field.
TEST_F(DialogKeys, OpensInTheFirstFieldAndTabFollowsTheLayout) {
    SKIP_WITHOUT_DISPLAY();
    OpenDialog();
    std::string window;
    ASSERT_TRUE(PumpUntil([&] { return !(window = app_window_test::DialogXWindow()).empty(); }));
    RunCommand("xdotool windowfocus --sync " + window);
    ASSERT_TRUE(PumpUntil([&] { return FocusedId(*m_pDlg) == IDC_LT_LON; }))
        << "focused: " << FocusedId(*m_pDlg);

    // Row by row, left to right; Stop is skipped while no run goes. A list's arrow button is a
    // stop of its own in GTK, inside the list, and is passed with one more Tab.
    static const int kOrder[] = {
        IDC_LT_LAT,
        IDC_RB_LON,
        IDC_RB_LAT,
        IDC_PICK_ON_MAP,
        IDC_AREA_FROM_FILE,
        IDC_MIN_LEVEL,
        IDC_MAX_LEVEL,
        IDC_MAP_SERVER,
        IDC_LANGUAGE,
        IDC_SAVE_PATH,
        IDC_SAVE_FOLDER,
        IDC_SKIP_SAVED,
        IDC_TASK_NO,
        IDC_DOWNLOAD,
        IDC_REFRESH_OLD,
        IDC_REFRESH_DAYS,
        IDC_RUN_IN_BACKGROUND,
        IDC_EXIT,
        IDC_LT_LON,
    };
    int previous = IDC_LT_LON;
    for (int next : kOrder) {
        RunCommand("xdotool windowfocus --sync " + window + " key Tab");
        ASSERT_TRUE(PumpUntil([&] { return FocusedId(*m_pDlg) != previous; }));
        if (FocusedId(*m_pDlg) == 0) {
            RunCommand("xdotool windowfocus --sync " + window + " key Tab");
            ASSERT_TRUE(PumpUntil([&] { return FocusedId(*m_pDlg) != 0; }));
        }
        ASSERT_EQ(FocusedId(*m_pDlg), next)
            << "Tab from " << previous << " went to " << FocusedId(*m_pDlg) << ", not " << next;
        previous = FocusedId(*m_pDlg);
    }
    EXPECT_FALSE(m_pDlg->IsEnded());
}

// Regression: the task field dropped '-' and letters as they were typed while the other number
// fields took them, so "-4" became "4" without a word. It shows what was typed and is checked
// as the others are.
TEST_F(DialogKeys, TheTaskFieldTakesWhatIsTypedAndNamesItselfWhenItDoesNotRead) {
    SKIP_WITHOUT_DISPLAY();
    Reopen();
    std::string window;
    ASSERT_TRUE(PumpUntil([&] { return !(window = app_window_test::DialogXWindow()).empty(); }));
    auto* pTasks = dynamic_cast<wxTextCtrl*>(m_pDlg->FindWindow(IDC_TASK_NO));
    pTasks->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return FocusedId(*m_pDlg) == IDC_TASK_NO; }));
    pTasks->SelectAll();
    RunCommand("xdotool windowfocus --sync " + window + " type -- '-4x'");
    EXPECT_TRUE(PumpUntil([&] { return Text(IDC_TASK_NO) == "-4x"; })) << Text(IDC_TASK_NO);

    m_pDlg->OnDownload();
    EXPECT_EQ(StatusText(), FieldMessage(L"Number of Concurrent Download Tasks",
                                         EFieldValue::PositiveInteger, UserLanguageCode() != "zh"));
    EXPECT_EQ(Text(IDC_TASK_NO), "-4x");
    EXPECT_FALSE(m_pDlg->IsRunning());
}

}  // namespace
