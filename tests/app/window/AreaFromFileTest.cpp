// The window's "Area from file...": the corner boxes show the area's box and the size line its
// tiles, a run fetches exactly those tiles and keeps the file in the settings, typed corners
// drop the area, and a file that cannot be used is told on the status line.
#include <gtest/gtest.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <string>

#include "app/common/Settings.h"
#include "app/window/MapPickDlg.h"
#include "app/window/OrvelleDlg.h"
#include "tests/app/window/AppWindowTestSupport.h"
#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

namespace app_window_test {
namespace {

namespace fs = std::filesystem;

// An L over levels 5 to 7: 60 tiles, where its box has 94.
const char* const kDistrict =
    R"({"type":"Polygon","coordinates":[[[116.2,39.8],[116.6,39.8],[116.6,40.1],[116.35,40.1],
  [116.35,40.6],[116.2,40.6],[116.2,39.8]]]})";

// The map opens on the loaded area; OK either as it is, or after drawing a rectangle.
class CExpectMapOk : public wxExpectModalBase<CMapPickDlg, CExpectMapOk> {
public:
    explicit CExpectMapOk(std::optional<CGeoRect> drawn) : m_drawn(drawn) {}

protected:
    int OnInvoked(CMapPickDlg* pMap) const override {
        EXPECT_EQ(pMap->Area(), (CGeoRect{40.6, 116.2, 39.8, 116.6}));
        if (m_drawn) {
            pMap->Canvas().SetArea(m_drawn);
        }
        return wxID_OK;
    }

private:
    std::optional<CGeoRect> m_drawn;
};

class AreaFromFile : public DialogTest {
protected:
    wxString Line() const { return m_pDlg->FindWindow(IDC_RUN_SIZE)->GetLabel(); }

    const fs::path m_area = m_dir / "district.geojson";
    const fs::path m_save = m_dir / "maps";
};

TEST_F(AreaFromFile, TheButtonTakesTheAreaAndARunFetchesExactlyItsTiles) {
    SKIP_WITHOUT_DISPLAY();
    test_files::WriteFile(m_area, kDistrict);
    CTileServer& server = StartTileServer();
    COrvelleDlg& dlg = OpenDialog();
    EnterArea({"1", "1", "2", "-1", "5", "7"});
    SetText(IDC_SAVE_FOLDER, m_save.string());
    // What the button does once GTK's file chooser (which no test hook reaches) gave the file.
    ASSERT_TRUE(dlg.UseAreaFile(m_area)) << StatusText();
    EXPECT_EQ(Text(IDC_LT_LON), "116.2");
    EXPECT_EQ(Text(IDC_LT_LAT), "40.6");
    EXPECT_EQ(Text(IDC_RB_LON), "116.6");
    EXPECT_EQ(Text(IDC_RB_LAT), "39.8");
    EXPECT_EQ(Line(), "60 tiles, about 922 KB (estimated at 15 KB a tile)");
    const wxString inUse =
        "DownLoad takes the area of " + m_area.filename().string() +
        " (its box in the corners); type other corners, or draw a rectangle on the map, to go "
        "back to a rectangle";
    EXPECT_EQ(StatusWords(), inUse) << "the shape, not drawn here, is named";
    EXPECT_EQ(dlg.FindWindow(IDC_RUN_SIZE)->GetToolTipText(), inUse);

    dlg.OnDownload();
    ASSERT_TRUE(PumpUntil([&] { return BarText() == "Completed"; })) << StatusText();
    EXPECT_EQ(server.Requests().size(), 60u);
    EXPECT_EQ(LoadSettings(SettingsFile().wstring()).m_areaFile, m_area);

    // Corners typed over the box ask for the rectangle again.
    dynamic_cast<wxTextCtrl*>(dlg.FindWindow(IDC_RB_LON))->SetValue("116.7");
    EXPECT_NE(Line().find(" tiles, about "), wxString::npos);
    EXPECT_EQ(Line().find("60 tiles"), wxString::npos) << Line();
    EXPECT_EQ(StatusWords(), "DownLoad now takes the rectangle of the corners");
    EXPECT_EQ(dlg.FindWindow(IDC_RUN_SIZE)->GetToolTipText(), "");
}

// A track needs a corridor width, which only the command takes: the window says so rather than
// asking for an option it does not have.
TEST_F(AreaFromFile, AFileThatCannotBeUsedIsToldAndChangesNothing) {
    SKIP_WITHOUT_DISPLAY();
    const struct {
        const char* name;
        std::string text;
        std::string message;  // after the file's name
    } cases[] = {
        {"broken JSON", "{\"type\": \"Polygon\",\n  \"coordinates\": [[ x",
         ":2:21: not valid JSON"},
        {"a track", R"({"type":"LineString","coordinates":[[116.2,39.8],[116.6,40.1]]})",
         ": it holds a track or route, not an area: the window takes polygons only (a corridor "
         "along a track is made by orvelle-fetch --area FILE --buffer METERS)"},
    };
    COrvelleDlg& dlg = OpenDialog();
    for (const auto& c : cases) {
        test_files::WriteFile(m_area, c.text);
        EnterArea({"116.2", "40.1", "116.6", "39.8", "5", "7"});
        const wxString line = Line();
        EXPECT_FALSE(dlg.UseAreaFile(m_area)) << c.name;
        EXPECT_EQ(StatusWords(), wxString(m_area.string() + c.message)) << c.name;
        EXPECT_EQ(Text(IDC_LT_LAT), "40.1") << c.name;
        EXPECT_EQ(Line(), line) << c.name;
    }
}

TEST_F(AreaFromFile, TheMapShowsTheAreaAndARectangleDrawnThereReplacesIt) {
    SKIP_WITHOUT_DISPLAY();
    test_files::WriteFile(m_area, kDistrict);
    COrvelleDlg& dlg = OpenDialog();
    EnterArea({"1", "1", "2", "-1", "5", "7"});
    ASSERT_TRUE(dlg.UseAreaFile(m_area)) << StatusText();
    wxTEST_DIALOG(dlg.OnPickOnMap(), CExpectMapOk(std::nullopt));
    EXPECT_EQ(Line().Left(9), "60 tiles,");
    // A rectangle drawn over the box (a hair wider) is a rectangle: the box's 94 tiles.
    wxTEST_DIALOG(dlg.OnPickOnMap(), CExpectMapOk(CGeoRect{40.6, 116.2, 39.8, 116.6000001}));
    EXPECT_EQ(Line().Left(9), "94 tiles,");
}

// The settings file's area comes back with the window, its box in the corner boxes.
TEST_F(AreaFromFile, TheSettingsFileKeepsTheArea) {
    SKIP_WITHOUT_DISPLAY();
    test_files::WriteFile(m_area, kDistrict);
    CDownloadRequest saved;
    saved.m_nMinLevel = 5;
    saved.m_nMaxLevel = 7;
    saved.m_saveFolder = m_save;
    saved.m_areaFile = m_area;
    ASSERT_TRUE(SaveSettings(saved, SettingsFile().wstring()));
    OpenDialog();
    EXPECT_EQ(Text(IDC_LT_LAT), "40.6");
    EXPECT_EQ(Line().Left(9), "60 tiles,");
}

}  // namespace
}  // namespace app_window_test
