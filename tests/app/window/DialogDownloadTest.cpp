// The DownLoad and Exit commands of the window: the checks, the fields that do not read, the
// clamped task count, a whole download from the in-process tile server, and Exit mid-run.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>
#include <future>

#include "app/common/Settings.h"
#include "app/window/DataExchange.h"
#include "app/window/OrvelleDlg.h"
#include "engine/geometry/TileGeometry.h"
#include "engine/hosts/TileLocation.h"
#include "platform/UserLanguage.h"
#include "tests/app/window/AppWindowTestSupport.h"
#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

namespace {

using app_window_test::CAreaInput;
using app_window_test::DialogTest;
using app_window_test::kWaitLimitMs;
using app_window_test::kWorld85;
using app_window_test::kWorldLevel10;
using app_window_test::PumpUntil;
using app_window_test::ReadFile;
using test_files::ExpectedTileFile;
namespace fs = std::filesystem;

// One tile: level 17 is the whole world in one tile.
const CAreaInput kOneTile{"1", "1", "2", "-1", "17", "17"};

class DialogDownload : public DialogTest {
protected:
    wxString SaveFolder() const { return wxString((m_dir / "maps").string() + "/"); }

    // The settings of a one-tile download into the working folder, as a previous run left them.
    void WriteOneTileSettings() {
        CDownloadRequest values;
        values.m_area.dNorth = 1;
        values.m_area.dWest = 1;
        values.m_area.dSouth = -1;
        values.m_area.dEast = 2;
        values.m_nMinLevel = 17;
        values.m_nMaxLevel = 17;
        values.SetWideSaveFolder(SaveFolder().ToStdWstring());
        ASSERT_TRUE(SaveSettings(values));
    }

    bool WaitForCompletion() {
        return PumpUntil([&] { return BarText() == "Completed"; });
    }
};

TEST_F(DialogDownload, FailedCheckShowsItsMessageAndStartsNothing) {
    StartTileServer();
    OpenDialog();
    struct Case {
        const char* name;
        CAreaInput area;
        const char* folder;
        const char* message;
    };
    const Case cases[] = {
        {"longitudes reversed",
         {"10", "1", "9.90", "-1", "17", "17"},
         "maps/",
         "Invalid longitude range! Longitudes go from -180 to 180, left west of right."},
        {"latitudes reversed",
         {"1", "10", "2", "20.0", "17", "17"},
         "maps/",
         "Invalid latitude range! Latitudes go from -85 to 85, top above bottom."},
        {"levels reversed",
         {"1", "1", "2", "-1", "6", "5"},
         "maps/",
         "Invalid zoom range! Levels go from -2 to 17 (zooms 19 to 0), the first not above the "
         "last."},
        {"level below -2",
         {"1", "1", "2", "-1", "-3", "5"},
         "maps/",
         "Invalid zoom range! Levels go from -2 to 17 (zooms 19 to 0), the first not above the "
         "last."},
        {"no folder",
         {"1", "1", "2", "-1", "17", "17"},
         "",
         "Please select a folder to save the map!"},
    };
    for (const Case& c : cases) {
        EnterArea(c.area);
        SetText(IDC_SAVE_FOLDER, c.folder);
        m_pDlg->OnDownload();
        EXPECT_EQ(StatusText(), c.message) << c.name;
        EXPECT_TRUE(IsDownloadEnabled()) << c.name;
        EXPECT_FALSE(m_pDlg->IsRunning()) << c.name;
        EXPECT_FALSE(fs::exists(SettingsFile())) << c.name;
        // The fields keep the user's text: nothing is shown again after a failed check.
        EXPECT_EQ(Text(IDC_RB_LON), c.area.rbLon) << c.name;
        EXPECT_EQ(Text(IDC_RB_LAT), c.area.rbLat) << c.name;
    }
    EXPECT_FALSE(fs::exists(m_dir / "maps"));
    EXPECT_TRUE(m_pServer->Requests().empty());
}

// Regression: the field's message came in a small box, and then the run started with the
// field's previous value, one the user no longer saw. The message is in the session's language,
// whatever the map labels' language chosen in the list (it followed the list, so that Chinese
// map labels gave Chinese field messages among English ones).
TEST_F(DialogDownload, FieldThatDoesNotReadStopsTheCommandAndIsNamedInTheWindowsLanguage) {
    static const struct {
        int field;
        const char* text;
        int language;  // of the session: 0 Chinese, 1 English; the map labels get the other
        const wchar_t* message;
    } kCases[] = {
        {IDC_LT_LON, "abc", 1, L"Top Left Longitude: please enter a number."},
        {IDC_RB_LAT, "", 1, L"Bottom Right Latitude: please enter a number."},
        {IDC_MAX_LEVEL, "x17", 1, L"Zoom Range Max: please enter a whole number."},
        {IDC_TASK_NO, "-", 1,
         L"Number of Concurrent Download Tasks: please enter a positive whole "
         L"number."},
        {IDC_LT_LAT, "abc", 0, L"Top Left Latitude: 请输入一个数字。"},
        {IDC_MIN_LEVEL, "?", 0, L"Zoom Range Min: 请输入一个整数。"},
        // Regression: a value cut from the front of the text was taken, and the field was
        // rewritten with it; text that is no value at all got the range message.
        {IDC_LT_LAT, "39,8", 1, L"Top Left Latitude: please enter a number."},
        {IDC_LT_LON, "116,3", 1, L"Top Left Longitude: please enter a number."},
        {IDC_RB_LAT, "39.8abc", 1, L"Bottom Right Latitude: please enter a number."},
        {IDC_RB_LON, "1e400", 1, L"Bottom Right Longitude: please enter a number."},
        {IDC_LT_LAT, "nan", 1, L"Top Left Latitude: please enter a number."},
        {IDC_LT_LON, "-inf", 1, L"Top Left Longitude: please enter a number."},
        {IDC_RB_LON, "0x10", 1, L"Bottom Right Longitude: please enter a number."},
        {IDC_MIN_LEVEL, "7a", 1, L"Zoom Range Min: please enter a whole number."},
        {IDC_MAX_LEVEL, "7.5", 1, L"Zoom Range Max: please enter a whole number."},
        {IDC_TASK_NO, "-1", 1,
         L"Number of Concurrent Download Tasks: please enter a positive whole number."},
        {IDC_TASK_NO, "4x", 0, L"Number of Concurrent Download Tasks: 请输入一个正整数。"},
    };
    WriteOneTileSettings();
    const std::string settings = ReadFile(SettingsFile());
    CTileServer& server = StartTileServer();
    const char* const pSessionLocale = ::getenv("LC_ALL");
    const std::string sessionLocale = pSessionLocale ? pSessionLocale : "";
    int nOpenLanguage = -1;
    for (const auto& c : kCases) {
        const std::string name = std::to_string(c.field) + " \"" + c.text + "\"";
        if (c.language != nOpenLanguage) {
            // The window takes the session's language when it opens.
            ::setenv("LC_ALL", c.language == 0 ? "zh_CN.UTF-8" : "C.UTF-8", 1);
            if (m_pDlg) {
                m_pDlg->Destroy();
                wxTheApp->ProcessIdle();
            }
            OpenDialog();
            nOpenLanguage = c.language;
        }
        EnterArea(kOneTile);
        dynamic_cast<wxComboBox&>(*m_pDlg->FindWindow(IDC_LANGUAGE)).SetSelection(1 - c.language);
        SetText(c.field, c.text);

        m_pDlg->OnDownload();

        EXPECT_EQ(StatusText(), wxString(c.message)) << name;
        EXPECT_FALSE(m_pDlg->IsRunning()) << name;
        EXPECT_TRUE(IsDownloadEnabled()) << name;
        EXPECT_EQ(Text(c.field), c.text) << name << ": the user's text stays to be mended";
        auto* pField = dynamic_cast<wxTextCtrl*>(m_pDlg->FindWindow(c.field));
        EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == pField; })) << name;
        long from = -1;
        long to = -1;
        pField->GetSelection(&from, &to);
        EXPECT_EQ(from, 0) << name;
        EXPECT_EQ(to, pField->GetLastPosition()) << name;
    }
    if (pSessionLocale) {
        ::setenv("LC_ALL", sessionLocale.c_str(), 1);
    } else {
        ::unsetenv("LC_ALL");
    }
    EXPECT_EQ(ReadFile(SettingsFile()), settings) << "no run, so no settings of one";
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(fs::exists(m_dir / "maps"));
}

// A save folder that cannot take a file is found before the first request, not after the last
// tile failed under a full bar.
TEST_F(DialogDownload, SaveFolderThatCannotBeWrittenIsRefusedBeforeAnyRequest) {
    test_files::WriteFile(m_dir / "a-file", "not a folder");
    static const struct {
        const char* name;
        fs::path folder;
        const char* why;
    } kCases[] = {
        {"a file", "/etc/passwd", "it is a file, not a folder"},
        {"below a file", "a-file/maps", "Not a directory"},
    };
    CTileServer& server = StartTileServer();
    OpenDialog();
    for (const auto& c : kCases) {
        EnterArea(kOneTile);
        SetText(IDC_SAVE_FOLDER, c.folder.string());

        m_pDlg->OnDownload();

        EXPECT_EQ(StatusWords(),
                  "Cannot write into the save folder " + c.folder.string() + ": " + c.why)
            << c.name;
        EXPECT_FALSE(m_pDlg->IsRunning()) << c.name;
        EXPECT_TRUE(IsDownloadEnabled()) << c.name;
        EXPECT_NE(BarText(), "Completed") << c.name;
    }
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(fs::exists(SettingsFile()));
}

// Regression: the bar said "Completed" after a refused request (it still showed the run before)
// and after a run in which every tile failed.
TEST_F(DialogDownload, TheBarSaysCompletedOnlyWhenEveryTileWasSaved) {
    CTileServer& server = StartTileServer();
    OpenDialog();
    SetText(IDC_SAVE_FOLDER, SaveFolder());
    EnterArea(kOneTile);
    m_pDlg->OnDownload();
    ASSERT_TRUE(WaitForCompletion());

    EnterArea({"1", "1", "2", "-1", "17", "16"});
    m_pDlg->OnDownload();
    EXPECT_EQ(
        StatusText(),
        "Invalid zoom range! Levels go from -2 to 17 (zooms 19 to 0), the first not above the "
        "last.");
    EXPECT_EQ(BarText(), "") << "a refused request has no outcome to show";

    server.SetDefaultFault(ETileFault::Status404);
    EnterArea(kWorld85);
    m_pDlg->OnDownload();
    ASSERT_TRUE(PumpUntil([&] { return !m_pDlg->IsRunning(); }));
    EXPECT_EQ(BarText(), "85 of 85 tiles failed");
}

// Regression: the line kept the estimate of an empty folder after a run had filled it.
TEST_F(DialogDownload, TheSizeLineMeasuresTheFolderAgainAfterARun) {
    StartTileServer();
    OpenDialog();
    // Typed, as a user does: each change updates the line, the folder's measured when it comes.
    const auto type = [&](int id, const wxString& text) {
        dynamic_cast<wxTextCtrl&>(*m_pDlg->FindWindow(id)).SetValue(text);
    };
    type(IDC_SAVE_FOLDER, SaveFolder());
    type(IDC_LT_LON, kWorld85.ltLon);
    type(IDC_LT_LAT, kWorld85.ltLat);
    type(IDC_RB_LON, kWorld85.rbLon);
    type(IDC_RB_LAT, kWorld85.rbLat);
    type(IDC_MIN_LEVEL, kWorld85.minLevel);
    type(IDC_MAX_LEVEL, kWorld85.maxLevel);
    const auto sizeLine = [&] { return m_pDlg->FindWindow(IDC_RUN_SIZE)->GetLabel(); };
    EXPECT_EQ(sizeLine(), "85 tiles, about 1.3 MB (estimated at 15 KB a tile)");

    m_pDlg->OnDownload();
    ASSERT_TRUE(WaitForCompletion());

    EXPECT_TRUE(sizeLine().StartsWith("85 tiles, about ")) << sizeLine();
    EXPECT_EQ(sizeLine().Find("estimated"), wxNOT_FOUND) << sizeLine();
}

TEST_F(DialogDownload, TaskCountOfThreeBecomesFourInTheFieldAndTheFile) {
    WriteOneTileSettings();
    StartTileServer();
    OpenDialog();
    SetText(IDC_TASK_NO, "3");

    m_pDlg->OnDownload();

    EXPECT_EQ(Text(IDC_TASK_NO), "4");
    EXPECT_EQ(LoadSettings().m_nTaskNo, 4u);
    EXPECT_NE(ReadFile(SettingsFile()).find("TaskNo=4"), std::string::npos);
    ASSERT_TRUE(WaitForCompletion());
    // The counts replace the estimate, and the viewer page follows.
    EXPECT_TRUE(StatusWords().StartsWith("1 tile in 0:0")) << StatusWords();
    EXPECT_TRUE(StatusWords().EndsWith(": 1 saved (17 KB) " + PageHint(m_dir / "maps")))
        << StatusWords();
}

TEST_F(DialogDownload, DownloadFromTheTileServerCompletes) {
    CTileServer& server = StartTileServer();
    OpenDialog();
    EnterArea(kWorld85);
    SetText(IDC_SAVE_FOLDER, SaveFolder());
    SetText(IDC_TASK_NO, "6");
    dynamic_cast<wxComboBox&>(*m_pDlg->FindWindow(IDC_MAP_SERVER)).SetSelection(1);
    dynamic_cast<wxComboBox&>(*m_pDlg->FindWindow(IDC_LANGUAGE)).SetSelection(1);

    m_pDlg->OnDownload();
    EXPECT_FALSE(IsDownloadEnabled());
    EXPECT_TRUE(m_pDlg->IsRunning());
    ASSERT_TRUE(WaitForCompletion()) << "bar text " << BarText() << ", status " << StatusText();

    EXPECT_TRUE(IsDownloadEnabled());
    EXPECT_FALSE(m_pDlg->IsRunning());
    // What became of the tiles replaces the last estimate; then where the viewer page is.
    EXPECT_TRUE(StatusWords().StartsWith("85 tiles in 0:0")) << StatusWords();
    EXPECT_TRUE(StatusWords().EndsWith(": 85 saved (1.4 MB) " + PageHint(m_dir / "maps")))
        << StatusWords();
    EXPECT_EQ(server.Requests().size(), 85u);
    const CCoord topLeft(85, -180, 14);
    const CCoord bottomRight(-85, 179.9, 17);
    size_t nTiles = 0;
    for (int32_t level = 14; level <= 17; ++level) {
        const CTileWindow window = TileWindowAt(topLeft, bottomRight, level);
        for (int32_t x = window.topLeft.m_nX; x <= window.bottomRight.m_nX; ++x) {
            for (int32_t y = window.topLeft.m_nY; y <= window.bottomRight.m_nY; ++y) {
                const fs::path file = ExpectedTileFile(m_dir / "maps", level, x, y);
                EXPECT_EQ(ReadFile(file), CTileServer::TilePng(x, y, ZoomOfLevel(level))) << file;
                ++nTiles;
            }
        }
    }
    EXPECT_EQ(nTiles, 85u);
    // The viewer page of the run, beside the tiles.
    EXPECT_NE(ReadFile(m_dir / "maps" / "index.html").find("viewer/viewer.js"), std::string::npos);
    EXPECT_EQ(ReadFile(m_dir / "maps" / "viewer" / "runs.tsv"),
              "north\twest\tsouth\teast\tfinest_level\tcoarsest_level\n"
              "85\t-180\t-85\t179.9\t14\t17\n");

    const CDownloadRequest saved = LoadSettings();
    EXPECT_EQ(saved.m_area.dWest, -180.0);
    EXPECT_EQ(saved.m_area.dNorth, 85.0);
    EXPECT_EQ(saved.m_area.dEast, 179.9);
    EXPECT_EQ(saved.m_area.dSouth, -85.0);
    EXPECT_EQ(saved.m_nMinLevel, 14);
    EXPECT_EQ(saved.m_nMaxLevel, 17);
    EXPECT_EQ(saved.m_nServer, 1);
    EXPECT_EQ(saved.m_nLanguage, 1);
    EXPECT_EQ(saved.WideSaveFolder(), SaveFolder().ToStdWstring());
    EXPECT_EQ(saved.m_nTaskNo, 6u);
}

// Regression: a save folder named outside ASCII crashed the window after the last tile, and
// every later DownLoad again, as the settings file kept the folder.
TEST_F(DialogDownload, ASaveFolderNamedInAnyScriptTakesEveryRun) {
    const fs::path folder = m_dir / fs::path("\xE5\x9C\xB0\xE5\x9B\xBE \xC3\xBC");
    StartTileServer();
    OpenDialog();
    EnterArea(kOneTile);
    SetText(IDC_SAVE_FOLDER, wxString::FromUTF8(folder.string()));
    for (int nRun = 1; nRun <= 2; ++nRun) {
        m_pDlg->OnDownload();
        ASSERT_TRUE(WaitForCompletion()) << "run " << nRun << ", status " << StatusText();
        EXPECT_TRUE(StatusWords().EndsWith(" " + PageHint(folder)))
            << "run " << nRun << ": " << StatusWords();
    }
    EXPECT_EQ(ReadFile(ExpectedTileFile(folder, 17, 0, 0)), CTileServer::TilePng(0, 0, 0));
    EXPECT_NE(ReadFile(folder / "index.html").find("viewer/viewer.js"), std::string::npos);
    EXPECT_EQ(LoadSettings().m_saveFolder, folder);
}

TEST_F(DialogDownload, AViewerPageThatCannotBeWrittenIsToldAndTheRunStaysComplete) {
    WriteOneTileSettings();
    // A folder where the page's script belongs: no file can take its place.
    fs::create_directories(m_dir / "maps" / "viewer" / "viewer.js");
    StartTileServer();
    OpenDialog();

    m_pDlg->OnDownload();
    ASSERT_TRUE(WaitForCompletion());

    // Below what the line showed, which stays; a long line is wrapped where it has spaces.
    std::string status = StatusText().ToStdString();
    std::replace(status.begin(), status.end(), '\n', ' ');
    EXPECT_TRUE(wxString(status).EndsWith(" KB) The viewer page was not written: Cannot write " +
                                          (m_dir / "maps" / "viewer" / "viewer.js").string()))
        << status;
    EXPECT_TRUE(IsDownloadEnabled());
    EXPECT_EQ(ReadFile(ExpectedTileFile(m_dir / "maps", 17, 0, 0)), CTileServer::TilePng(0, 0, 0));
    EXPECT_FALSE(fs::exists(m_dir / "maps" / "index.html"));
}

TEST_F(DialogDownload, ExitDuringARunEndsTheDialogOnceTheWorkersStopped) {
    CTileServer& server = StartTileServer();
    server.SetDelayMs(100);
    OpenDialog();
    EnterArea(kWorldLevel10);
    SetText(IDC_SAVE_FOLDER, SaveFolder());
    SetText(IDC_TASK_NO, "4");

    // Exit comes through the dialog's own loop once the workers are busy with their tiles.
    auto exitWhenBusy = std::async(std::launch::async, [&] {
        const bool bBusy = server.WaitForRequestCount(4, kWaitLimitMs);
        m_pDlg->CallAfter([this] { m_pDlg->OnExit(); });
        return bBusy;
    });
    m_pDlg->CallAfter([this] { m_pDlg->OnDownload(); });
    const int nResult = m_pDlg->RunDialog();

    EXPECT_TRUE(exitWhenBusy.get());
    EXPECT_EQ(nResult, wxID_OK);
    EXPECT_TRUE(m_pDlg->IsEnded());
    EXPECT_FALSE(m_pDlg->IsRunning());
    EXPECT_TRUE(IsDownloadEnabled());
    EXPECT_NE(BarText(), "Completed");
    EXPECT_LT(server.Requests().size(), 16384u);
}

TEST_F(DialogDownload, ExitWithFieldThatDoesNotReadStopsTheRunAndStaysOpen) {
    CTileServer& server = StartTileServer();
    server.SetDelayMs(100);
    OpenDialog();
    EnterArea(kWorldLevel10);
    SetText(IDC_SAVE_FOLDER, SaveFolder());
    m_pDlg->OnDownload();
    ASSERT_TRUE(PumpUntil([&] { return !BarText().empty(); })) << "no report arrived";

    SetText(IDC_LT_LAT, "abc");
    m_pDlg->OnExit();

    EXPECT_EQ(StatusText(),
              FieldMessage(L"Top Left Latitude", EFieldValue::Number, UserLanguageCode() != "zh"));
    EXPECT_FALSE(m_pDlg->IsEnded());
    EXPECT_TRUE(m_pDlg->IsShown());
    EXPECT_FALSE(m_pDlg->IsRunning());
    EXPECT_TRUE(IsDownloadEnabled());
}

}  // namespace
