// Stopping a run without quitting (the Stop button), and the question that a key pressed by
// mistake, or closing the window, asks before it throws a running download away.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/testing.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>

#include "app/window/OrvelleDlg.h"
#include "app/window/QuitQuestionDlg.h"
#include "tests/app/window/AppWindowTestSupport.h"
#include "tools/TileServer.h"

namespace {

using app_window_test::CAreaInput;
using app_window_test::DialogTest;
using app_window_test::kWorldLevel10;
using app_window_test::PumpUntil;
using app_window_test::RunCommand;

constexpr int64_t kWorldLevel10Tiles = 16384;
const wxString kQuitQuestion = "A download is running. Stop it and quit?";

// Answers the quit question with nAnswer, after whileOpen when given; keeps what it asked and
// whether No, its default, is the one button marked (bold, the default item, the answer of
// Escape).
class CExpectQuitQuestion : public wxExpectModalBase<CQuitQuestionDlg, CExpectQuitQuestion> {
public:
    CExpectQuitQuestion(wxString* pText, int nAnswer, bool* pNoMarked = nullptr,
                        std::function<void()> whileOpen = {})
        : m_pText(pText), m_nAnswer(nAnswer), m_pNoMarked(pNoMarked), m_whileOpen(whileOpen) {}

protected:
    int OnInvoked(CQuitQuestionDlg* pQuestion) const override {
        if (m_whileOpen) {
            m_whileOpen();
        }
        *m_pText = pQuestion->GetQuestion();
        if (m_pNoMarked) {
            const auto bold = [](const wxWindow* pButton) {
                return pButton->GetFont().GetWeight() >= wxFONTWEIGHT_BOLD;
            };
            *m_pNoMarked = pQuestion->GetDefaultItem() == pQuestion->NoButton() &&
                           bold(pQuestion->NoButton()) && !bold(pQuestion->YesButton()) &&
                           pQuestion->GetEscapeId() == wxID_NO;
        }
        return m_nAnswer;
    }

private:
    wxString* m_pText;
    int m_nAnswer;
    bool* m_pNoMarked;
    std::function<void()> m_whileOpen;
};

// "16,384" as "16384": the commas between digits gone, those between words kept.
std::string WithoutDigitGroups(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool bGroup = text[i] == ',' && i > 0 && i + 1 < text.size() &&
                            std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
                            std::isdigit(static_cast<unsigned char>(text[i + 1]));
        if (!bGroup) {
            plain += text[i];
        }
    }
    return plain;
}

class DialogStop : public DialogTest {
protected:
    // A fresh dialog with a run under way into maps/, slowed down by the server so that it
    // cannot end by itself during the test.
    void OpenWithARun() {
        if (m_pDlg) {
            m_pDlg->Destroy();
            wxTheApp->ProcessIdle();
            m_pDlg = nullptr;
        }
        if (!m_pServer) {
            StartTileServer().SetDelayMs(100);
        }
        OpenDialog();
        EnterArea(kWorldLevel10);
        SetText(IDC_SAVE_FOLDER, "maps/");
        SetText(IDC_TASK_NO, "4");
        m_pDlg->OnDownload();
        ASSERT_TRUE(m_pDlg->IsRunning()) << StatusText();
        ASSERT_TRUE(PumpUntil([&] { return !BarText().empty(); })) << "no report arrived";
    }

    bool IsStopEnabled() const { return m_pDlg->FindWindow(IDC_STOP)->IsEnabled(); }

    void Focus(int id) {
        m_pDlg->FindWindow(id)->SetFocus();
        ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == m_pDlg->FindWindow(id); }));
    }

    static void PressKey(COrvelleDlg& dlg, int keyCode) {
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = keyCode;
        key.SetEventObject(wxWindow::FindFocus());
        dlg.ProcessWindowEvent(key);
    }
};

// Regression: a run could only be stopped by quitting the program.
TEST_F(DialogStop, StopEndsTheRunKeepsTheWindowAndSaysWhatBecameOfTheTiles) {
    OpenDialog();
    ASSERT_NE(m_pDlg->FindWindow(IDC_STOP), nullptr);
    EXPECT_EQ(m_pDlg->FindWindow(IDC_STOP)->GetLabel(), "Stop");
    const wxWindowList& children = m_pDlg->GetChildren();
    EXPECT_EQ(children.IndexOf(m_pDlg->FindWindow(IDC_STOP)),
              children.IndexOf(m_pDlg->FindWindow(IDC_DOWNLOAD)) + 1)
        << "right after DownLoad in the tab order";
    EXPECT_FALSE(IsStopEnabled()) << "no run to stop";

    OpenWithARun();
    EXPECT_TRUE(IsStopEnabled());
    std::string window;
    ASSERT_TRUE(PumpUntil([&] { return !(window = app_window_test::DialogXWindow()).empty(); }));
    Focus(IDC_STOP);
    // A real key from the X server on the focused button, as a user stops the run.
    RunCommand("xdotool windowfocus --sync " + window + " key space");
    ASSERT_TRUE(PumpUntil([&] { return !m_pDlg->IsRunning(); })) << StatusText();

    EXPECT_FALSE(m_pDlg->IsEnded());
    EXPECT_TRUE(m_pDlg->IsShown());
    EXPECT_EQ(BarText(), "Stopped");
    EXPECT_FALSE(IsStopEnabled());
    EXPECT_TRUE(IsDownloadEnabled());
    const std::string words = StatusWords().ToStdString();
    // "Stopped after 0:00:03: 12 saved (150 KB), 3 failed, 70 not fetched": the counts after
    // the time and the bytes.
    const std::string plain = WithoutDigitGroups(words);
    ASSERT_EQ(plain.rfind("Stopped after ", 0), 0u) << words;
    const size_t nCounts = plain.find(": ");
    ASSERT_NE(nCounts, std::string::npos) << words;
    long long nSaved = -1;
    long long nFailed = -1;
    long long nNotFetched = -1;
    ASSERT_EQ(std::sscanf(plain.c_str() + nCounts, ": %lld saved", &nSaved), 1) << words;
    const size_t nRest = plain.find(", ", nCounts);
    ASSERT_NE(nRest, std::string::npos) << words;
    ASSERT_EQ(std::sscanf(plain.c_str() + nRest, ", %lld failed, %lld not fetched", &nFailed,
                          &nNotFetched),
              2)
        << words;
    EXPECT_NE(words.find("To go on, tick Skip saved tiles and press DownLoad."), std::string::npos)
        << words;
    EXPECT_EQ(nSaved + nFailed + nNotFetched, kWorldLevel10Tiles) << words;
    EXPECT_GT(nNotFetched, 0) << words;
    EXPECT_TRUE(StatusWords().EndsWith(" " + PageHint(m_dir / "maps"))) << words;
}

// Regression: Escape, or Enter in a field, quit at once in the middle of a run; later the Exit
// button still did. No is the default answer, and it leaves the run going. (Enter in a field
// does nothing, run or not, and the fields are disabled during a run.)
TEST_F(DialogStop, EscapeExitAndClosingAskBeforeTheyStopARun) {
    enum class EWay { Escape, ExitButton, Close };
    static const struct {
        const char* name;
        EWay way;
        int answer;
        int result;  // the dialog's end result when it ends
    } kCases[] = {
        {"Escape, No", EWay::Escape, wxID_NO, 0},
        {"Escape, Yes", EWay::Escape, wxID_YES, wxID_CANCEL},
        {"Exit, No", EWay::ExitButton, wxID_NO, 0},
        {"Exit, Yes", EWay::ExitButton, wxID_YES, wxID_OK},
        {"closing, No", EWay::Close, wxID_NO, 0},
        {"closing, Yes", EWay::Close, wxID_YES, wxID_CANCEL},
    };
    for (const auto& c : kCases) {
        OpenWithARun();
        Focus(IDC_RUN_IN_BACKGROUND);  // the fields are disabled during a run
        wxString question;
        bool bNoMarked = false;
        const auto act = [&] {
            if (c.way == EWay::Close) {
                m_pDlg->Close();
            } else if (c.way == EWay::ExitButton) {
                wxWindow* pExit = m_pDlg->FindWindow(IDC_EXIT);
                wxCommandEvent click(wxEVT_BUTTON, IDC_EXIT);
                click.SetEventObject(pExit);
                pExit->ProcessWindowEvent(click);
            } else {
                PressKey(*m_pDlg, WXK_ESCAPE);
            }
        };
        wxTEST_DIALOG(act(), CExpectQuitQuestion(&question, c.answer, &bNoMarked).Describe(c.name));

        EXPECT_EQ(question, kQuitQuestion) << c.name;
        // Regression: No was the default, but the message box drew it like Yes.
        EXPECT_TRUE(bNoMarked) << c.name << ": No, the default, is marked";
        if (c.answer == wxID_NO) {
            EXPECT_TRUE(m_pDlg->IsRunning()) << c.name;
            EXPECT_FALSE(m_pDlg->IsEnded()) << c.name;
        } else {
            EXPECT_FALSE(m_pDlg->IsRunning()) << c.name;
            EXPECT_TRUE(m_pDlg->IsEnded()) << c.name;
            EXPECT_EQ(m_pDlg->EndResult(), c.result) << c.name;
        }
    }
}

// Regression: a quit question left open until the run ended went on asking to stop it, and the
// window, raised over it at the run's end, took no input. It now asks about the ended run.
TEST_F(DialogStop, AQuestionOpenAtTheRunsEndAsksAboutTheEndedRun) {
    StartTileServer().SetDelayMs(20);
    for (const int nAnswer : {wxID_NO, wxID_YES}) {
        if (m_pDlg) {
            m_pDlg->Destroy();
            wxTheApp->ProcessIdle();
        }
        OpenDialog();
        EnterArea(app_window_test::kWorld85);
        SetText(IDC_SAVE_FOLDER, "maps/");
        m_pDlg->OnDownload();
        ASSERT_TRUE(m_pDlg->IsRunning()) << StatusText();
        Focus(IDC_RUN_IN_BACKGROUND);
        wxString question;
        const auto untilTheEnd = [&] { PumpUntil([&] { return !m_pDlg->IsRunning(); }); };
        wxTEST_DIALOG(PressKey(*m_pDlg, WXK_ESCAPE),
                      CExpectQuitQuestion(&question, nAnswer, nullptr, untilTheEnd));

        EXPECT_EQ(question, CQuitQuestionDlg::kRunEndedQuestion) << nAnswer;
        EXPECT_EQ(BarText(), "Completed") << nAnswer;
        EXPECT_EQ(m_pDlg->IsEnded(), nAnswer == wxID_YES) << nAnswer;
    }
}

// Regression: the fields stayed editable during a run, and the size line followed edits while
// the bar counted the request that was started. They are disabled until the run ends; the keys
// go to Stop meanwhile and to DownLoad after.
TEST_F(DialogStop, TheInputsAreDisabledDuringARunAndComeBackAtItsEnd) {
    static const int kInputs[] = {
        IDC_LT_LON,         IDC_LT_LAT,      IDC_RB_LON,     IDC_RB_LAT,     IDC_PICK_ON_MAP,
        IDC_AREA_FROM_FILE, IDC_MIN_LEVEL,   IDC_MAX_LEVEL,  IDC_MAP_SERVER, IDC_LANGUAGE,
        IDC_SAVE_PATH,      IDC_SAVE_FOLDER, IDC_SKIP_SAVED, IDC_TASK_NO,    IDC_REFRESH_OLD,
        IDC_REFRESH_DAYS,   IDC_DOWNLOAD,
    };
    OpenWithARun();
    for (int id : kInputs) {
        EXPECT_FALSE(m_pDlg->FindWindow(id)->IsEnabled()) << id;
    }
    for (int id : {IDC_STOP, IDC_RUN_IN_BACKGROUND, IDC_EXIT}) {
        EXPECT_TRUE(m_pDlg->FindWindow(id)->IsEnabled()) << id;
    }
    const wxString line = m_pDlg->FindWindow(IDC_RUN_SIZE)->GetLabel();

    m_pDlg->OnStop();

    ASSERT_FALSE(m_pDlg->IsRunning());
    for (int id : kInputs) {
        EXPECT_TRUE(m_pDlg->FindWindow(id)->IsEnabled()) << id;
    }
    EXPECT_FALSE(IsStopEnabled());
    SetText(IDC_MIN_LEVEL, "9");
    EXPECT_NE(m_pDlg->FindWindow(IDC_RUN_SIZE)->GetLabel(), line) << "the line follows again";
}

// The keys are never left on a disabled control: a run started from a field moves them to Stop,
// and its end moves them to DownLoad.
TEST_F(DialogStop, TheFocusMovesToStopAndBackToDownLoad) {
    StartTileServer().SetDelayMs(100);
    OpenDialog();
    EnterArea(kWorldLevel10);
    SetText(IDC_SAVE_FOLDER, "maps/");
    Focus(IDC_MAX_LEVEL);
    m_pDlg->OnDownload();
    ASSERT_TRUE(m_pDlg->IsRunning()) << StatusText();
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == m_pDlg->FindWindow(IDC_STOP); }));
    m_pDlg->OnStop();
    EXPECT_TRUE(
        PumpUntil([&] { return wxWindow::FindFocus() == m_pDlg->FindWindow(IDC_DOWNLOAD); }));
}

// On screen, the question opens with the focus on No, so that Enter or Space answers No.
TEST_F(DialogStop, TheQuestionOpensWithTheFocusOnNo) {
    OpenDialog();
    CQuitQuestionDlg question(m_pDlg, "Orvelle");
    question.Show();
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == question.NoButton(); }))
        << "focus on "
        << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetLabel() : wxString("nothing"));
    question.Hide();
}

// The same question for a real Escape from the X server, which GTK hands to the key hook.
TEST_F(DialogStop, ARealEscapeDuringARunAsksAndNoKeepsItGoing) {
    OpenWithARun();
    std::string window;
    ASSERT_TRUE(PumpUntil([&] { return !(window = app_window_test::DialogXWindow()).empty(); }));
    Focus(IDC_RUN_IN_BACKGROUND);
    wxString question;
    wxTEST_DIALOG(
        {
            RunCommand("xdotool windowfocus --sync " + window + " key Escape");
            PumpUntil([&] { return !question.empty() || m_pDlg->IsEnded(); });
        },
        CExpectQuitQuestion(&question, wxID_NO).Describe("quit question"));

    EXPECT_EQ(question, kQuitQuestion);
    EXPECT_TRUE(m_pDlg->IsRunning());
    EXPECT_FALSE(m_pDlg->IsEnded());
}

}  // namespace
