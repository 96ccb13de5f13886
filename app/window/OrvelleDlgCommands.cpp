// The window's commands and its progress display.
#include <wx/app.h>
#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/dirdlg.h>
#include <wx/evtloop.h>
#include <wx/generic/notifmsg.h>
#include <wx/notifmsg.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>

#include "app/window/OrvelleDlg.h"
#include "app/window/OrvelleIcon.h"
#include "app/window/OrvelleTrayIcon.h"
#include "app/window/QuitQuestionDlg.h"
#include "platform/Clock.h"
#include "platform/Utf8.h"
#include "ui/TextProgressCtrl.h"

namespace {

// The count text is redrawn at most this often; completion and estimates are shown at once.
constexpr int kBarTextIntervalMs = 40;

// The bar of a run in which tiles failed: a full blue bar would read as success.
wxColour FailedBarColour() {
    return {0xC6, 0x28, 0x28};
}
// While reports keep coming they are counted this often, in one batch each.
constexpr int kDrainIntervalMs = 15;
// One batch is counted for at most this long; a backlog goes on right after the loop's turn.
constexpr uint64_t kDrainBudgetMs = 8;
constexpr int kBacklogIntervalMs = 1;

}  // namespace

void COrvelleDlg::QueueReport(uint32_t nGeneration, int32_t nCount, uint64_t nTickMs) {
    if (m_inbox.Add(nGeneration, nCount, nTickMs)) {
        wxQueueEvent(this, new wxThreadEvent(wxEVT_THREAD, WM_PROGRESS_REPORT));
    }
}

void COrvelleDlg::BindEvents() {
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDownload(); }, IDC_DOWNLOAD);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnStop(); }, IDC_STOP);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnSavePath(); }, IDC_SAVE_PATH);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnRunInBackground(); }, IDC_RUN_IN_BACKGROUND);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (ConfirmQuit()) {
                OnExit();
            }
        },
        IDC_EXIT);
    Bind(
        wxEVT_COMBOBOX, [this](wxCommandEvent&) { ShowServerNames(); }, IDC_LANGUAGE);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnPickOnMap(); }, IDC_PICK_ON_MAP);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnAreaFromFile(); }, IDC_AREA_FROM_FILE);
    for (wxTextCtrl* pField :
         {m_pLtLon, m_pLtLat, m_pRbLon, m_pRbLat, m_pMinLevel, m_pMaxLevel, m_pSaveFolder}) {
        pField->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
            UpdateRunSize();
            event.Skip();
        });
    }
    // The spin control reports typed digits as text and arrow steps as its own event.
    m_pRefreshDays->Bind(wxEVT_SPINCTRL, [this](wxSpinEvent& event) {
        ShowRefreshDaysUnit();
        event.Skip();
    });
    m_pRefreshDays->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
        ShowRefreshDaysUnit();
        event.Skip();
    });
    Bind(wxEVT_THREAD, &COrvelleDlg::OnProgress, this, WM_PROGRESS_REPORT);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { DrainReports(); }, m_drainTimer.GetId());
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { FlushBarText(); }, m_barTextTimer.GetId());
    Bind(wxEVT_CHAR_HOOK, &COrvelleDlg::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &COrvelleDlg::OnClose, this);
}

int COrvelleDlg::RunDialog() {
    Show();
    if (!m_bEnded) {
        wxGUIEventLoop loop;
        m_pLoop = &loop;
        loop.Run();
        m_pLoop = nullptr;
    }
    return m_nResult;
}

void COrvelleDlg::EndDialog(int nResult) {
    SaveInputs();
    m_nResult = nResult;
    m_bEnded = true;
    Hide();
    if (m_pLoop) {
        m_pLoop->Exit(nResult);
    }
}

void COrvelleDlg::ShowStatus(const std::wstring& text) {
    m_strStatus = text;
    m_pStatus->SetLabelText(text);  // an '&' in a path or a refused value is no mnemonic
    m_pStatus->UnsetToolTip();
    const int nWidth = m_pStatus->GetClientSize().x;
    if (nWidth > 0 && m_pStatus->GetTextExtent(text).x > nWidth) {
        m_pStatus->Wrap(nWidth);
        // A word wider than the line (a long path) has no space to break at: it is cut in its
        // middle, and the whole text goes into the tooltip.
        wxArrayString lines = wxSplit(m_pStatus->GetLabel(), '\n', '\0');
        bool bCut = false;
        wxClientDC dc(m_pStatus);
        dc.SetFont(m_pStatus->GetFont());
        for (wxString& line : lines) {
            if (dc.GetTextExtent(line).x > nWidth) {
                line = wxControl::Ellipsize(line, dc, wxELLIPSIZE_MIDDLE, nWidth,
                                            wxELLIPSIZE_FLAGS_PROCESS_MNEMONICS);
                bCut = true;
            }
        }
        if (bCut) {
            m_pStatus->SetLabel(wxJoin(lines, '\n', '\0'));
            m_pStatus->SetToolTip(text);
        }
    }
    const wxString shown = m_pStatus->GetLabel();
    const int nLines = 1 + static_cast<int>(std::count(shown.begin(), shown.end(), '\n'));
    if (nLines != m_nStatusLines) {
        m_nStatusLines = nLines;
        // No width of its own: the line takes what the rows above give the window, and a long
        // text is wrapped or cut to it rather than widening the window.
        m_pStatus->SetMinSize(wxSize(1, nLines * m_pStatus->GetCharHeight()));
        // Not resizable by the user: the window takes the height its rows now need.
        Fit();
        Layout();
    }
}

void COrvelleDlg::OnDownload() {
    ShowStatus(L"");
    // The bar tells of this request from now on, not of the run before it.
    m_barTextTimer.Stop();
    m_strPendingBarText.clear();
    m_pProgress->SetLabel(L"");
    m_pProgress->SetPos(0);
    m_session.ResetProgress();
    // A field that does not read stops the command: a run of values the user no longer sees
    // is not what was asked for.
    if (!ReadBoundValues()) {
        return;
    }

    CDownloadRequest request = m_request;
    TakeChoices(request);

    CMissionOptions options;
    options.hosts = m_tileHosts;
    options.http = m_httpOptions;
    options.pPlaceholders = m_pPlaceholders;
    const CResult<CDownloadRequest> accepted = m_session.Start(request, options);
    if (!accepted) {
        ShowStatus(Utf8ToWide(accepted.Reason()));
        return;
    }
    ShowRunning(true);
    m_request = *accepted;
    m_pProgress->SetRange(0, m_session.Total());
    SaveSettings(m_request);
    ShowBoundValues();
}

// The inputs beside the bound fields: the folder, the lists and the boxes.
void COrvelleDlg::TakeChoices(CDownloadRequest& request) const {
    request.SetWideSaveFolder(m_pSaveFolder->GetValue().ToStdWstring());
    request.m_nServer = m_pServer->GetSelection();
    request.m_nLanguage = m_pLanguage->GetSelection();
    request.m_bSkipSaved = m_pSkipSaved->GetValue();
    request.m_nRefreshAgeSeconds =
        m_pRefreshOld->GetValue() ? m_pRefreshDays->GetValue() * kSecondsPerDay : -1;
}

// Every way out keeps what the window shows for its next start, in the same file DownLoad
// writes, with no run. A field that does not read keeps the value saved before it: the file
// holds numbers, and text such as "39,8" written there would come back cut to 39. The drawn or
// loaded area stays as m_request names it.
void COrvelleDlg::SaveInputs() {
    CDownloadRequest request = m_request;
    const auto take = [](wxTextCtrl* pField, auto read, auto& target) {
        if (const auto value = read(pField->GetValue().ToStdWstring())) {
            target = *value;
        }
    };
    take(m_pLtLat, ReadDoubleField, request.m_area.dNorth);
    take(m_pLtLon, ReadDoubleField, request.m_area.dWest);
    take(m_pRbLat, ReadDoubleField, request.m_area.dSouth);
    take(m_pRbLon, ReadDoubleField, request.m_area.dEast);
    take(m_pMinLevel, ReadIntField, request.m_nMinLevel);
    take(m_pMaxLevel, ReadIntField, request.m_nMaxLevel);
    take(m_pTaskNo, ReadUnsignedField, request.m_nTaskNo);
    TakeChoices(request);
    SaveSettings(request);
}

void COrvelleDlg::BeginReportRun(int32_t nTotal) {
    ShowStatus(L"");
    m_pProgress->SetPos(0);
    m_session.StartWithoutMission(nTotal);
    ShowRunning(true);
    m_pProgress->SetRange(0, nTotal);
}

void COrvelleDlg::OnProgress(wxThreadEvent& /*event*/) {
    DrainReports();
}

// wx handles queued events until none is left, so a flood posted one event per report would
// hold the event loop (and every timer and repaint) until the flood ends. Instead reports are
// counted in batches between which the loop gets its turn, each for a bounded time.
void COrvelleDlg::DrainReports() {
    if (m_nBatchNext == m_batch.size()) {
        m_nBatchNext = 0;
        if (!m_inbox.TakeAll(&m_batch)) {
            return;
        }
    }
    const std::optional<CProgressStep> shown = CountReports(GetTickCount64() + kDrainBudgetMs);
    if (shown) {
        ApplyProgress(*shown);
    }
    const bool bBacklog = m_nBatchNext < m_batch.size();
    m_drainTimer.StartOnce(bBacklog ? kBacklogIntervalMs : kDrainIntervalMs);
}

// Counts reports of the batch, every one, until the batch ends or the deadline passes; gives
// what the screen shows after the last one counted (the latest status line included). Each
// report is timed by its own stamp.
std::optional<CProgressStep> COrvelleDlg::CountReports(uint64_t deadlineMs) {
    constexpr size_t kReportsPerClockRead = 1024;
    std::optional<CProgressStep> shown;
    uint64_t nowMs = GetTickCount64();
    while (m_nBatchNext < m_batch.size() && nowMs < deadlineMs) {
        const size_t nEnd = std::min(m_batch.size(), m_nBatchNext + kReportsPerClockRead);
        for (; m_nBatchNext < nEnd; ++m_nBatchNext) {
            const CQueuedReport& report = m_batch[m_nBatchNext];
            std::optional<CProgressStep> step =
                m_session.OnReport(report.nGeneration, report.nCount, report.nTickMs);
            if (!step) {
                continue;
            }
            if (shown && !step->strStatus) {
                step->strStatus = std::move(shown->strStatus);
            }
            shown = std::move(step);
        }
        nowMs = GetTickCount64();
    }
    return shown;
}

void COrvelleDlg::ApplyProgress(const CProgressStep& step) {
    m_nPendingBarPos = step.nBarPos;
    m_strPendingBarText = step.strBarText;
    if (step.strStatus) {
        ShowStatus(*step.strStatus);
    }
    if (step.bCompleted) {
        FlushBarText();
        ShowStatusNote(step.strStatusNote);
        ShowRunning(false);
        // A full bar after failures must not look like success.
        m_pProgress->SetBarColour(step.bWithFailures ? FailedBarColour() : wxColour());
        // The folder now holds the run's tiles: their size replaces the estimate.
        m_strMeasuredFolder.clear();
        UpdateRunSize();
        DrawAttentionToEnd(step);
    } else if (!m_barTextTimer.IsRunning()) {
        m_barTextTimer.StartOnce(kBarTextIntervalMs);
    }
}

// The note goes below what the status line shows (the run's summary among others): the text as
// given, not the label, which carries the wrapping and the escaped '&'.
void COrvelleDlg::ShowStatusNote(const std::wstring& note) {
    if (!note.empty()) {
        ShowStatus((m_strStatus.empty() ? L"" : m_strStatus + L"\n") + note);
    }
}

// The end of a run is told where the user looks: a window on screen shows it, one hidden to the
// notification area gives a notice (the window stays hidden), a minimised one asks for
// attention. An open quit question now asks about a run that has ended, and stays on top.
void COrvelleDlg::DrawAttentionToEnd(const CProgressStep& step) {
    if (m_pQuitQuestion != nullptr) {
        m_pQuitQuestion->TellRunEnded();
        return;
    }
    if (!IsShown() && m_pTrayIcon && m_pTrayIcon->IsIconInstalled()) {
        const std::wstring status = step.strStatus ? *step.strStatus : std::wstring();
        ShowEndNotice(step.strBarText + (status.empty() ? L"" : L"\n" + status));
    } else if (IsIconized()) {
        RequestUserAttention();
    }
}

void COrvelleDlg::ShowEndNotice(const wxString& message) {
    // Kept until the next one: a notice goes when its object does.
    m_pEndNotice = std::make_unique<wxNotificationMessage>(wxTheApp->GetAppName(), message, this);
    if (!m_pEndNotice->Show()) {
        // No notification service (a bare X server): the toolkit's own small window says it.
        m_pEndNotice =
            std::make_unique<wxGenericNotificationMessage>(wxTheApp->GetAppName(), message, this);
        m_pEndNotice->Show();
    }
}

wxString COrvelleDlg::TrayTip() const {
    const wxString bar = m_pProgress->GetLabel();
    return wxTheApp->GetAppName() + (bar.empty() ? wxString() : ": " + bar);
}

void COrvelleDlg::FlushBarText() {
    m_barTextTimer.Stop();
    m_pProgress->SetLabel(m_strPendingBarText);
    m_pProgress->SetPos(m_nPendingBarPos);
    if (m_pTrayIcon && m_pTrayIcon->IsIconInstalled()) {
        m_pTrayIcon->ShowTip(TrayTip());
    }
}

void COrvelleDlg::OnSavePath() {
    wxDirDialog picker(nullptr, "Please select save path:", wxEmptyString,
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (picker.ShowModal() != wxID_OK || picker.GetPath().empty()) {
        return;
    }
    m_pSaveFolder->SetValue(picker.GetPath());
}

void COrvelleDlg::OnRunInBackground() {
    // Without a notification area a hidden window could never be brought back: minimise it.
    if (!wxTaskBarIcon::IsAvailable()) {
        Iconize(true);
        return;
    }
    if (!m_pTrayIcon) {
        m_pTrayIcon = std::make_unique<COrvelleTrayIcon>(this);
    }
    m_pTrayIcon->ShowTip(TrayTip());
    Hide();
}

void COrvelleDlg::ShowFromTray() {
    if (!IsShown() || IsIconized()) {
        Show();
        Iconize(false);
        Raise();
    }
}

void COrvelleDlg::QuitFromTray() {
    ShowFromTray();
    if (ConfirmQuit()) {
        OnExit();
    }
}

int COrvelleDlg::OnTrayNotify(int wParam, long lParam) {
    if (wParam != IDI_ORVELLE) {
        return 1;
    }
    if (lParam == WM_LBUTTONDBLCLK) {
        ShowFromTray();
    }
    return 0;
}

// The inputs are those of the run under way while it goes: edits would make the size line and
// the fields tell of a request that the bar is not counting.
void COrvelleDlg::ShowRunning(bool bRunning) {
    if (bRunning) {
        m_pProgress->SetBarColour(wxColour());
    }
    wxWindow* const pFocus = wxWindow::FindFocus();
    for (wxWindow* pInput : std::initializer_list<wxWindow*>{
             m_pLtLon, m_pLtLat, m_pRbLon, m_pRbLat, FindWindow(IDC_PICK_ON_MAP),
             FindWindow(IDC_AREA_FROM_FILE), m_pMinLevel, m_pMaxLevel, m_pServer, m_pLanguage,
             FindWindow(IDC_SAVE_PATH), m_pSaveFolder, m_pSkipSaved, m_pTaskNo, m_pRefreshOld,
             m_pRefreshDays, m_pDownload}) {
        pInput->Enable(!bRunning);
    }
    m_pStop->Enable(bRunning);
    // A disabled control cannot take the keys: they go to the command that is enabled in its
    // place.
    if (pFocus != nullptr && !pFocus->IsEnabled()) {
        (bRunning ? m_pStop : m_pDownload)->SetFocus();
    }
}

void COrvelleDlg::OnStop() {
    std::optional<CProgressStep> step = m_session.StopRun();
    if (!step) {
        return;
    }
    // Reports still queued carry the stopped run's generation and count no more.
    const bool bStopFocused = wxWindow::FindFocus() == m_pStop;
    ApplyProgress(*step);
    if (bStopFocused) {
        m_pDownload->SetFocus();  // the disabled Stop button can no longer take the keys
    }
}

void COrvelleDlg::OnExit() {
    m_session.Stop();
    ShowRunning(false);
    if (ReadBoundValues()) {
        EndDialog(wxID_OK);
    }
}

void COrvelleDlg::OnCancel() {
    m_session.Stop();
    ShowRunning(false);
    EndDialog(wxID_CANCEL);
}

// A key pressed by mistake must not throw away a run that may have taken hours: during a run the
// user is asked first, with No as the default answer.
bool COrvelleDlg::ConfirmQuit() {
    if (!IsRunning()) {
        return true;
    }
    CQuitQuestionDlg question(this, wxTheApp->GetAppName());
    m_pQuitQuestion = &question;
    const int nAnswer = question.ShowModal();
    m_pQuitQuestion = nullptr;
    return nAnswer == wxID_YES;
}

void COrvelleDlg::OnCharHook(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            // The window marks no button as its default, so Enter outside a button does nothing:
            // Enter typed to end a number must neither quit nor start a run.
            PressFocusedButton();
            break;
        case WXK_ESCAPE:
            if (ConfirmQuit()) {
                OnCancel();
            }
            break;
        default:
            event.Skip();
    }
}

// Enter on a focused push button presses that button, as Space does. A disabled button takes the
// key and does nothing. True when a button took it.
bool COrvelleDlg::PressFocusedButton() {
    auto* pButton = dynamic_cast<wxButton*>(wxWindow::FindFocus());
    if (pButton == nullptr || pButton->GetParent() != this) {
        return false;
    }
    if (pButton->IsEnabled()) {
        wxCommandEvent click(wxEVT_BUTTON, pButton->GetId());
        click.SetEventObject(pButton);
        pButton->ProcessWindowEvent(click);
    }
    return true;
}

void COrvelleDlg::OnClose(wxCloseEvent& event) {
    if (event.CanVeto() && !ConfirmQuit()) {
        event.Veto();
        return;
    }
    OnCancel();
}
