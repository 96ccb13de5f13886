// The program's one window: the inputs of a download, the DownLoad, Stop, Save Path, Run in
// Backgrounder and Exit commands, and the progress display. Owns its controls (through wx), the
// notification icon and, through m_session, the running mission. Lives on the UI thread; worker
// threads reach it only through the session's receiver, which queues the report and never
// waits for the UI thread.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/common/Settings.h"
#include "app/window/DataExchange.h"
#include "app/window/DownloadSession.h"
#include "app/window/ReportInbox.h"
#include "engine/area/AreaShape.h"
#include "engine/hosts/TileHostTable.h"
#include "http/HttpOptions.h"
#include "net/PlaceholderImages.h"

class wxButton;
class wxCheckBox;
class wxComboBox;
class wxEventLoopBase;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;
class wxThreadEvent;
class CTextProgressCtrl;
struct CMapPickSetup;
class COrvelleTrayIcon;

// Control identifiers of the window.
enum : int {
    IDC_DOWNLOAD = 1000,
    IDC_LT_LAT = 1001,
    IDC_LT_LON = 1002,
    IDC_RB_LAT = 1003,
    IDC_RB_LON = 1004,
    IDC_MAP_SERVER = 1005,
    IDC_MIN_LEVEL = 1010,
    IDC_MAX_LEVEL = 1011,
    IDC_SAVE_PATH = 1012,
    IDC_SAVE_FOLDER = 1014,
    IDC_EXIT = 1015,
    IDC_PROGRESS = 1016,
    IDC_LANGUAGE = 1017,
    IDC_TASK_NO = 1018,
    IDC_RUN_IN_BACKGROUND = 1019,
    IDC_STATUS = 1020,
    IDC_SKIP_SAVED = 1021,
    IDC_PICK_ON_MAP = 1022,
    IDC_RUN_SIZE = 1023,
    IDC_STOP = 1024,
    IDC_AREA_FROM_FILE = 1025,
    IDC_REFRESH_OLD = 1026,
    IDC_REFRESH_DAYS = 1027,
    IDC_REFRESH_DAYS_UNIT = 1028,
};

constexpr int IDI_ORVELLE = 134;
constexpr int WM_USER = 0x400;
constexpr int WM_PROGRESS_REPORT = WM_USER + 100;
constexpr int WM_TRAY_NOTIFY = WM_USER + 102;
constexpr long WM_LBUTTONDBLCLK = 0x0203;

class wxSpinCtrl;

class COrvelleDlg : public wxDialog {
public:
    COrvelleDlg();
    ~COrvelleDlg() override;

    // Shows the window and runs its own event loop until a command ends the dialog; gives the
    // end result (wxID_OK or wxID_CANCEL). Hiding the window does not end it.
    int RunDialog();

    // The commands, callable by tests as the buttons call them.
    void OnDownload();
    // Stops the running download as Exit does, but the window stays: the status line then says
    // what became of the run's tiles. Nothing when no download runs.
    void OnStop();
    void OnSavePath();
    void OnRunInBackground();
    // Stops a running download without asking (the Exit button asks first, as Escape and
    // closing do), keeps the inputs and ends the dialog; a field that does not read keeps it open.
    void OnExit();
    // Escape and closing: stops a running download, keeps the inputs that read, ends the dialog.
    void OnCancel();
    // Opens the map dialog on the window's corners; its OK writes the drawn area into them.
    void OnPickOnMap();
    void OnAreaFromFile();
    // Takes the area of the file for the next run: the corner boxes show its box and the size
    // line its tiles. A file that cannot be used leaves the request as it was and says why on
    // the status line; false then.
    bool UseAreaFile(const std::filesystem::path& file);
    // A polygon drawn on the map, taken as the area file beside the settings file.
    void UseDrawnArea(const CGeoRing& ring);

    // Any thread: one report of the run of the given generation, stamped with the tick at which
    // it was queued; the UI thread counts it soon.
    void QueueReport(uint32_t nGeneration, int32_t nCount, uint64_t nTickMs);

    // For measurements: prepares the display for nTotal reports as a started download does,
    // with no mission behind them.
    void BeginReportRun(int32_t nTotal);
    // Where the current run's workers report, and the generation their reports carry; a
    // measurement reports here in their place.
    IMissionProgress& ReportReceiver() { return m_session.Receiver(); }
    uint32_t ReportGeneration() const { return m_session.Generation(); }

    // Shows text in the status line; a text wider than the line (a long end-of-run summary)
    // takes a second line rather than being cut off.
    void ShowStatus(const std::wstring& text);

    // Brings a window hidden to the notification area (or minimised) back in its normal state;
    // a window on screen stays as it is. What a double click on the notification icon does.
    void ShowFromTray();
    // The notification icon's message form, wParam the icon id and lParam the mouse message:
    // a double click on this window's icon is ShowFromTray; answers 1 for another icon.
    int OnTrayNotify(int wParam, long lParam);
    // The notification icon's Exit: shows the window, then quits as the Exit button does
    // (asking first while a download runs).
    void QuitFromTray();

    // Reads the seven bound fields in order; stops at the first that does not read, shows its
    // message (naming the field, in the session's language) in the status line,
    // focuses and selects that field. True when all read.
    bool ReadBoundValues();
    // Writes the seven bound values into their fields.
    void ShowBoundValues();

    bool IsRunning() const { return m_session.IsRunning(); }
    bool IsEnded() const { return m_bEnded; }
    int EndResult() const { return m_nResult; }  // wxID_OK or wxID_CANCEL once ended
    // The notification icon, from the first Run in Backgrounder on; null before.
    COrvelleTrayIcon* GetTrayIcon() const { return m_pTrayIcon.get(); }
    // How the downloads started from now on send their requests: the settings file's user agent
    // and CA file, read when the window opened. Tests point every request at a local server.
    CHttpOptions& DownloadHttpOptions() { return m_httpOptions; }

private:
    void CreateControls();
    void LayoutControls();
    void BindEvents();
    void OnInitDialog();
    void ShowStartMessages(const std::vector<std::string>& messages);
    void ShowServerNames();
    void UpdateRunSize();
    void ShowRefreshDaysUnit();
    CMapPickSetup MapPickSetup() const;
    void WriteCorners(double dNorth, double dWest, double dSouth, double dEast);
    bool CornersShowArea() const;
    std::wstring AreaInUseWords() const;
    void DropArea();
    void OnProgress(wxThreadEvent& event);
    void DrainReports();
    std::optional<CProgressStep> CountReports(uint64_t deadlineMs);
    void ApplyProgress(const CProgressStep& step);
    void FlushBarText();
    void ShowStatusNote(const std::wstring& note);
    void ShowRunning(bool bRunning);
    void DrawAttentionToEnd(const CProgressStep& step);
    void ShowEndNotice(const wxString& message);
    wxString TrayTip() const;
    void TakeChoices(CDownloadRequest& request) const;
    void SaveInputs();
    // True when no download runs, or when the user agrees to stop the running one and quit.
    bool ConfirmQuit();
    void OnCharHook(class wxKeyEvent& event);
    bool PressFocusedButton();
    void OnClose(class wxCloseEvent& event);
    void EndDialog(int nResult);
    template <typename T>
    bool ReadField(wxTextCtrl* pCtrl, std::optional<T> (*read)(const std::wstring&), T& target,
                   const wchar_t* fieldName, EFieldValue eValue);

    // The bound values, list selections and folder as last loaded, read or accepted.
    CDownloadRequest m_request;
    CTileHostTable m_tileHosts;  // the settings file's tile hosts, read when the window opened
    CHttpOptions m_httpOptions;
    // The settings file's placeholder images and header; null when it names none.
    std::shared_ptr<const CPlaceholderImages> m_pPlaceholders;
    // The settings file's names of the servers, per language; empty: "Server1" and so on.
    std::string m_strServerNames[kTileUrlLanguages][kTileUrlServers];  // UTF-8
    CDownloadSession m_session;

    wxStaticBox* m_pTopLeftBox = nullptr;
    wxStaticBox* m_pBottomRightBox = nullptr;
    wxStaticBox* m_pZoomBox = nullptr;
    wxTextCtrl* m_pLtLon = nullptr;
    wxTextCtrl* m_pLtLat = nullptr;
    wxTextCtrl* m_pRbLon = nullptr;
    wxTextCtrl* m_pRbLat = nullptr;
    wxTextCtrl* m_pMinLevel = nullptr;
    wxTextCtrl* m_pMaxLevel = nullptr;
    wxComboBox* m_pServer = nullptr;
    wxComboBox* m_pLanguage = nullptr;
    wxTextCtrl* m_pSaveFolder = nullptr;
    wxCheckBox* m_pSkipSaved = nullptr;
    wxCheckBox* m_pRefreshOld = nullptr;  // "Refresh tiles older than" m_pRefreshDays "days"
    wxSpinCtrl* m_pRefreshDays = nullptr;
    wxStaticText* m_pRefreshDaysUnit = nullptr;  // "day" or "days", as the count reads
    wxTextCtrl* m_pTaskNo = nullptr;
    wxButton* m_pDownload = nullptr;
    wxButton* m_pStop = nullptr;  // enabled while a download runs
    wxStaticText* m_pRunSize = nullptr;
    // The mean size of the save folder's tiles, measured once per folder text and again after
    // each run.
    std::wstring m_strMeasuredFolder;
    std::optional<double> m_dMeanTileBytes;
    wxStaticText* m_pStatus = nullptr;
    int m_nStatusLines = 1;
    std::wstring m_strStatus;  // the status line's text as given, before wrapping
    CTextProgressCtrl* m_pProgress = nullptr;
    std::unique_ptr<COrvelleTrayIcon> m_pTrayIcon;
    // The quit question while it is open: a run that ends meanwhile changes what it asks.
    class CQuitQuestionDlg* m_pQuitQuestion = nullptr;
    // The notice of the last run's end given while the window was hidden; null before.
    std::unique_ptr<class wxNotificationMessageBase> m_pEndNotice;

    // Reports are counted in batches: the first of a burst wakes the dialog, the rest wait for
    // the drain timer, so that the event loop gets its turn between two batches.
    CReportInbox m_inbox;
    std::vector<CQueuedReport> m_batch;  // the batch being counted; UI thread only
    size_t m_nBatchNext = 0;             // its first report not counted yet
    wxTimer m_drainTimer;

    // The bar's count text is drawn at the screen's pace, not once per report.
    wxTimer m_barTextTimer;
    std::wstring m_strPendingBarText;
    int32_t m_nPendingBarPos = 0;

    // The language of the window's own messages: the session's (its locale), not the map labels'
    // of the language list. Read once, before any run.
    const bool m_bEnglishTexts;

    wxEventLoopBase* m_pLoop = nullptr;
    int m_nResult = wxID_CANCEL;
    bool m_bEnded = false;
};
