// Run in Backgrounder: hiding to a notification area when one runs, staying on screen (minimised)
// when none does, and the icon's double click bringing the window back.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include <memory>

#include <sstream>
#include <string>
#include <vector>

#include "app/window/OrvelleDlg.h"
#include "app/window/OrvelleTrayIcon.h"
#include "tests/app/window/AppWindowTestSupport.h"

namespace {

using app_window_test::CChildProcess;
using app_window_test::DialogTest;
using app_window_test::PumpUntil;
using app_window_test::RunCommand;

// In the bottom-right corner: windows of tests running side by side on the same display open
// in the top-left corner and would cover the icon there, taking the clicks meant for it.
const std::vector<std::string> kTrayerArgs = {
    "trayer", "--edge",        "bottom", "--align",
    "right",  "--SetDockType", "false",  "--SetPartialStrut",
    "false",  "--widthtype",   "request"};

// The one window of this process on screen besides the dialog (captioned "Orvelle"): its icon,
// embedded in the notification area. Empty until it is there.
std::string VisibleIconWindow() {
    std::istringstream windows(
        RunCommand("xdotool search --onlyvisible --pid " + std::to_string(::getpid())));
    std::vector<std::string> icons;
    for (std::string window; std::getline(windows, window);) {
        if (RunCommand("xdotool getwindowname " + window) != "Orvelle\n") {
            icons.push_back(window);
        }
    }
    return icons.size() == 1 ? icons.front() : std::string();
}

// A real double click of the left button, with the pointer on the window.
void DoubleClickWindow(const std::string& window) {
    RunCommand("xdotool mousemove --window " + window + " 8 8 click --repeat 2 --delay 80 1");
}

void SendIconDoubleClick(COrvelleTrayIcon& icon) {
    wxTaskBarIconEvent event(wxEVT_TASKBAR_LEFT_DCLICK, &icon);
    icon.ProcessEvent(event);
}

using DialogBackground = DialogTest;

// The icon's double click reaches the dialog without a notification area too: the icon needs
// none to take the event, only to be seen.
TEST_F(DialogBackground, IconDoubleClickShowsTheHiddenWindowAndLeavesAShownOneShown) {
    OpenDialog();
    COrvelleTrayIcon icon(m_pDlg);
    m_pDlg->Hide();
    SendIconDoubleClick(icon);
    EXPECT_TRUE(m_pDlg->IsShown());
    SendIconDoubleClick(icon);
    EXPECT_TRUE(m_pDlg->IsShown()) << "the second event of a double click must not hide it";
}

// The icon's menu: Show brings the window back, Stop is offered only while a download runs and
// stops it, Exit quits as the Exit button does.
TEST_F(DialogBackground, TheIconsMenuShowsStopsAndQuits) {
    StartTileServer().SetDelayMs(100);
    OpenDialog();
    COrvelleTrayIcon icon(m_pDlg);
    const auto choose = [&](int id) {
        wxCommandEvent command(wxEVT_MENU, id);
        icon.ProcessEvent(command);
    };
    const auto stopOffered = [&] {
        std::unique_ptr<wxMenu> pMenu(icon.MakeMenu());
        return pMenu->IsEnabled(COrvelleTrayIcon::ID_STOP);
    };
    {
        std::unique_ptr<wxMenu> pMenu(icon.MakeMenu());
        ASSERT_EQ(pMenu->GetMenuItemCount(), 4u);  // a separator before Exit
        EXPECT_EQ(pMenu->GetLabelText(COrvelleTrayIcon::ID_SHOW), "Show");
        EXPECT_EQ(pMenu->GetLabelText(COrvelleTrayIcon::ID_STOP), "Stop");
        EXPECT_EQ(pMenu->GetLabelText(COrvelleTrayIcon::ID_EXIT), "Exit");
    }
    EXPECT_FALSE(stopOffered()) << "no run to stop";

    m_pDlg->Hide();
    choose(COrvelleTrayIcon::ID_SHOW);
    EXPECT_TRUE(m_pDlg->IsShown());

    EnterArea(app_window_test::kWorld85);
    SetText(IDC_SAVE_FOLDER, "maps/");
    m_pDlg->OnDownload();
    ASSERT_TRUE(m_pDlg->IsRunning()) << StatusText();
    EXPECT_TRUE(stopOffered());
    choose(COrvelleTrayIcon::ID_STOP);
    EXPECT_FALSE(m_pDlg->IsRunning());
    EXPECT_EQ(BarText(), "Stopped");

    m_pDlg->Hide();
    choose(COrvelleTrayIcon::ID_EXIT);
    EXPECT_TRUE(m_pDlg->IsEnded());
    EXPECT_EQ(m_pDlg->EndResult(), wxID_OK);
}

// One test, not two: whether a notification area runs is a property of the display, which test
// processes running side by side share.
TEST_F(DialogBackground, HidesOnlyToARunningNotificationAreaAndDoubleClickShows) {
    OpenDialog();
    if (wxTaskBarIcon::IsAvailable()) {
        GTEST_SKIP() << "a notification area already runs on this display";
    }
    // Hidden without a notification area, the window could never be brought back.
    m_pDlg->OnRunInBackground();
    EXPECT_TRUE(m_pDlg->IsShown()) << "minimised, not hidden";
    EXPECT_EQ(m_pDlg->GetTrayIcon(), nullptr);
    m_pDlg->Iconize(false);

    CChildProcess trayer;
    if (!trayer.Start(kTrayerArgs)) {
        GTEST_SKIP() << "trayer (Debian package trayer) could not be started";
    }
    PumpUntil([&] { return wxTaskBarIcon::IsAvailable() || trayer.HasExited(); });
    if (!wxTaskBarIcon::IsAvailable()) {
        GTEST_SKIP() << "trayer did not provide a notification area";
    }

    m_pDlg->OnRunInBackground();
    EXPECT_FALSE(m_pDlg->IsShown());
    COrvelleTrayIcon* pIcon = m_pDlg->GetTrayIcon();
    ASSERT_NE(pIcon, nullptr);
    EXPECT_TRUE(pIcon->IsIconInstalled());

    std::string iconWindow;
    ASSERT_TRUE(PumpUntil([&] { return !(iconWindow = VisibleIconWindow()).empty(); }))
        << "the icon never appeared in the notification area";
    DoubleClickWindow(iconWindow);
    ASSERT_TRUE(PumpUntil([&] { return m_pDlg->IsShown(); })) << "the double click did not show";

    // GTK delivers a real double click as two events: a further one must not hide the window.
    SendIconDoubleClick(*pIcon);
    EXPECT_TRUE(m_pDlg->IsShown());
    EXPECT_TRUE(pIcon->IsIconInstalled()) << "the icon stays while the window is shown";

    // Again: hidden with the one icon kept, shown by the next double click.
    m_pDlg->OnRunInBackground();
    EXPECT_FALSE(m_pDlg->IsShown());
    EXPECT_EQ(m_pDlg->GetTrayIcon(), pIcon);
    SendIconDoubleClick(*pIcon);
    EXPECT_TRUE(m_pDlg->IsShown());
}

}  // namespace
