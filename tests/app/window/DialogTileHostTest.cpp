// The window reads the tile-host section of its settings file at start: refused entries are
// shown in the status line, and a download goes to the host the file names, over https.
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/tooltip.h>

#include <filesystem>

#include "app/common/Settings.h"
#include "app/window/OrvelleDlg.h"
#include "engine/hosts/TileLocation.h"
#include "platform/Utf8.h"
#include "tests/app/window/AppWindowTestSupport.h"
#include "tests/common/TestCertificates.h"
#include "tools/TileServer.h"

namespace {

using app_window_test::DialogTest;
using app_window_test::PumpUntil;
using app_window_test::ReadFile;
namespace fs = std::filesystem;

// Each test writes its tile-host section first and then saves the request, so the request is added
// to a file that already holds that section. The window reads both when OpenDialog runs.
class DialogTileHosts : public DialogTest {
protected:
    // A one-tile download (level 17, the whole world) from "English" "Server2" into maps/.
    void WriteSettings(const std::string& tileHostSection) {
        test_files::WriteFile(SettingsFile(), tileHostSection);
        CDownloadRequest values;
        // The area, levels, server and language are saved as fields. m_nServer 1 and m_nLanguage 1
        // are indexes: the tests below expect them to show as "Server2" and "English", the second
        // item of each list.
        values.m_area.dNorth = 1;
        values.m_area.dWest = 1;
        values.m_area.dSouth = -1;
        values.m_area.dEast = 2;
        values.m_nMinLevel = 17;
        values.m_nMaxLevel = 17;
        values.m_nServer = 1;
        values.m_nLanguage = 1;
        values.SetWideSaveFolder((m_dir / "maps").wstring());
        ASSERT_TRUE(SaveSettings(values));
    }

    // Gives an empty string when the status line has no tooltip at all, so a check against ""
    // passes whether the tooltip was removed or emptied.
    wxString StatusTip() const {
        const wxToolTip* pTip = m_pDlg->FindWindow(IDC_STATUS)->GetToolTip();
        return pTip ? pTip->GetTip() : wxString();
    }
};

TEST_F(DialogTileHosts, RefusedEntriesShowOnceAndTheDownloadGoesToTheFilesHostOverHttps) {
    // Unlike the test at 708, the settings here name a CAFile for the https host, and the host is
    // localhost.
    const test_tls::CServerFiles files = test_tls::MakeLoopbackServerFiles(m_dir);
    CTileServer server(files.certFile.string(), files.keyFile.string());
    ASSERT_TRUE(server.Start());
    WriteSettings(
        "[TileHosts]\n"
        "English_Server2=https://localhost:" +
        std::to_string(server.Port()) +
        "\n"
        "CAFile=ca.pem\n"
        "Chinese_Server1=tiles example.net\n"
        "Chinese_Server4=ftp://tiles.example.net\n");

    OpenDialog();
    const std::wstring first = Utf8ToWide(
        "[TileHosts] Chinese_Server1 \"tiles example.net\" refused: spaces are not allowed; "
        "using " +
        DefaultTileHost(0, 0).Base());
    const std::wstring second = Utf8ToWide(
        "[TileHosts] Chinese_Server4 \"ftp://tiles.example.net\" refused: only http:// and "
        "https:// are allowed; using " +
        DefaultTileHost(0, 3).Base());
    // A line too long for the window wraps where a space was.
    wxString shown = StatusText();
    // The status line joins both refusals with "; ". The tooltip puts each on its own line.
    shown.Replace("\n", " ");
    EXPECT_EQ(shown, first + L"; " + second);
    EXPECT_EQ(StatusTip(), first + L"\n" + second);
    EXPECT_EQ(Text(IDC_MAP_SERVER), "Server2");
    EXPECT_EQ(Text(IDC_LANGUAGE), "English");

    m_pDlg->OnDownload();
    ASSERT_TRUE(PumpUntil([&] { return BarText() == "Completed"; }))
        << "bar text " << BarText() << ", status " << StatusText();

    EXPECT_EQ(ReadFile(m_dir / "maps/tiles/17/0/0/0/0.png"), CTileServer::TilePng(0, 0, 0));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].host, "localhost:" + std::to_string(server.Port()));
    EXPECT_EQ(requests[0].path, CTileServer::TilePath(1, 0, 0, 0));
    EXPECT_EQ(StatusText().Find("refused"), wxNOT_FOUND) << "shown once, not again";
    EXPECT_EQ(StatusTip(), "");
}

// A server of another form, named in the list: its tiles go into the same tree, and a failed
// tile is listed with the URL that was asked for.
TEST_F(DialogTileHosts, TemplateEntryDownloadsUnderItsNameIntoTheSameTree) {
    CTileServer server;
    ASSERT_TRUE(server.Start());
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    // One tile of the run answers 404. Its file must be missing, and it must be listed in
    // failed-tiles.tsv with the key from the template masked.
    server.SetFault(1, 1, 1, ETileFault::Status404);
    WriteSettings("[TileHosts]\nEnglish_Server2=" + base +
                  "/xyz/{z}/{x}/{y}.png?key=abc\nEnglish_Server2_Name=Topo\n");
    CDownloadRequest values = LoadSettings();
    // Levels 16 to 17 give three tiles, which matches the three requests counted at 705.
    values.m_nMinLevel = 16;  // and 17: three tiles, one of which fails
    ASSERT_TRUE(SaveSettings(values));

    OpenDialog();
    EXPECT_EQ(StatusText(), "");
    EXPECT_EQ(Text(IDC_MAP_SERVER), "Topo");
    auto* pLanguage = static_cast<wxComboBox*>(m_pDlg->FindWindow(IDC_LANGUAGE));
    auto* pServer = static_cast<wxComboBox*>(m_pDlg->FindWindow(IDC_MAP_SERVER));
    // SetSelection sends no event by itself, so the test sends the combobox event to make the
    // window rebuild the server list for the new language.
    const auto chooseLanguage = [&](int nLanguage) {
        pLanguage->SetSelection(nLanguage);
        wxCommandEvent event(wxEVT_COMBOBOX, IDC_LANGUAGE);
        event.SetEventObject(pLanguage);
        pLanguage->GetEventHandler()->ProcessEvent(event);
    };
    chooseLanguage(0);
    // The _Name key belongs to English_Server2 only. With Chinese chosen, item 1 reads "Server2",
    // and the selected index stays at 1.
    EXPECT_EQ(pServer->GetString(1), "Server2") << "the name is of the English entry only";
    EXPECT_EQ(pServer->GetSelection(), 1);
    chooseLanguage(1);
    EXPECT_EQ(pServer->GetString(1), "Topo");
    EXPECT_EQ(pServer->GetString(0), "Server1");

    m_pDlg->OnDownload();
    ASSERT_TRUE(PumpUntil([&] { return !m_pDlg->IsRunning(); }))
        << "bar text " << BarText() << ", status " << StatusText();

    EXPECT_EQ(ReadFile(m_dir / "maps/tiles/17/0/0/0/0.png"), CTileServer::TilePng(0, 0, 0));
    EXPECT_EQ(ReadFile(m_dir / "maps/tiles/16/0/1/0/0.png"), CTileServer::TilePng(1, 0, 1));
    EXPECT_FALSE(fs::exists(m_dir / "maps/tiles/16/0/1/0/1.png"));
    // The template's own key is masked in the list, which lies in the save folder.
    EXPECT_EQ(
        ReadFile(m_dir / "maps/failed-tiles.tsv"),
        "level\tx\ty\turl\treason\n16\t1\t1\t" + base + "/xyz/1/1/1.png?key=***\tstatus 404\n");
    EXPECT_EQ(server.Requests().size(), 3u);
}

// No CAFile is given and the host is 127.0.0.1. The connection fails before any request is made,
// so the server records none.
TEST_F(DialogTileHosts, UntrustedHttpsHostFailsTheTileAndWritesNothing) {
    const test_tls::CServerFiles files = test_tls::MakeLoopbackServerFiles(m_dir);
    CTileServer server(files.certFile.string(), files.keyFile.string());
    ASSERT_TRUE(server.Start());
    WriteSettings(
        "[TileHosts]\nEnglish_Server2=https://127.0.0.1:" + std::to_string(server.Port()) + "\n");

    OpenDialog();
    EXPECT_EQ(StatusText(), "");
    m_pDlg->OnDownload();
    ASSERT_TRUE(PumpUntil([&] { return !m_pDlg->IsRunning(); }))
        << "bar text " << BarText() << ", status " << StatusText();

    // When the request's only tile failed, the bar names that failure instead of saying
    // "Completed".
    EXPECT_EQ(BarText(), "The one tile failed");
    EXPECT_FALSE(fs::exists(m_dir / "maps/tiles/17/0/0/0/0.png"));
    EXPECT_EQ(server.Requests().size(), 0u);
}

}  // namespace
