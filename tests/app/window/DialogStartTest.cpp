// The window as it opens, and its answers to notification-icon messages.
#include <gtest/gtest.h>
#include <wx/combobox.h>

#include <filesystem>

#include "app/window/OrvelleDlg.h"
#include "tests/app/window/AppWindowTestSupport.h"

namespace {

using app_window_test::DialogTest;
namespace fs = std::filesystem;

// The folder of the running program, with '/' separators and a trailing '/'.
wxString ProgramFolder() {
    return wxString(fs::read_symlink("/proc/self/exe").parent_path().string() + "/");
}

using DialogStart = DialogTest;

TEST_F(DialogStart, WithoutSettingsFileShowsTheDefaults) {
    ASSERT_FALSE(fs::exists(SettingsFile()));
    OpenDialog();

    for (int id : {IDC_LT_LON, IDC_LT_LAT, IDC_RB_LON, IDC_RB_LAT}) {
        EXPECT_EQ(Text(id), "0") << "field " << id;
    }
    EXPECT_EQ(Text(IDC_MIN_LEVEL), "-2");
    EXPECT_EQ(Text(IDC_MAX_LEVEL), "17");
    EXPECT_EQ(Selection(IDC_MAP_SERVER), 0);
    EXPECT_EQ(Text(IDC_MAP_SERVER), "Server1");
    EXPECT_EQ(Selection(IDC_LANGUAGE), 0);
    EXPECT_EQ(Text(IDC_LANGUAGE), wxString::FromUTF8("中文"));
    EXPECT_EQ(Text(IDC_SAVE_FOLDER), ProgramFolder());
    EXPECT_EQ(Text(IDC_TASK_NO), "16");
    EXPECT_EQ(StatusText(), "");
    EXPECT_TRUE(IsDownloadEnabled());
    EXPECT_FALSE(m_pDlg->IsRunning());
    EXPECT_FALSE(fs::exists(SettingsFile())) << "opening the window writes no settings";
}

TEST_F(DialogStart, ListsHoldTheirItemsInIndexOrder) {
    OpenDialog();
    auto items = [&](int id) {
        return dynamic_cast<wxComboBox&>(*m_pDlg->FindWindow(id)).GetStrings();
    };
    const wxArrayString servers = items(IDC_MAP_SERVER);
    ASSERT_EQ(servers.size(), 4u);
    for (size_t i = 0; i < servers.size(); ++i) {
        EXPECT_EQ(servers[i], wxString::Format("Server%zu", i + 1));
    }
    const wxArrayString languages = items(IDC_LANGUAGE);
    ASSERT_EQ(languages.size(), 2u);
    EXPECT_EQ(languages[0], wxString::FromUTF8("中文"));
    EXPECT_EQ(languages[1], "English");
}

TEST_F(DialogStart, TrayMessageForAnotherIconGivesOneAndChangesNothing) {
    OpenDialog();
    m_pDlg->Hide();
    struct Case {
        int wParam;
        long lParam;
        int result;
    };
    const Case cases[] = {
        {0, WM_LBUTTONDBLCLK, 1},
        {133, WM_LBUTTONDBLCLK, 1},
        {135, WM_LBUTTONDBLCLK, 1},
        {-134, WM_LBUTTONDBLCLK, 1},
        {IDI_ORVELLE, 0x0201 /* left button down */, 0},
        {IDI_ORVELLE, 0x0202 /* left button up */, 0},
        {IDI_ORVELLE, 0x0205 /* right button up */, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_pDlg->OnTrayNotify(c.wParam, c.lParam), c.result)
            << "wParam " << c.wParam << ", lParam " << c.lParam;
        EXPECT_FALSE(m_pDlg->IsShown()) << "wParam " << c.wParam << ", lParam " << c.lParam;
    }
    EXPECT_EQ(m_pDlg->OnTrayNotify(IDI_ORVELLE, WM_LBUTTONDBLCLK), 0);
    EXPECT_TRUE(m_pDlg->IsShown()) << "a double click on our icon shows the window";
}

}  // namespace
