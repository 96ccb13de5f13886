// The window as it opens, and its answers to notification-icon messages.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/spinctrl.h>

#include <cstdlib>
#include <filesystem>

#include "app/window/OrvelleDlg.h"
#include "tests/app/window/AppWindowTestSupport.h"

namespace {

using app_window_test::DialogTest;
namespace fs = std::filesystem;

using DialogStart = DialogTest;

// Regression: a first start opened on corners 0, levels -2 to 17 and the program's own folder,
// a request the check refuses. It now opens on a small area that a run can fetch at once, saved
// under the home folder; a file with only other sections is a first start too.
TEST_F(DialogStart, WithoutAKeptRequestShowsASmallSampleRequest) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    ASSERT_FALSE(fs::exists(SettingsFile()));
    for (const char* settings : {"", "[TileHosts]\nUserAgent=test\n"}) {
        if (*settings != 0) {
            test_files::WriteFile(SettingsFile(), settings);
        }
        if (m_pDlg) {
            m_pDlg->Destroy();
            wxTheApp->ProcessIdle();
        }
        OpenDialog();

        EXPECT_EQ(Text(IDC_LT_LON), "116.2") << settings;
        EXPECT_EQ(Text(IDC_LT_LAT), "40.1") << settings;
        EXPECT_EQ(Text(IDC_RB_LON), "116.6") << settings;
        EXPECT_EQ(Text(IDC_RB_LAT), "39.8") << settings;
        EXPECT_EQ(Text(IDC_MIN_LEVEL), "3") << settings;
        EXPECT_EQ(Text(IDC_MAX_LEVEL), "7") << settings;
        EXPECT_EQ(Text(IDC_SAVE_FOLDER), wxString::FromUTF8(home) + "/orvelle-tiles") << settings;
        EXPECT_EQ(m_pDlg->FindWindow(IDC_RUN_SIZE)->GetLabel().BeforeFirst(','), "499 tiles")
            << settings << ": a request the check takes";
        EXPECT_EQ(Selection(IDC_MAP_SERVER), 0);
        EXPECT_EQ(Text(IDC_MAP_SERVER), "Server1");
        EXPECT_EQ(Selection(IDC_LANGUAGE), 0);
        EXPECT_EQ(Text(IDC_LANGUAGE), wxString::FromUTF8("中文"));
        EXPECT_EQ(Text(IDC_TASK_NO), "16");
        EXPECT_EQ(StatusText(), "");
        EXPECT_TRUE(IsDownloadEnabled());
        EXPECT_FALSE(m_pDlg->IsRunning());
    }
    EXPECT_EQ(test_files::ReadFile(SettingsFile()), "[TileHosts]\nUserAgent=test\n")
        << "opening the window writes no settings";
}

// Regression: the refresh row read "1 days". Its unit follows the count as kept, as stepped
// with the arrows and as typed.
TEST_F(DialogStart, TheRefreshDaysUnitFollowsTheCount) {
    test_files::WriteFile(SettingsFile(), "[DownLoadCfg]\nRefreshDays=1\n");
    OpenDialog();
    auto& days = dynamic_cast<wxSpinCtrl&>(*m_pDlg->FindWindow(IDC_REFRESH_DAYS));
    const wxWindow& unit = *m_pDlg->FindWindow(IDC_REFRESH_DAYS_UNIT);
    ASSERT_EQ(days.GetValue(), 1);
    EXPECT_EQ(unit.GetLabel(), "day") << "as kept";

    const struct {
        int nDays;
        wxEventType type;
        const char* unit;
    } cases[] = {{2, wxEVT_SPINCTRL, "days"},
                 {1, wxEVT_SPINCTRL, "day"},
                 {0, wxEVT_TEXT, "days"},
                 {1, wxEVT_TEXT, "day"},
                 {30, wxEVT_TEXT, "days"}};
    for (const auto& c : cases) {
        days.SetValue(c.nDays);  // sends no event of its own
        if (c.type == wxEVT_SPINCTRL) {
            wxSpinEvent step(wxEVT_SPINCTRL, IDC_REFRESH_DAYS);
            step.SetEventObject(&days);
            step.SetPosition(c.nDays);
            days.ProcessWindowEvent(step);
        } else {
            wxCommandEvent typed(wxEVT_TEXT, IDC_REFRESH_DAYS);
            typed.SetEventObject(&days);
            days.ProcessWindowEvent(typed);
        }
        EXPECT_EQ(unit.GetLabel(), c.unit) << c.nDays;
    }
}

// Regression: a corner the window had kept from an area's box read 116.221472 beside the map and
// 116.221472168 on the next start. It reads the same whichever way it came.
TEST_F(DialogStart, ACornerReadsToSixDecimalsWhicheverWayItCame) {
    test_files::WriteFile(SettingsFile(),
                          "[DownLoadCfg]\nLT_LON=116.2214721680\nLT_LAT=40.1000000000\n"
                          "RB_LON=116.6\nRB_LAT=39.8\nMinLevel=5\nMaxLevel=7\n");
    OpenDialog();
    EXPECT_EQ(Text(IDC_LT_LON), "116.221472") << "from the settings file";
    EXPECT_EQ(Text(IDC_LT_LAT), "40.1") << "from the settings file";
    m_pDlg->UseDrawnArea(
        {{116.221472168, 40.1}, {116.6, 40.0}, {116.4, 39.8}, {116.221472168, 40.1}});
    EXPECT_EQ(Text(IDC_LT_LON), "116.221472") << "from a drawn area's box";
    EXPECT_EQ(Text(IDC_LT_LAT), "40.1") << "from a drawn area's box";
}

// A kept request is shown as kept, even one that names only some keys.
TEST_F(DialogStart, AKeptRequestIsShownAsKept) {
    test_files::WriteFile(SettingsFile(), "[DownLoadCfg]\nLT_LON=5.5\n");
    OpenDialog();
    EXPECT_EQ(Text(IDC_LT_LON), "5.5");
    EXPECT_EQ(Text(IDC_LT_LAT), "0");
    EXPECT_EQ(Text(IDC_MIN_LEVEL), "-2");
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
