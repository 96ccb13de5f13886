// The window reads the tile-host section of its settings file at start: refused entries are
// shown in the status line, and a download goes to the host the file names, over https.
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/tooltip.h>

#include <filesystem>

#include "app/common/Settings.h"
#include "app/window/OrvelleDlg.h"
#include "engine/TileLocation.h"
#include "tests/app/window/AppWindowTestSupport.h"
#include "tests/common/TestCertificates.h"
#include "tools/TileServer.h"

namespace {

using app_window_test::DialogTest;
using app_window_test::PumpUntil;
using app_window_test::ReadFile;
namespace fs = std::filesystem;

class DialogTileHosts : public DialogTest {
protected:
    // A one-tile download (level 17, the whole world) from "English" "Server2" into maps/.
    void WriteSettings(const std::string& tileHostSection) {
        test_files::WriteFile(SettingsFile(), tileHostSection);
        CSettingsValues values;
        values.m_dLtLat = 1;
        values.m_dLtLon = 1;
        values.m_dRbLat = -1;
        values.m_dRbLon = 2;
        values.m_nMinLevel = 17;
        values.m_nMaxLevel = 17;
        values.m_nServer = 1;
        values.m_nLanguage = 1;
        values.m_strSaveFolder = (m_dir / "maps").wstring();
        ASSERT_TRUE(SaveSettings(values));
    }

    wxString StatusTip() const {
        const wxToolTip* pTip = m_pDlg->FindWindow(IDC_STATUS)->GetToolTip();
        return pTip ? pTip->GetTip() : wxString();
    }
};

TEST_F(DialogTileHosts, RefusedEntriesShowOnceAndTheDownloadGoesToTheFilesHostOverHttps) {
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
    const std::wstring first =
        L"[TileHosts] Chinese_Server1 \"tiles example.net\" refused: "
        L"spaces are not allowed; using " +
        DefaultTileHost(0, 0).Base();
    const std::wstring second =
        L"[TileHosts] Chinese_Server4 \"ftp://tiles.example.net\" "
        L"refused: only http:// and https:// are allowed; using " +
        DefaultTileHost(0, 3).Base();
    // A line too long for the window wraps where a space was.
    wxString shown = StatusText();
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

TEST_F(DialogTileHosts, UntrustedHttpsHostFailsTheTileAndWritesNothing) {
    const test_tls::CServerFiles files = test_tls::MakeLoopbackServerFiles(m_dir);
    CTileServer server(files.certFile.string(), files.keyFile.string());
    ASSERT_TRUE(server.Start());
    WriteSettings(
        "[TileHosts]\nEnglish_Server2=https://127.0.0.1:" + std::to_string(server.Port()) + "\n");

    OpenDialog();
    EXPECT_EQ(StatusText(), "");
    m_pDlg->OnDownload();
    ASSERT_TRUE(PumpUntil([&] { return BarText() == "Completed"; }))
        << "bar text " << BarText() << ", status " << StatusText();

    EXPECT_FALSE(fs::exists(m_dir / "maps/tiles/17/0/0/0/0.png"));
    EXPECT_EQ(server.Requests().size(), 0u);
}

}  // namespace
