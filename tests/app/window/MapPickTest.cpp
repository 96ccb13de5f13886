// The pick-on-map dialog under a real X server, driven by real pointer and key events: drawing
// the area, zooming and panning, tiles from the server and from the save folder, a server that
// does not answer; and the window's side: OK and Cancel, and the line with the run's size.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "app/window/MapPickDlg.h"
#include "app/window/OrvelleDlg.h"
#include "engine/area/AreaTileSource.h"
#include "engine/folder/SaveFolderLayout.h"
#include "engine/hosts/TileLocation.h"
#include "engine/hosts/TileUrlTemplate.h"
#include "export/ViewerRuns.h"
#include "support/StringUtil.h"
#include "tests/app/window/AppWindowTestSupport.h"

namespace {

using app_window_test::CAreaInput;
using app_window_test::DialogTest;
using app_window_test::PumpUntil;
using app_window_test::RunCommand;

const CGeoRect kBeijing{40.1, 116.2, 39.8, 116.6};

std::string Num(double d) {
    return std::to_string(static_cast<long>(std::lround(d)));
}

// The colour on screen at a point, as the X server has it ("#RRGGBB").
std::string ScreenPixel(const wxPoint& at) {
    const std::string text = RunCommand("import -window root -crop 1x1+" + Num(at.x) + "+" +
                                        Num(at.y) + " -depth 8 txt:- 2>/dev/null");
    const size_t hash = text.find('#', text.find("0,0:"));
    return hash == std::string::npos ? text : text.substr(hash, 7);
}

std::string TilePixel(const CTileIndex& tile, int x, int y) {
    const std::string png = CTileServer::TilePng(tile.m_nX, tile.m_nY, ZoomOfLevel(tile.m_nLevel));
    wxMemoryInputStream stream(png.data(), png.size());
    const wxImage image(stream, wxBITMAP_TYPE_PNG);
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y))
        .GetAsString(wxC2S_HTML_SYNTAX)
        .ToStdString();
}

// Runs a full event loop (the one a modal dialog runs, which also draws windows) until done()
// holds, checked every 20 ms; false when the wait limit passed first.
bool RunLoopUntil(const std::function<bool()>& done) {
    wxGUIEventLoop loop;
    wxTimer timer;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(app_window_test::kWaitLimitMs);
    bool bDone = false;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        bDone = done();
        if (bDone || std::chrono::steady_clock::now() >= deadline) {
            loop.Exit();
        }
    });
    timer.Start(20);
    loop.Run();
    timer.Stop();
    return bDone;
}

class MapPick : public DialogTest {
protected:
    void TearDown() override {
        if (m_pMap) {
            m_pMap->Destroy();
            wxTheApp->ProcessIdle();
            m_pMap = nullptr;
        }
        DialogTest::TearDown();
    }

    // The map dialog shown without a modal loop of its own, so that the test drives it.
    CMapPickDlg& OpenMap(const CMapPickSetup& setup) {
        m_pMap = new CMapPickDlg(nullptr, setup);
        m_pMap->Show();
        EXPECT_TRUE(PumpUntil([&] { return m_pMap->IsShownOnScreen(); }));
        EXPECT_TRUE(PumpUntil([&] { return m_pMap->Canvas().View().Width() > 100; }));
        for (int i = 0; i < 20; ++i) {
            wxTheApp->ProcessIdle();  // the first size and paint events
        }
        return *m_pMap;
    }

    CMapPickSetup Setup(const std::string& connectTo,
                        const std::filesystem::path& saveFolder = {}) {
        CMapPickSetup setup;
        setup.source.saveFolder = saveFolder;
        setup.source.http.strConnectTo = connectTo;
        setup.source.nLanguage = 1;
        setup.source.nServer = 0;
        setup.area = kBeijing;
        setup.nMinLevel = 5;
        setup.nMaxLevel = 7;
        return setup;
    }

    // A canvas point as the X server's absolute screen coordinates.
    wxPoint OnScreen(const CScreenPoint& p) const {
        const wxPoint origin = m_pMap->Canvas().GetScreenPosition();
        return origin + wxPoint(static_cast<int>(p.dX), static_cast<int>(p.dY));
    }

    void Focus() {
        const std::string window =
            RunCommand("xdotool search --onlyvisible --name '^Pick on Map$' | head -1");
        RunCommand("xdotool windowfocus --sync " + window);
    }

    CMapPickDlg* m_pMap = nullptr;
};

TEST_F(MapPick, ShiftDragDrawsTheAreaWhateverTheDirection) {
    SKIP_WITHOUT_DISPLAY();
    CMapPickDlg& map = OpenMap(Setup("127.0.0.1:1"));
    const CMapView& view = map.Canvas().View();
    // From south-east to north-west: the corners come out north-west first all the same.
    const CScreenPoint from{view.Width() * 0.7, view.Height() * 0.8};
    const CScreenPoint to{view.Width() * 0.2, view.Height() * 0.25};
    const wxPoint a = OnScreen(from);
    const wxPoint b = OnScreen(to);
    RunCommand("xdotool mousemove " + Num(a.x) + " " + Num(a.y) +
               " keydown shift sleep 0.1 mousedown 1 sleep 0.1 mousemove " + Num((a.x + b.x) / 2) +
               " " + Num((a.y + b.y) / 2) + " sleep 0.1 mousemove " + Num(b.x) + " " + Num(b.y) +
               " sleep 0.1 mouseup 1 keyup shift");
    const CGeoPoint nw = view.ScreenToGeo({to.dX, to.dY});
    const CGeoPoint se = view.ScreenToGeo({from.dX, from.dY});
    ASSERT_TRUE(PumpUntil([&] {
        return map.Area() && map.Area()->dNorth != kBeijing.dNorth &&
               map.Area()->dEast != kBeijing.dEast && !map.Canvas().HasCapture();
    })) << "the drag drew no area";
    // Within one pixel of the points pressed and released.
    const CScreenPoint gotNw = view.GeoToScreen({map.Area()->dNorth, map.Area()->dWest});
    const CScreenPoint gotSe = view.GeoToScreen({map.Area()->dSouth, map.Area()->dEast});
    EXPECT_NEAR(gotNw.dX, to.dX, 1.0);
    EXPECT_NEAR(gotNw.dY, to.dY, 1.0);
    EXPECT_NEAR(gotSe.dX, from.dX, 1.0);
    EXPECT_NEAR(gotSe.dY, from.dY, 1.0);
    EXPECT_NEAR(map.Area()->dNorth, nw.dLat, 360.0 / view.WorldSize());
    EXPECT_NEAR(map.Area()->dEast, se.dLon, 360.0 / view.WorldSize());
    EXPECT_GT(map.Area()->dNorth, map.Area()->dSouth);
    EXPECT_NE(map.StatusText().Find("Area: "), wxNOT_FOUND) << map.StatusText();
    EXPECT_NE(map.StatusText().Find("over levels 5 to 7"), wxNOT_FOUND) << map.StatusText();

    // A plain drag moves the map and leaves the area as drawn.
    const CGeoRect drawn = *map.Area();
    const CGeoPoint centreBefore = view.ScreenToGeo({view.Width() / 2.0, view.Height() / 2.0});
    const wxPoint c = OnScreen({view.Width() / 2.0, view.Height() / 2.0});
    RunCommand("xdotool mousemove " + Num(c.x) + " " + Num(c.y) +
               " mousedown 1 sleep 0.1 mousemove " + Num(c.x + 60) + " " + Num(c.y + 40) +
               " sleep 0.1 mouseup 1");
    ASSERT_TRUE(PumpUntil([&] {
        const CScreenPoint p = view.GeoToScreen(centreBefore);
        return std::abs(p.dX - (view.Width() / 2.0 + 60)) < 1.5 && !map.Canvas().HasCapture();
    })) << "the drag did not move the map";
    EXPECT_DOUBLE_EQ(map.Area()->dWest, drawn.dWest);
}

// Regression: with Draw area on, one click replaced the rectangle with a point, and OK took that
// area without size. A click, or a drag along one edge, keeps the area before and says why; a
// drag across both edges still draws.
TEST_F(MapPick, DrawAreaRefusesAnAreaWithoutSizeAndKeepsTheOneBefore) {
    SKIP_WITHOUT_DISPLAY();
    CMapPickDlg& map = OpenMap(Setup("127.0.0.1:1"));
    map.Canvas().SetDrawMode(true);
    const CMapView& view = map.Canvas().View();
    // Each press somewhere else, so that no two make a double click.
    wxPoint at = OnScreen({view.Width() * 0.2, view.Height() * 0.2});
    static const struct {
        const char* name;
        int dx;
        int dy;
    } kCases[] = {
        {"a click", 0, 0},
        {"a click that jitters", 2, -1},
        {"a drag along the top edge", 120, 0},
        {"a drag down one side", 1, 90},
    };
    for (const auto& c : kCases) {
        at += wxPoint(30, 20);
        RunCommand("xdotool mousemove " + Num(at.x) + " " + Num(at.y) +
                   " sleep 0.1 mousedown 1 sleep 0.1 mousemove " + Num(at.x + c.dx) + " " +
                   Num(at.y + c.dy) + " sleep 0.1 mouseup 1");
        ASSERT_TRUE(PumpUntil([&] {
            return !map.Canvas().HasCapture() && !map.Canvas().Refusal().empty();
        })) << c.name
            << ": " << map.StatusText();
        ASSERT_TRUE(map.Area()) << c.name;
        EXPECT_EQ(*map.Area(), kBeijing) << c.name;
        EXPECT_NE(map.StatusText().Find("An area needs a width and a height"), wxNOT_FOUND)
            << c.name << ": " << map.StatusText();
        EXPECT_NE(map.StatusText().Find("the area before is kept"), wxNOT_FOUND) << c.name;
    }

    at += wxPoint(30, 20);
    const wxPoint to = at + wxPoint(80, 60);
    RunCommand("xdotool mousemove " + Num(at.x) + " " + Num(at.y) +
               " sleep 0.1 mousedown 1 sleep 0.1 mousemove " + Num(to.x) + " " + Num(to.y) +
               " sleep 0.1 mouseup 1");
    ASSERT_TRUE(PumpUntil([&] {
        return !map.Canvas().HasCapture() && map.Area() && !(*map.Area() == kBeijing);
    })) << "a drag across both edges drew no area";
    EXPECT_TRUE(map.Canvas().Refusal().empty());
    EXPECT_GT(map.Area()->dNorth, map.Area()->dSouth);
    EXPECT_GT(map.Area()->dEast, map.Area()->dWest);
    EXPECT_NE(map.StatusText().Find("Area: "), wxNOT_FOUND) << map.StatusText();
}

// Clicks place a polygon's corners; Enter refuses two corners and a crossing outline, Backspace
// takes the last corner back, Enter closes it; a double click closes one too.
TEST_F(MapPick, ClicksDrawAPolygonThatEnterOrADoubleClickCloses) {
    SKIP_WITHOUT_DISPLAY();
    CMapPickDlg& map = OpenMap(Setup("127.0.0.1:1"));
    Focus();
    const CMapView& view = map.Canvas().View();
    const auto& outline = map.Canvas().Outline();
    auto at = [&](double dX, double dY) {
        return CScreenPoint{view.Width() * dX, view.Height() * dY};
    };
    auto click = [&](const CScreenPoint& p, const char* szButton = "click 1") {
        const wxPoint s = OnScreen(p);
        RunCommand("xdotool mousemove " + Num(s.x) + " " + Num(s.y) + " sleep 0.1 " + szButton);
    };
    // Drawn in this order the corners make a bow tie, whose last edge crosses the second.
    const CScreenPoint corners[] = {at(0.2, 0.2), at(0.8, 0.2), at(0.2, 0.8), at(0.8, 0.8)};
    click(corners[0]);
    click(corners[1]);
    ASSERT_TRUE(PumpUntil([&] { return outline.size() == 2; })) << map.StatusText();
    EXPECT_NE(map.StatusText().Find("Polygon: 2 corners"), wxNOT_FOUND) << map.StatusText();
    RunCommand("xdotool key Return");
    ASSERT_TRUE(PumpUntil([&] {
        return map.StatusText().Find("at least 3 corners") != wxNOT_FOUND;
    })) << map.StatusText();
    EXPECT_TRUE(map.IsShown());
    EXPECT_EQ(map.Area(), kBeijing);

    click(corners[2]);
    click(corners[3]);
    ASSERT_TRUE(PumpUntil([&] { return outline.size() == 4; })) << map.StatusText();
    RunCommand("xdotool key Return");
    ASSERT_TRUE(PumpUntil([&] { return map.StatusText().Find("crosses itself") != wxNOT_FOUND; }))
        << map.StatusText();
    EXPECT_EQ(map.Shape(), nullptr);

    RunCommand("xdotool key BackSpace");
    ASSERT_TRUE(PumpUntil([&] { return outline.size() == 3; })) << map.StatusText();
    RunCommand("xdotool key Return");
    ASSERT_TRUE(PumpUntil([&] { return map.Shape() != nullptr; })) << map.StatusText();
    EXPECT_TRUE(map.IsShown()) << "Enter closed the polygon, not the dialog";
    const CGeoRing& ring = map.Shape()->polygons.at(0).rings.at(0);
    ASSERT_EQ(ring.size(), 3u);
    for (size_t i = 0; i < ring.size(); ++i) {
        const CScreenPoint p = view.GeoToScreen({ring[i].dLat, ring[i].dLon});
        EXPECT_NEAR(p.dX, std::lround(corners[i].dX), 1.0) << i;
        EXPECT_NEAR(p.dY, std::lround(corners[i].dY), 1.0) << i;
    }
    EXPECT_EQ(map.Area(), map.Shape()->Box());
    int64_t nTiles = 0;
    for (const auto& [nLevel, nCount] : AreaLevelCounts(*map.Shape(), 5, 7)) {
        nTiles += nCount;
    }
    EXPECT_NE(map.StatusText().Find("Area: " + std::to_string(nTiles) + " tile"), wxNOT_FOUND)
        << map.StatusText();

    // Two clicks and a double click: a new triangle in place of the first.
    click(at(0.3, 0.3));
    click(at(0.6, 0.3));
    ASSERT_TRUE(PumpUntil([&] { return outline.size() == 2; })) << map.StatusText();
    click(at(0.45, 0.6), "click --repeat 2 --delay 80 1");
    ASSERT_TRUE(PumpUntil([&] { return outline.empty(); })) << map.StatusText();
    ASSERT_NE(map.Shape(), nullptr);
    EXPECT_EQ(map.Shape()->polygons.at(0).rings.at(0).size(), 3u);
    EXPECT_NEAR(view.GeoToScreen({map.Area()->dNorth, map.Area()->dWest}).dX,
                std::lround(at(0.3, 0.3).dX), 1.0);
}

TEST_F(MapPick, WheelAndKeysChangeTheLevel) {
    SKIP_WITHOUT_DISPLAY();
    CMapPickDlg& map = OpenMap(Setup("127.0.0.1:1"));
    const CMapView& view = map.Canvas().View();
    const int32_t nLevel = view.Level();
    const CScreenPoint pointer{view.Width() * 0.3, view.Height() * 0.6};
    const CGeoPoint under = view.ScreenToGeo(pointer);
    const wxPoint p = OnScreen(pointer);
    RunCommand("xdotool mousemove " + Num(p.x) + " " + Num(p.y) + " click 4");
    ASSERT_TRUE(PumpUntil([&] { return view.Level() == nLevel - 1; }));
    // The position under the pointer stays there.
    EXPECT_NEAR(view.GeoToScreen(under).dX, pointer.dX, 1.0);
    EXPECT_NEAR(view.GeoToScreen(under).dY, pointer.dY, 1.0);
    RunCommand("xdotool click 5");
    ASSERT_TRUE(PumpUntil([&] { return view.Level() == nLevel; }));

    Focus();
    map.Canvas().SetFocus();
    RunCommand("xdotool key plus");
    ASSERT_TRUE(PumpUntil([&] { return view.Level() == nLevel - 1; }));
    RunCommand("xdotool key minus key minus");
    ASSERT_TRUE(PumpUntil([&] { return view.Level() == nLevel + 1; }));
    EXPECT_NE(map.StatusText().Find(wxString::Format("Level %d", nLevel + 1)), wxNOT_FOUND);
    const CGeoPoint centre = view.ScreenToGeo({view.Width() / 2.0, view.Height() / 2.0});
    RunCommand("xdotool key Right");
    ASSERT_TRUE(PumpUntil([&] {
        return view.ScreenToGeo({view.Width() / 2.0, view.Height() / 2.0}).dLon > centre.dLon;
    }));
}

// The tile under the map's centre, and a point of it on screen away from its text.
struct CProbe {
    CTileIndex tile;
    wxPoint screen;
    int nX, nY;  // within the tile
};

class MapTiles : public MapPick {
protected:
    CProbe CentreProbe() const {
        const CMapView& view = m_pMap->Canvas().View();
        const CGeoPoint centre = view.ScreenToGeo({view.Width() / 2.0, view.Height() / 2.0});
        const CTileIndex tile = CoordToTileIndex(CCoord(centre.dLat, centre.dLon, view.Level()));
        const CScreenPoint origin = view.TileOrigin(tile.m_nX, tile.m_nY);
        // Near the tile's bottom right: background, clear of the text and the grid lines, and
        // inside the window whichever part of the tile is shown.
        const int nX = std::clamp(static_cast<int>(view.Width() / 2.0 - origin.dX) + 20, 10, 245);
        const int nY = std::clamp(static_cast<int>(view.Height() / 2.0 - origin.dY) + 20, 10, 245);
        return {tile, OnScreen({origin.dX + nX, origin.dY + nY}), nX, nY};
    }

    // The probe is taken again at every look: on a loaded machine the dialog may still be
    // placed or laid out after its tiles are in, and a probe taken before points at the bare
    // screen.
    void ExpectTileOnScreen() {
        CProbe probe = CentreProbe();
        std::string expected;
        std::string seen;
        EXPECT_TRUE(RunLoopUntil([&] {
            probe = CentreProbe();
            expected = TilePixel(probe.tile, probe.nX, probe.nY);
            seen = ScreenPixel(probe.screen);
            return seen == expected;
        })) << "expected "
            << expected << ", saw " << seen << " at " << probe.screen.x << "," << probe.screen.y;
    }
};

TEST_F(MapTiles, TilesOfTheServerAreDrawnAndNothingIsWritten) {
    SKIP_WITHOUT_DISPLAY();
    CTileServer& server = StartTileServer();
    // An earlier run's list, for the map to outline; the save folder holds nothing else.
    const std::filesystem::path save = m_dir / "save";
    std::filesystem::create_directories(save / "viewer");
    std::ofstream(save / "viewer/runs.tsv")
        << ViewerRunsText({ViewerRunOf(CCoord(40.05, 116.3, 6), CCoord(39.9, 116.45, 8))});
    CMapPickDlg& map = OpenMap(Setup("127.0.0.1:" + std::to_string(server.Port()), save));
    ASSERT_TRUE(PumpUntil([&] { return map.Canvas().CachedTileCount() >= 4; }));
    ExpectTileOnScreen();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(save)) {
        EXPECT_TRUE(entry.path() == save / "viewer" || entry.path() == save / "viewer/runs.tsv")
            << "the map wrote " << entry.path();
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir / "log")) << "the map wrote logs";
    // Of the level on screen, from the window's server and language.
    const std::string zoom = "&z=" + std::to_string(ZoomOfLevel(map.Canvas().View().Level())) + "&";
    for (const CTileRequest& request : server.Requests()) {
        EXPECT_EQ(request.path.rfind("/vt/lyrs=m@196000000&", 0), 0u) << request.path;
        EXPECT_NE(request.path.find(zoom), std::string::npos) << request.path;
    }

    if (const char* shot = std::getenv("ORVELLE_MAP_SHOT")) {
        map.Canvas().SetArea(CGeoRect{40.02, 116.18, 39.86, 116.4});
        const wxPoint pointer =
            OnScreen({map.Canvas().View().Width() * 0.62, map.Canvas().View().Height() * 0.4});
        RunCommand("xdotool mousemove " + Num(pointer.x) + " " + Num(pointer.y));
        RunLoopUntil([&] { return map.Canvas().Pointer().has_value(); });
        const wxRect rect(map.GetScreenPosition(), map.GetSize());
        RunCommand("import -window root -crop " + Num(rect.width) + "x" + Num(rect.height) + "+" +
                   Num(rect.x) + "+" + Num(rect.y) + " +repage " + shot);
        EXPECT_TRUE(std::filesystem::exists(shot));
    }
}

// Regression: the map built its URLs from the host form only, so an entry holding a URL
// template drew an empty grid and its server never heard of the dialog.
TEST_F(MapTiles, TilesOfAUrlTemplateEntryAreDrawn) {
    SKIP_WITHOUT_DISPLAY();
    CTileServer& server = StartTileServer();
    CMapPickSetup setup = Setup("");
    const CResult<CTileUrlTemplate> urlTemplate = CTileUrlTemplate::Parse(
        "http://127.0.0.1:" + std::to_string(server.Port()) + "/xyz/{z}/{x}/{y}.png", {});
    ASSERT_TRUE(urlTemplate) << urlTemplate.Reason();
    ASSERT_TRUE(setup.source.hosts.SetUrlTemplate(setup.source.nLanguage, setup.source.nServer,
                                                  *urlTemplate));
    CMapPickDlg& map = OpenMap(setup);
    ASSERT_TRUE(PumpUntil([&] { return map.Canvas().CachedTileCount() >= 4; }));
    ExpectTileOnScreen();
    const std::string prefix =
        "/xyz/" + std::to_string(ZoomOfLevel(map.Canvas().View().Level())) + "/";
    ASSERT_FALSE(server.Requests().empty());
    for (const CTileRequest& request : server.Requests()) {
        EXPECT_EQ(request.path.rfind(prefix, 0), 0u) << request.path;
    }
}

TEST_F(MapTiles, TilesOfTheSaveFolderAreDrawnWithNoServer) {
    SKIP_WITHOUT_DISPLAY();
    const std::filesystem::path save = m_dir / "save";
    // The tiles around the area, as an earlier download left them, at every level the map may
    // open on.
    for (int32_t nLevel = 4; nLevel <= 9; ++nLevel) {
        const CTileWindow window =
            TileWindowAt(CCoord(41.0, 115.0, nLevel), CCoord(39.0, 118.0, nLevel), nLevel);
        for (int32_t x = window.topLeft.m_nX; x <= window.bottomRight.m_nX; ++x) {
            for (int32_t y = window.topLeft.m_nY; y <= window.bottomRight.m_nY; ++y) {
                const CTileIndex tile{x, y, nLevel};
                const std::wstring folder = TileFolderPath(save.wstring(), tile);
                std::filesystem::create_directories(ToUtf8(folder));
                std::ofstream(ToUtf8(TileFilePath(folder, tile)), std::ios::binary)
                    << CTileServer::TilePng(x, y, ZoomOfLevel(nLevel));
            }
        }
    }
    CMapPickDlg& map = OpenMap(Setup("127.0.0.1:1", save));
    ASSERT_TRUE(PumpUntil([&] { return map.Canvas().CachedTileCount() >= 4; }));
    ExpectTileOnScreen();
}

TEST_F(MapTiles, AServerThatDoesNotAnswerNeitherHoldsNorKeepsTheDialog) {
    SKIP_WITHOUT_DISPLAY();
    CTileServer& server = StartTileServer();
    server.SetDefaultFault(ETileFault::Stall);
    CMapPickDlg& map = OpenMap(Setup("127.0.0.1:" + std::to_string(server.Port())));
    ASSERT_TRUE(server.WaitForRequestCount(4, app_window_test::kWaitLimitMs));
    // Still answering the pointer while four fetches hang.
    const CMapView& view = map.Canvas().View();
    const int32_t nLevel = view.Level();
    const wxPoint p = OnScreen({view.Width() / 2.0, view.Height() / 2.0});
    RunCommand("xdotool mousemove " + Num(p.x) + " " + Num(p.y) + " click 4");
    ASSERT_TRUE(PumpUntil([&] { return view.Level() == nLevel - 1; }));

    Focus();
    map.Canvas().SetFocus();
    const auto start = std::chrono::steady_clock::now();
    RunCommand("xdotool key Escape");
    ASSERT_TRUE(PumpUntil([&] { return !map.IsShown(); }));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_EQ(map.GetReturnCode(), wxID_CANCEL);
    RecordProperty("close_ms", static_cast<int>(ms.count()));
    server.Stop();
}

// Stands in for the user in the modal map dialog: draws an area, then ends with a result.
class CExpectMap : public wxExpectModalBase<CMapPickDlg, CExpectMap> {
public:
    CExpectMap(const CGeoRect& area, int nResult) : m_area(area), m_nResult(nResult) {}

protected:
    int OnInvoked(CMapPickDlg* pMap) const override {
        EXPECT_TRUE(pMap->Area());  // opened on the window's corners
        pMap->Canvas().SetArea(m_area);
        return m_nResult;
    }

private:
    CGeoRect m_area;
    int m_nResult;
};

class MapFromWindow : public DialogTest {};

TEST_F(MapFromWindow, OkWritesTheCornersAndCancelChangesNothing) {
    SKIP_WITHOUT_DISPLAY();
    COrvelleDlg& dlg = OpenDialog();
    EnterArea({"116.2", "40.1", "116.6", "39.8", "5", "7"});
    const CGeoRect drawn{39.9876543, 116.1234567, 39.5, 116.7};
    wxTEST_DIALOG(dlg.OnPickOnMap(), CExpectMap(drawn, wxID_CANCEL));
    EXPECT_EQ(Text(IDC_LT_LON), "116.2");
    EXPECT_EQ(Text(IDC_LT_LAT), "40.1");
    EXPECT_EQ(Text(IDC_RB_LON), "116.6");
    EXPECT_EQ(Text(IDC_RB_LAT), "39.8");

    wxTEST_DIALOG(dlg.OnPickOnMap(), CExpectMap(drawn, wxID_OK));
    EXPECT_EQ(Text(IDC_LT_LON), "116.123457");
    EXPECT_EQ(Text(IDC_LT_LAT), "39.987654");
    EXPECT_EQ(Text(IDC_RB_LON), "116.7");
    EXPECT_EQ(Text(IDC_RB_LAT), "39.5");
}

// Real keys: Tab from the fourth corner box reaches the button, and Enter and Space on it open
// the map.
TEST_F(MapFromWindow, TheButtonFollowsTheCornersAndOpensOnEnterAndSpace) {
    SKIP_WITHOUT_DISPLAY();
    COrvelleDlg& dlg = OpenDialog();
    EnterArea({"116.2", "40.1", "116.6", "39.8", "5", "7"});
    std::string window;
    ASSERT_TRUE(PumpUntil([&] {
        window = RunCommand("xdotool search --onlyvisible --name '^Orvelle$' | head -1");
        return !window.empty();
    }));
    window.pop_back();
    dlg.FindWindow(IDC_RB_LAT)->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == dlg.FindWindow(IDC_RB_LAT); }));
    RunCommand("xdotool windowfocus --sync " + window + " key Tab");
    ASSERT_TRUE(PumpUntil([&] {
        return wxWindow::FindFocus() && wxWindow::FindFocus()->GetId() == IDC_PICK_ON_MAP;
    }));
    for (const char* key : {"Return", "space"}) {
        const CGeoRect drawn{1.0 + (key[0] == 's'), 2.0, 0.5, 3.0};
        wxTEST_DIALOG(
            {
                RunCommand("xdotool windowfocus --sync " + window + " key " + key);
                EXPECT_TRUE(PumpUntil([&] { return Text(IDC_RB_LON) == "3"; })) << key;
            },
            CExpectMap(drawn, wxID_OK));
        dlg.FindWindow(IDC_PICK_ON_MAP)->SetFocus();
        SetText(IDC_RB_LON, "116.6");
    }
}

TEST_F(MapFromWindow, TheSizeLineFollowsEveryEdit) {
    SKIP_WITHOUT_DISPLAY();
    COrvelleDlg& dlg = OpenDialog();
    auto type = [&](int id, const wxString& text) {
        dynamic_cast<wxTextCtrl*>(dlg.FindWindow(id))->SetValue(text);
    };
    auto line = [&] { return dlg.FindWindow(IDC_RUN_SIZE)->GetLabel(); };
    const std::filesystem::path empty = m_dir / "empty";
    type(IDC_SAVE_FOLDER, empty.string());
    static const struct {
        const char* ltLon;
        const char* ltLat;
        const char* rbLon;
        const char* rbLat;
        const char* minLevel;
        const char* maxLevel;
        const char* expected;
    } kCases[] = {
        {"116.2", "40.1", "116.6", "39.8", "5", "7",
         "38 tiles, about 584 KB (estimated at 15 KB a tile)"},
        {"116.2", "40.1", "116.6", "39.8", "7", "5", ""},
        {"116.2", "40.1", "abc", "39.8", "5", "7", ""},
        {"116.2", "40.1", "116.6", "39.8", "5", "", ""},
        {"-180", "85", "180", "-85", "-2", "17", "Too many tiles!"},
        {"116.2", "40.1", "116.6", "39.8", "-2", "-2",
         "333,464 tiles, about 5.1 GB (estimated at 15 KB a tile)"},
    };
    for (const auto& c : kCases) {
        type(IDC_LT_LON, c.ltLon);
        type(IDC_LT_LAT, c.ltLat);
        type(IDC_RB_LON, c.rbLon);
        type(IDC_RB_LAT, c.rbLat);
        type(IDC_MIN_LEVEL, c.minLevel);
        type(IDC_MAX_LEVEL, c.maxLevel);
        EXPECT_EQ(line(), c.expected) << c.ltLon << " " << c.minLevel << " " << c.maxLevel;
    }

    // A folder with tiles sizes the run by them.
    const std::filesystem::path saved = m_dir / "saved";
    std::filesystem::create_directories(saved / "tiles/5/0/0/0");
    std::ofstream(saved / "tiles/5/0/0/0/0.png", std::ios::binary) << std::string(50000, 'x');
    type(IDC_SAVE_FOLDER, saved.string());
    EXPECT_EQ(line(), "333,464 tiles, about 17 GB");
}

}  // namespace
