// What the window says at the end of a run when tiles fail or are skipped, and the "Skip saved
// tiles" check box: its place, its setting across a restart, and the resume it makes.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/common/RunSummary.h"
#include "app/common/Settings.h"
#include "app/window/OrvelleDlg.h"
#include "engine/folder/SaveFolderLayout.h"
#include "tests/app/window/AppWindowTestSupport.h"
#include "tools/TileServer.h"
#include "ui/TextProgressCtrl.h"

namespace {

using app_window_test::CAreaInput;
using app_window_test::DialogTest;
using app_window_test::kWorld85;
using app_window_test::PumpUntil;
using app_window_test::ReadFile;
namespace fs = std::filesystem;

// The four tiles of level 16 (zoom 1).
const int kLevel16Tiles[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

size_t LineCount(const std::string& text) {
    size_t n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        ++n;
    }
    return n;
}

// "85 tiles in 0:00:02: 85 saved (1.4 MB)" as "85 tiles in T: 85 saved (B)": what varies from
// run to run taken out.
std::string WithoutTimeAndBytes(std::string text) {
    const std::string in = " in ";
    if (const size_t nTime = text.find(in); nTime != std::string::npos) {
        const size_t nEnd = text.find(": ", nTime + in.size());
        text.replace(nTime + in.size(), nEnd - nTime - in.size(), "T");
    }
    for (const char* unit : {" KB)", " MB)"}) {
        if (const size_t nUnit = text.find(unit); nUnit != std::string::npos) {
            const size_t nOpen = text.rfind(" (", nUnit);
            text.replace(nOpen + 2, nUnit + 3 - nOpen - 2, "B");
        }
    }
    return text;
}

class DialogOutcome : public DialogTest {
protected:
    wxString SaveFolder() const { return wxString((m_dir / "maps").string() + "/"); }

    wxCheckBox& SkipSaved() const {
        return dynamic_cast<wxCheckBox&>(*m_pDlg->FindWindow(IDC_SKIP_SAVED));
    }

    // Starts a download of kWorld85 into folder and waits for its end.
    bool RunWorld85(const wxString& folder) {
        EnterArea(kWorld85);
        SetText(IDC_SAVE_FOLDER, folder);
        m_pDlg->OnDownload();
        if (!m_pDlg->IsRunning()) {
            return false;
        }
        return PumpUntil([&] { return !m_pDlg->IsRunning(); });
    }

    // Whether every line of the status line's text is drawn whole, within the window.
    bool StatusFits() const {
        wxWindow* pStatus = m_pDlg->FindWindow(IDC_STATUS);
        const wxArrayString lines = wxSplit(pStatus->GetLabel(), '\n', '\0');
        for (const wxString& line : lines) {
            if (pStatus->GetTextExtent(line).x > pStatus->GetClientSize().x) {
                return false;
            }
        }
        const wxRect area = pStatus->GetRect();
        return pStatus->GetClientSize().y >=
                   static_cast<int>(lines.size()) * pStatus->GetCharHeight() &&
               area.GetRight() < m_pDlg->GetClientSize().x &&
               area.GetBottom() < m_pDlg->GetClientSize().y;
    }
};

// The end of a run says what became of its tiles, their bytes and the time it took; after
// failures the commonest reason and where the list is, a bar that does not look done, and no
// viewer page to open when no tile is there to show.
TEST_F(DialogOutcome, TheStatusLineSaysWhatBecameOfTheTilesAndWhy) {
    CTileServer& server = StartTileServer();
    OpenDialog();
    struct Case {
        const char* name;
        int nFailing;        // tiles of level 16 that answer 404; -1: every tile
        std::string status;  // with the wrapping undone, the time as T and the bytes as B
        fs::path list;       // empty: no list
        wxString bar;        // "Completed" only when no tile failed
        bool bPageHint;      // the viewer page is offered
    };
    const Case cases[] = {
        {"none failed", 0, "85 tiles in T: 85 saved (B)", {}, "Completed", true},
        {"some failed", 3,
         "85 tiles in T: 82 saved (B), 3 failed All failed with: status 404 3 of 85 tiles "
         "failed; see failed-tiles.tsv in the save folder",
         m_dir / "maps" / "failed-tiles.tsv", "3 of 85 tiles failed", true},
        {"all failed", -1,
         "85 tiles in T: 0 saved, 85 failed All failed with: status 404 All 85 tiles failed; "
         "see failed-tiles.tsv in the save folder",
         m_dir / "maps" / "failed-tiles.tsv", "85 of 85 tiles failed", false},
    };
    auto* pBar = dynamic_cast<CTextProgressCtrl*>(m_pDlg->FindWindow(IDC_PROGRESS));
    ASSERT_NE(pBar, nullptr);
    const wxColour runningBar = pBar->GetBarColour();
    for (const Case& c : cases) {
        server.ClearFaults();
        for (int i = 0; i < c.nFailing; ++i) {
            server.SetFault(kLevel16Tiles[i][0], kLevel16Tiles[i][1], 1, ETileFault::Status404);
        }
        if (c.nFailing < 0) {
            server.SetDefaultFault(ETileFault::Status404);
        }
        ASSERT_TRUE(RunWorld85(SaveFolder())) << c.name;
        EXPECT_EQ(BarText(), c.bar) << c.name;
        const std::string words = StatusWords().ToStdString();
        const std::string hint = " " + PageHint(m_dir / "maps").ToStdString();
        const bool bHinted = words.size() > hint.size() &&
                             words.compare(words.size() - hint.size(), hint.size(), hint) == 0;
        EXPECT_EQ(bHinted, c.bPageHint) << c.name << ": " << words;
        const std::string status = bHinted ? words.substr(0, words.size() - hint.size()) : words;
        EXPECT_EQ(WithoutTimeAndBytes(status), c.status) << c.name << ": " << words;
        EXPECT_EQ(pBar->GetBarColour() == runningBar, c.nFailing == 0) << c.name;
        EXPECT_TRUE(StatusFits()) << c.name;
        EXPECT_TRUE(IsDownloadEnabled()) << c.name;
        if (c.list.empty()) {
            EXPECT_FALSE(fs::exists(m_dir / "maps" / "failed-tiles.tsv")) << c.name;
        } else {
            const std::string list = ReadFile(c.list);
            EXPECT_EQ(list.rfind("level\tx\ty\turl\treason\n", 0), 0u) << c.name;
            EXPECT_EQ(LineCount(list), 1 + (c.nFailing > 0 ? c.nFailing : 85)) << c.name;
        }
    }
}

TEST_F(DialogOutcome, ASummaryTooLongForOneLineTakesASecondWithinTheWindow) {
    OpenDialog();
    const int nOneLineHeight = m_pDlg->GetSize().y;
    CRunSummary widest;
    widest.counts = CMissionCounts{2147483647, 0, 1234567890, 912345678};
    widest.eListPlace = CFailedTileList::EPlace::Fallback;
    widest.strListPath = L"log/failed-tiles.tsv";
    const wxString text = FormatRunSummary(widest);

    m_pDlg->ShowStatus(text.ToStdWstring());
    wxString shown = StatusText();
    EXPECT_GE(shown.Freq('\n'), 1u);
    EXPECT_TRUE(StatusFits()) << shown;
    shown.Replace("\n", " ");
    EXPECT_EQ(shown, text) << "only spaces became line breaks";

    m_pDlg->ShowStatus(L"Estimated time remaining 0:00:05");
    EXPECT_EQ(StatusText(), "Estimated time remaining 0:00:05");
    EXPECT_TRUE(StatusFits());
    EXPECT_EQ(m_pDlg->GetSize().y, nOneLineHeight);
}

// Regression: a long save path or message widened the window to thousands of pixels, with
// DownLoad and Exit off screen. Words wrap; a word wider than the line (a path) is cut, and the
// tooltip holds the whole text.
TEST_F(DialogOutcome, ALongPathOrMessageLeavesTheWindowItsWidth) {
    OpenDialog();
    const int nWidth = m_pDlg->GetSize().x;
    const std::wstring folder = L"/tmp/" + std::wstring(600, L'x') + L"/maps";
    SetText(IDC_SAVE_FOLDER, folder);
    EXPECT_EQ(m_pDlg->GetSize().x, nWidth) << "a long folder in its field";
    std::wstring words;
    for (int i = 0; i < 60; ++i) {
        words += L"word" + std::to_wstring(i) + L' ';
    }
    const std::wstring page = L"Open " + folder + L"/index.html in a browser to see the map";
    const struct {
        const char* name;
        std::wstring text;
        bool bCut;
    } cases[] = {
        {"a long path", page, true},
        {"many words", words + L"end", false},
        {"a summary, then a long path",
         L"3 of 85 tiles failed; see failed-tiles.tsv in the save folder\n" + page, true},
        {"a short line after them", L"Estimated time remaining 0:00:05", false},
    };
    wxWindow* pStatus = m_pDlg->FindWindow(IDC_STATUS);
    for (const auto& c : cases) {
        m_pDlg->ShowStatus(c.text);
        wxTheApp->ProcessIdle();
        EXPECT_EQ(m_pDlg->GetSize().x, nWidth) << c.name;
        EXPECT_TRUE(StatusFits()) << c.name << ": " << StatusText();
        const wxRect exitArea = m_pDlg->FindWindow(IDC_EXIT)->GetRect();
        EXPECT_LE(exitArea.GetRight(), m_pDlg->GetClientSize().x) << c.name;
        EXPECT_EQ(pStatus->GetToolTipText(), c.bCut ? wxString(c.text) : wxString()) << c.name;
        if (!c.bCut) {
            EXPECT_EQ(StatusWords(), wxString(c.text)) << c.name << ": only spaces became breaks";
        }
    }
}

TEST_F(DialogOutcome, SkipSavedTilesSitsAfterTheFolderAndSurvivesARestart) {
    OpenDialog();
    EXPECT_FALSE(SkipSaved().GetValue()) << "off without a settings file";
    EXPECT_EQ(SkipSaved().GetLabel(), "Skip saved tiles");
    // Tab order follows the order of the children.
    const wxWindowList& children = m_pDlg->GetChildren();
    const auto at = [&](int id) { return children.IndexOf(m_pDlg->FindWindow(id)); };
    EXPECT_EQ(at(IDC_SKIP_SAVED), at(IDC_SAVE_FOLDER) + 1);
    EXPECT_EQ(at(IDC_TASK_NO), at(IDC_SKIP_SAVED) + 1);

    StartTileServer();
    SkipSaved().SetValue(true);
    ASSERT_TRUE(RunWorld85(SaveFolder()));
    EXPECT_NE(ReadFile(SettingsFile()).find("SkipSaved=1"), std::string::npos);

    m_pDlg->Destroy();
    wxTheApp->ProcessIdle();
    OpenDialog();
    EXPECT_TRUE(SkipSaved().GetValue());
    EXPECT_EQ(Text(IDC_SAVE_FOLDER), SaveFolder());
}

TEST_F(DialogOutcome, ARunSkippingSavedTilesFetchesOnlyTheFailedOnesAndSaysSo) {
    CTileServer& server = StartTileServer();
    OpenDialog();
    for (const auto& tile : kLevel16Tiles) {
        server.SetFault(tile[0], tile[1], 1, ETileFault::HalfBodyThenClose);
    }
    ASSERT_TRUE(RunWorld85(SaveFolder()));
    EXPECT_EQ(BarText(), "4 of 85 tiles failed");
    EXPECT_TRUE(
        StatusWords().EndsWith(" 4 of 85 tiles failed; see failed-tiles.tsv in the save folder " +
                               PageHint(m_dir / "maps")))
        << StatusWords();

    server.ClearFaults();
    server.ClearRequests();
    SkipSaved().SetValue(true);
    ASSERT_TRUE(RunWorld85(SaveFolder()));
    EXPECT_EQ(BarText(), "Completed") << "every tile is saved or was already there";
    EXPECT_TRUE(
        StatusWords().EndsWith(", 81 already there All 85 tiles are saved; 81 were already "
                               "there " +
                               PageHint(m_dir / "maps")))
        << StatusWords();
    EXPECT_TRUE(StatusFits());
    std::set<std::string> requested;
    for (const CTileRequest& request : server.Requests()) {
        requested.insert(request.path);
    }
    std::set<std::string> expected;
    for (const auto& tile : kLevel16Tiles) {
        expected.insert(CTileServer::TilePath(0, tile[0], tile[1], 1));
    }
    EXPECT_EQ(requested, expected);
    EXPECT_FALSE(fs::exists(m_dir / "maps" / "failed-tiles.tsv"));
}

// The refresh choice sits under Skip saved tiles, asks only for old tiles, counts what it found
// in the status line, and is kept in the settings file.
TEST_F(DialogOutcome, RefreshTilesOlderThanNDaysRewritesOnlyChangedTilesAndSurvivesARestart) {
    CTileServer& server = StartTileServer();
    server.SetValidators(true, true);
    OpenDialog();
    auto& refresh = dynamic_cast<wxCheckBox&>(*m_pDlg->FindWindow(IDC_REFRESH_OLD));
    auto& days = dynamic_cast<wxSpinCtrl&>(*m_pDlg->FindWindow(IDC_REFRESH_DAYS));
    EXPECT_EQ(refresh.GetLabel(), "Refresh tiles older than");
    EXPECT_FALSE(refresh.GetValue()) << "off without a settings file";
    EXPECT_EQ(days.GetValue(), 30);
    ASSERT_TRUE(RunWorld85(SaveFolder()));
    EXPECT_EQ(ReadFile(SettingsFile()).find("RefreshDays"), std::string::npos)
        << "a file without a refresh keeps the keys it had";

    for (const auto& entry : fs::recursive_directory_iterator(m_dir / "maps" / "tiles")) {
        if (entry.is_regular_file()) {
            fs::last_write_time(entry.path(),
                                fs::file_time_type::clock::now() - std::chrono::hours(48));
        }
    }
    for (const auto& tile : kLevel16Tiles) {
        server.MarkTileChanged(tile[0], tile[1], 1);
    }
    refresh.SetValue(true);
    days.SetValue(1);
    ASSERT_TRUE(RunWorld85(SaveFolder()));
    EXPECT_EQ(BarText(), "Completed");
    EXPECT_TRUE(
        StatusWords().EndsWith(" All 85 tiles are up to date: 0 saved, 4 refreshed, 81 unchanged " +
                               PageHint(m_dir / "maps")))
        << StatusWords();
    for (const auto& tile : kLevel16Tiles) {
        EXPECT_EQ(ReadFile(TileFile(m_dir / "maps", CTileIndex{tile[0], tile[1], 16})),
                  CTileServer::TilePng(tile[0], tile[1], 1, 1));
    }
    EXPECT_NE(ReadFile(SettingsFile()).find("RefreshDays=1\n"), std::string::npos);

    m_pDlg->Destroy();
    wxTheApp->ProcessIdle();
    OpenDialog();
    EXPECT_TRUE(dynamic_cast<wxCheckBox&>(*m_pDlg->FindWindow(IDC_REFRESH_OLD)).GetValue());
    EXPECT_EQ(dynamic_cast<wxSpinCtrl&>(*m_pDlg->FindWindow(IDC_REFRESH_DAYS)).GetValue(), 1);
}

}  // namespace
