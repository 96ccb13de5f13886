// What the window shows is kept for its next start on every way out, not only by DownLoad: the
// fields that read, the lists, the boxes, the folder and a drawn area.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/spinctrl.h>

#include <filesystem>
#include <string>

#include "app/common/Settings.h"
#include "app/window/DataExchange.h"
#include "app/window/OrvelleDlg.h"
#include "platform/UserLanguage.h"
#include "tests/app/window/AppWindowTestSupport.h"

namespace {

using app_window_test::DialogTest;
namespace fs = std::filesystem;

enum class EWay { ExitButton, Escape, Close };

const char* NameOf(EWay way) {
    switch (way) {
        case EWay::ExitButton:
            return "Exit";
        case EWay::Escape:
            return "Escape";
        case EWay::Close:
            return "closing";
    }
    return "?";
}

class DialogKeepInputs : public DialogTest {
protected:
    void Leave(EWay way) {
        if (way == EWay::ExitButton) {
            wxWindow* pExit = m_pDlg->FindWindow(IDC_EXIT);
            wxCommandEvent click(wxEVT_BUTTON, IDC_EXIT);
            click.SetEventObject(pExit);
            pExit->ProcessWindowEvent(click);
        } else if (way == EWay::Escape) {
            wxKeyEvent key(wxEVT_CHAR_HOOK);
            key.m_keyCode = WXK_ESCAPE;
            key.SetEventObject(m_pDlg->FindWindow(IDC_LT_LON));
            m_pDlg->ProcessWindowEvent(key);
        } else {
            m_pDlg->Close();
        }
    }

    void Reopen() {
        m_pDlg->Destroy();
        wxTheApp->ProcessIdle();
        m_pDlg = nullptr;
        OpenDialog();
    }

    template <typename T>
    T& Control(int id) const {
        return dynamic_cast<T&>(*m_pDlg->FindWindow(id));
    }
};

// Regression: only DownLoad wrote the settings, so Exit, Escape and closing lost every edit, and a
// first start's Exit wrote no settings file at all.
TEST_F(DialogKeepInputs, EveryWayOutKeepsTheInputsForTheNextStart) {
    SKIP_WITHOUT_DISPLAY();
    for (EWay way : {EWay::ExitButton, EWay::Escape, EWay::Close}) {
        const std::string name = NameOf(way);
        fs::remove(SettingsFile());
        if (m_pDlg) {
            Reopen();
        } else {
            OpenDialog();
        }
        EnterArea({"116.2", "40.1", "116.6", "39.8", "3", "7"});
        SetText(IDC_SAVE_FOLDER, "maps-" + name + "/");
        SetText(IDC_TASK_NO, "8");
        Control<wxComboBox>(IDC_MAP_SERVER).SetSelection(2);
        Control<wxComboBox>(IDC_LANGUAGE).SetSelection(1);
        Control<wxCheckBox>(IDC_SKIP_SAVED).SetValue(true);
        Control<wxCheckBox>(IDC_REFRESH_OLD).SetValue(true);
        Control<wxSpinCtrl>(IDC_REFRESH_DAYS).SetValue(5);

        Leave(way);

        ASSERT_TRUE(m_pDlg->IsEnded()) << name << ": " << StatusText();
        EXPECT_FALSE(m_pDlg->IsRunning()) << name;
        ASSERT_TRUE(fs::exists(SettingsFile())) << name;
        EXPECT_FALSE(fs::exists("maps-" + name)) << name << ": no run started";
        Reopen();
        EXPECT_EQ(Text(IDC_LT_LON), "116.2") << name;
        EXPECT_EQ(Text(IDC_LT_LAT), "40.1") << name;
        EXPECT_EQ(Text(IDC_RB_LON), "116.6") << name;
        EXPECT_EQ(Text(IDC_RB_LAT), "39.8") << name;
        EXPECT_EQ(Text(IDC_MIN_LEVEL), "3") << name;
        EXPECT_EQ(Text(IDC_MAX_LEVEL), "7") << name;
        EXPECT_EQ(Text(IDC_TASK_NO), "8") << name;
        EXPECT_EQ(Text(IDC_SAVE_FOLDER), "maps-" + name + "/") << name;
        EXPECT_EQ(Selection(IDC_MAP_SERVER), 2) << name;
        EXPECT_EQ(Selection(IDC_LANGUAGE), 1) << name;
        EXPECT_TRUE(Control<wxCheckBox>(IDC_SKIP_SAVED).GetValue()) << name;
        EXPECT_TRUE(Control<wxCheckBox>(IDC_REFRESH_OLD).GetValue()) << name;
        EXPECT_EQ(Control<wxSpinCtrl>(IDC_REFRESH_DAYS).GetValue(), 5) << name;
    }
}

// The file holds numbers: a text that does not read would come back cut ("39,8" as 39), so such
// a field keeps the value kept before while the others are kept as typed.
TEST_F(DialogKeepInputs, AFieldThatDoesNotReadKeepsTheValueKeptBefore) {
    SKIP_WITHOUT_DISPLAY();
    OpenDialog();
    EnterArea({"116.2", "40.1", "116.6", "39.8", "3", "7"});
    Leave(EWay::Escape);
    ASSERT_TRUE(m_pDlg->IsEnded());
    Reopen();
    SetText(IDC_RB_LAT, "39,8");
    SetText(IDC_MAX_LEVEL, "9");
    SetText(IDC_TASK_NO, "-4");

    Leave(EWay::Escape);
    ASSERT_TRUE(m_pDlg->IsEnded());

    Reopen();
    EXPECT_EQ(Text(IDC_RB_LAT), "39.8");
    EXPECT_EQ(Text(IDC_MAX_LEVEL), "9");
    EXPECT_NE(Text(IDC_TASK_NO), "-4");
    EXPECT_NE(Text(IDC_TASK_NO), "4294967292");
    const CDownloadRequest kept = LoadSettings();
    EXPECT_EQ(kept.m_area.dSouth, 39.8);
    EXPECT_EQ(kept.m_nMaxLevel, 9);
}

// Regression: a drawn polygon was lost unless DownLoad was pressed.
TEST_F(DialogKeepInputs, ADrawnAreaIsKeptByEscape) {
    SKIP_WITHOUT_DISPLAY();
    OpenDialog();
    EnterArea({"0", "1", "1", "0", "10", "12"});
    m_pDlg->UseDrawnArea({{116.2, 40.1}, {116.6, 40.0}, {116.4, 39.8}, {116.2, 40.1}});
    // The corner boxes show the polygon's box to six decimals.
    ASSERT_EQ(Text(IDC_RB_LAT), "39.8") << StatusText();

    Leave(EWay::Escape);
    ASSERT_TRUE(m_pDlg->IsEnded());

    EXPECT_EQ(fs::absolute(LoadSettings().m_areaFile), fs::absolute("drawn-area.geojson"));
    Reopen();
    EXPECT_EQ(Text(IDC_LT_LON), "116.2");
    EXPECT_EQ(Text(IDC_LT_LAT), "40.1");
    EXPECT_EQ(Text(IDC_RB_LON), "116.6");
    EXPECT_EQ(Text(IDC_MIN_LEVEL), "10");
    EXPECT_TRUE(StatusWords().StartsWith("DownLoad takes the area drawn on the map"))
        << "the area file reads again: " << StatusWords();
}

// The Exit button with a field that does not read says which and stays, as DownLoad does; the
// settings file is not written meanwhile.
TEST_F(DialogKeepInputs, ExitWithAFieldThatDoesNotReadStaysAndWritesNothing) {
    SKIP_WITHOUT_DISPLAY();
    OpenDialog();
    SetText(IDC_MIN_LEVEL, "7a");
    Leave(EWay::ExitButton);
    EXPECT_FALSE(m_pDlg->IsEnded());
    EXPECT_EQ(StatusText(),
              FieldMessage(L"Zoom Range Min", EFieldValue::Integer, UserLanguageCode() != "zh"));
    EXPECT_EQ(Text(IDC_MIN_LEVEL), "7a");
    EXPECT_FALSE(fs::exists(SettingsFile()));
}

}  // namespace
