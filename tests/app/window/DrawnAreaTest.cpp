// A polygon drawn on the map becomes the window's area: drawn-area.geojson beside the settings
// file, whose tiles the size line counts as the command's dry run of that file does, kept in the
// settings for the next start; and the outline checks that decide whether it may be an area.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/testing.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/common/Settings.h"
#include "app/window/DataExchange.h"
#include "app/window/DrawnArea.h"
#include "app/window/MapPickDlg.h"
#include "app/window/OrvelleDlg.h"
#include "engine/area/AreaFile.h"
#include "tests/app/window/AppWindowTestSupport.h"
#include "tools/TileServer.h"

namespace app_window_test {
namespace {

namespace fs = std::filesystem;

// Stands in for the user: places four corners of an arrowhead on the map as clicks do, closes the
// outline and presses OK.
class CExpectPolygon : public wxExpectModalBase<CMapPickDlg, CExpectPolygon> {
protected:
    int OnInvoked(CMapPickDlg* pMap) const override {
        CMapCanvas& canvas = pMap->Canvas();
        const CMapView& view = canvas.View();
        const double fractions[][2] = {{0.2, 0.2}, {0.7, 0.25}, {0.6, 0.8}, {0.4, 0.5}};
        for (const auto& f : fractions) {
            canvas.AddCorner(view.ScreenToGeo({view.Width() * f[0], view.Height() * f[1]}));
        }
        EXPECT_EQ(canvas.Outline().size(), 4u);
        EXPECT_TRUE(canvas.CloseOutline()) << canvas.Refusal();
        return wxID_OK;
    }
};

class DrawnArea : public DialogTest {
protected:
    wxString Line() const { return m_pDlg->FindWindow(IDC_RUN_SIZE)->GetLabel(); }
};

TEST_F(DrawnArea, OkTakesThePolygonAsTheDryRunCountsItAndTheSettingsKeepIt) {
    SKIP_WITHOUT_DISPLAY();
    StartTileServer();
    COrvelleDlg& dlg = OpenDialog();
    EnterArea({"116.2", "40.1", "116.6", "39.8", "5", "8"});
    SetText(IDC_SAVE_FOLDER, (m_dir / "maps").string());
    wxTEST_DIALOG(dlg.OnPickOnMap(), CExpectPolygon());

    const fs::path file = fs::absolute("drawn-area.geojson");
    ASSERT_TRUE(fs::exists(file)) << StatusText();
    const CResult<CAreaShape> shape = ReadAreaFile(file, 0);
    ASSERT_TRUE(shape) << shape.Reason();
    ASSERT_GE(shape->polygons.at(0).rings.at(0).size(), 4u);
    const wxString north = ShowDoubleField(shape->Box().dNorth);
    EXPECT_NEAR(ReadDoubleField(Text(IDC_LT_LAT).ToStdWstring()).value_or(1e9), shape->Box().dNorth,
                5e-7);
    EXPECT_EQ(Text(IDC_LT_LAT), north);
    EXPECT_NEAR(ReadDoubleField(Text(IDC_RB_LON).ToStdWstring()).value_or(1e9), shape->Box().dEast,
                5e-7);

    const std::string dry =
        RunCommand(std::string(ORVELLE_FETCH_BINARY) + " --area '" + file.string() +
                   "' --min-level 5 --max-level 8 --dry-run 2>&1");
    const size_t at = dry.find("total: ");
    ASSERT_NE(at, std::string::npos) << dry;
    const std::string count = dry.substr(at + 7, dry.find(' ', at + 7) - at - 7);
    EXPECT_EQ(Line().Left(count.size() + 7), count + " tiles,") << dry;

    // The settings file names the drawn area after a run, and the next window starts with it.
    dlg.OnDownload();
    ASSERT_TRUE(PumpUntil([&] { return BarText() == "Completed"; })) << StatusText();
    EXPECT_EQ(LoadSettings(SettingsFile().wstring()).m_areaFile, file);
    const wxString line = Line();
    m_pDlg->Destroy();
    wxTheApp->ProcessIdle();
    OpenDialog();
    EXPECT_EQ(Text(IDC_LT_LAT), north);
    EXPECT_EQ(Line(), line);
}

TEST(DrawnAreaOutline, CrossingOutlinesAreFound) {
    static const struct {
        const char* name;
        CGeoRing ring;
        bool bCrosses;
    } kCases[] = {
        {"triangle", {{0, 0}, {2, 0}, {1, 2}}, false},
        {"concave L", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}, false},
        {"bow tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, true},
        {"last edge crosses the first", {{0, 0}, {4, 0}, {4, 2}, {2, -1}}, true},
        {"a corner on another edge", {{0, 0}, {4, 0}, {4, 2}, {2, 0}, {0, 2}}, true},
        {"a corner visited twice", {{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 1}}, true},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(CrossesItself(c.ring), c.bCrosses) << c.name;
    }
}

TEST(DrawnAreaOutline, TheWrittenFileReadsBackAsTheRing) {
    const CGeoRing ring{{116.123456789, 39.5}, {117.5, -85.0}, {0.000000001, 1e-9}};
    const CResult<CAreaShape> shape = AreaOfText(DrawnAreaGeoJson(ring), "drawn-area.geojson", 0);
    ASSERT_TRUE(shape) << shape.Reason();
    const CGeoRing& back = shape->polygons.at(0).rings.at(0);
    ASSERT_GE(back.size(), ring.size());
    for (size_t i = 0; i < ring.size(); ++i) {
        EXPECT_DOUBLE_EQ(back[i].dLon, ring[i].dLon) << i;
        EXPECT_DOUBLE_EQ(back[i].dLat, ring[i].dLat) << i;
    }
}

}  // namespace
}  // namespace app_window_test
