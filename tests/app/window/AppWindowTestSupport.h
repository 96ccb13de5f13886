// Shared pieces of the window tests: the display check, the dialog under test in a fresh working
// folder, an event pump bounded by a deadline, the in-process tile server, the expectation of a
// message box, and helper programs (a notification area, xdotool) that end with the test.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <wx/msgdlg.h>
#include <wx/string.h>
#include <wx/testing.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/ShellCommand.h"
#include "tests/common/TestFiles.h"
#include "tools/TileServer.h"

class COrvelleDlg;

namespace app_window_test {

// Every wait is bounded by this, so a broken window fails instead of hanging; a healthy one
// never comes near it.
constexpr int kWaitLimitMs = 60000;

bool HaveDisplay();
void SetHaveDisplay(bool bHave);

#define SKIP_WITHOUT_DISPLAY()                                                    \
    do {                                                                          \
        if (!app_window_test::HaveDisplay()) {                                    \
            GTEST_SKIP() << "no display: run the window tests under xvfb-run -a"; \
        }                                                                         \
    } while (false)

// Runs the GUI event loop (window events, timers, queued reports, idle work) until done()
// holds; false when limitMs passed first.
bool PumpUntil(const std::function<bool()>& done, int limitMs = kWaitLimitMs);

using test_files::ReadFile;

// Answers one message box with nAnswer and keeps its text and style for the assertions that
// follow.
class CExpectMessageBox : public wxExpectModalBase<wxMessageDialog, CExpectMessageBox> {
public:
    explicit CExpectMessageBox(wxString* pText, int nAnswer = wxID_OK, long* pStyle = nullptr)
        : m_pText(pText), m_nAnswer(nAnswer), m_pStyle(pStyle) {}

protected:
    int OnInvoked(wxMessageDialog* pBox) const override {
        *m_pText = pBox->GetMessage();
        if (m_pStyle) {
            *m_pStyle = pBox->GetMessageDialogStyle();
        }
        return m_nAnswer;
    }

private:
    wxString* m_pText;
    int m_nAnswer;
    long* m_pStyle;
};

// A program started for one test; ended by its process id when the object goes.
class CChildProcess {
public:
    CChildProcess() = default;
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Starts argv[0], found on PATH, with its output silenced; false when it cannot start.
    bool Start(const std::vector<std::string>& argv);
    // True once the program has ended (it is then reaped).
    bool HasExited();
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_bExited = false;
};

// Shell commands run to their end: only those that talk to the X server, never to this
// process, so the event loop need not run meanwhile.
using test_files::RunCommand;

// The dialog's own X window for xdotool: the visible window of this process captioned
// "Orvelle"; empty while there is none.
std::string DialogXWindow();

// An area and level range whose tiles a test downloads, with the folder to save them in.
struct CAreaInput {
    wxString ltLon, ltLat, rbLon, rbLat;
    wxString minLevel, maxLevel;
};

// Nearly the whole world over levels 14 to 17: 64 + 16 + 4 + 1 = 85 tiles.
inline const CAreaInput kWorld85{"-180", "85", "179.9", "-85", "14", "17"};
// 16384 tiles at level 10: far more than a test lets finish.
inline const CAreaInput kWorldLevel10{"-180", "85", "179.9", "-85", "10", "10"};

// Each test gets a fresh temporary working folder (the settings file and log/ live there) and,
// once it asks, the dialog created there and shown.
class DialogTest : public test_files::CTempWorkingDirTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the dialog (it reads the working folder's settings file) and shows it.
    COrvelleDlg& OpenDialog();
    // Starts the tile server; the downloads of the dialog OpenDialog opens afterwards connect
    // every tile host to it.
    CTileServer& StartTileServer();

    void SetText(int id, const wxString& text);
    wxString Text(int id) const;  // of an edit field or the editable part of a list
    int Selection(int id) const;  // of a list
    wxString BarText() const;
    wxString StatusText() const;
    // The status line's text with its wrapping undone: every line break read as a space.
    wxString StatusWords() const;
    // The line that ends the status when a run wrote the viewer page into saveFolder (absolute).
    static wxString PageHint(const std::filesystem::path& saveFolder);
    bool IsDownloadEnabled() const;
    void EnterArea(const CAreaInput& area);

    // The settings file of the working folder, and whether it exists.
    static std::filesystem::path SettingsFile() { return "DownLoadCfg.ini"; }

    COrvelleDlg* m_pDlg = nullptr;
    std::unique_ptr<CTileServer> m_pServer;
};

}  // namespace app_window_test
