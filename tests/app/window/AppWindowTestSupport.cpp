/*
 * Implements the window tests' helpers. main sets the display flag once before any test runs;
 * HaveDisplay reads it for SKIP_WITHOUT_DISPLAY. DialogTest creates the dialog in OpenDialog, and
 * if StartTileServer ran first, sends the dialog's downloads to that server through strConnectTo.
 * TearDown destroys the dialog before it stops the server. The control accessors look up controls
 * by id and record a test failure for an id the dialog lacks.
 */
#include "tests/app/window/AppWindowTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/control.h>
#include <wx/evtloop.h>
#include <wx/stattext.h>
#include <wx/textentry.h>

#include <chrono>
#include <sstream>

#include "app/window/OrvelleDlg.h"
#include "tools/TileServer.h"

// Passed to posix_spawnp, so each child gets the whole environment of the test program.
extern char** environ;

namespace app_window_test {

namespace {

bool g_bHaveDisplay = false;

wxWindow* ControlOf(const wxWindow* pDlg, int id) {
    wxWindow* pControl = pDlg->FindWindow(id);
    EXPECT_NE(pControl, nullptr) << "no control " << id;
    return pControl;
}

}  // namespace

bool HaveDisplay() {
    return g_bHaveDisplay;
}

void SetHaveDisplay(bool bHave) {
    g_bHaveDisplay = bHave;
}

// Reuses the active event loop if there is one, otherwise runs its own; done() is tested before
// any dispatch, so a condition already true returns at once.
bool PumpUntil(const std::function<bool()>& done, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    wxEventLoopBase* pRunning = wxEventLoopBase::GetActive();
    wxGUIEventLoop ownLoop;
    wxEventLoopBase* pLoop = pRunning ? pRunning : &ownLoop;
    wxEventLoopActivator activate(pLoop);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Waits at most 10 ms for an event, so the deadline is checked often.
        pLoop->DispatchTimeout(10);
        // Queued events (the reports among them) and deferred deletions run at idle time.
        wxTheApp->ProcessIdle();
    }
    return true;
}

// Reaps with a blocking waitpid only after SIGTERM, and only for a child still running.
CChildProcess::~CChildProcess() {
    if (m_pid > 0 && !HasExited()) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

// args points into the strings of argv, which live through the call; exec needs the closing
// nullptr. stdout and stderr go to /dev/null.
bool CChildProcess::Start(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int nError = posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (nError != 0) {
        // With m_pid at -1, HasExited reports true and the destructor does nothing.
        m_pid = -1;
        return false;
    }
    return true;
}

bool CChildProcess::HasExited() {
    if (m_pid <= 0 || m_bExited) {
        return true;
    }
    // WNOHANG does not block; once reaped, m_bExited keeps the answer, so waitpid is never called
    // again for that pid.
    m_bExited = ::waitpid(m_pid, nullptr, WNOHANG) == m_pid;
    return m_bExited;
}

std::string DialogXWindow() {
    std::istringstream windows(
        RunCommand("xdotool search --onlyvisible --pid " + std::to_string(::getpid())));
    for (std::string window; std::getline(windows, window);) {
        // xdotool prints the name with a newline at its end, hence "Orvelle\n".
        if (RunCommand("xdotool getwindowname " + window) == "Orvelle\n") {
            return window;
        }
    }
    return {};
}

void DialogTest::SetUp() {
    SKIP_WITHOUT_DISPLAY();
}

void DialogTest::TearDown() {
    if (m_pDlg) {
        m_pDlg->Destroy();
        wxTheApp->ProcessIdle();  // deletes the window, which stops a mission still running
        m_pDlg = nullptr;
    }
    // Stopped after the dialog, whose deletion has already ended any download that used it.
    if (m_pServer) {
        m_pServer->Stop();
    }
}

COrvelleDlg& DialogTest::OpenDialog() {
    m_pDlg = new COrvelleDlg();
    if (m_pServer) {
        // Set only when StartTileServer ran before OpenDialog.
        m_pDlg->DownloadHttpOptions().strConnectTo =
            "127.0.0.1:" + std::to_string(m_pServer->Port());
    }
    m_pDlg->Show();
    return *m_pDlg;
}

CTileServer& DialogTest::StartTileServer() {
    m_pServer = std::make_unique<CTileServer>();
    m_pServer->SetThreadCount(32);
    // EXPECT rather than ASSERT: the server is returned even when it failed to start.
    EXPECT_TRUE(m_pServer->Start());
    return *m_pServer;
}

void DialogTest::SetText(int id, const wxString& text) {
    // ChangeValue sets the text without sending a text-changed event.
    dynamic_cast<wxTextEntry&>(*ControlOf(m_pDlg, id)).ChangeValue(text);
}

wxString DialogTest::Text(int id) const {
    return dynamic_cast<wxTextEntry&>(*ControlOf(m_pDlg, id)).GetValue();
}

int DialogTest::Selection(int id) const {
    return dynamic_cast<wxComboBox&>(*ControlOf(m_pDlg, id)).GetSelection();
}

wxString DialogTest::BarText() const {
    return ControlOf(m_pDlg, IDC_PROGRESS)->GetLabel();
}

wxString DialogTest::StatusText() const {
    // RemoveMnemonics drops the "&" markers, so tests compare the visible words.
    return wxControl::RemoveMnemonics(ControlOf(m_pDlg, IDC_STATUS)->GetLabel());
}

wxString DialogTest::StatusWords() const {
    wxString words = StatusText();
    words.Replace("\n", " ");
    return words;
}

wxString DialogTest::PageHint(const std::filesystem::path& saveFolder) {
    return wxString::FromUTF8("Open " + (saveFolder / "index.html").string() +
                              " in a browser to see the map");
}

bool DialogTest::IsDownloadEnabled() const {
    return ControlOf(m_pDlg, IDC_DOWNLOAD)->IsEnabled();
}

void DialogTest::EnterArea(const CAreaInput& area) {
    SetText(IDC_LT_LON, area.ltLon);
    SetText(IDC_LT_LAT, area.ltLat);
    SetText(IDC_RB_LON, area.rbLon);
    SetText(IDC_RB_LAT, area.rbLat);
    SetText(IDC_MIN_LEVEL, area.minLevel);
    SetText(IDC_MAX_LEVEL, area.maxLevel);
}

}  // namespace app_window_test
