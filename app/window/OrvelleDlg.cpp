#include "app/window/OrvelleDlg.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/evtloop.h>
#include <wx/notifmsg.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/common/PlaceholderSettings.h"
#include "app/common/RunSummary.h"
#include "app/common/TileChoices.h"
#include "app/common/TileHostFile.h"
#include "app/window/OrvelleIcon.h"
#include "app/window/OrvelleTrayIcon.h"
#include "platform/UserLanguage.h"
#include "platform/Utf8.h"
#include "support/StringUtil.h"
#include "ui/TextProgressCtrl.h"

namespace {

constexpr long kNoSystemMenuStyle = wxCAPTION;

wxTextCtrl* MakeEdit(wxWindow* parent, int id, long style = 0) {
    return new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, style);
}

wxStaticText* MakeLabel(wxWindow* parent, const wxString& text) {
    return new wxStaticText(parent, wxID_ANY, text);
}

// Where a first start saves its tiles: the user's home, or the program's folder without one.
std::filesystem::path HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    return PathOfUtf8(WideToUtf8(GetModuleFolder()));
}

}  // namespace

COrvelleDlg::COrvelleDlg()
    : wxDialog(nullptr, wxID_ANY, "Orvelle", wxDefaultPosition, wxDefaultSize, kNoSystemMenuStyle),
      m_session([this](const CQueuedReport& report) {
          QueueReport(report.nGeneration, report.nCount, report.nTickMs);
      }),
      m_drainTimer(this),
      m_barTextTimer(this),
      m_bEnglishTexts(UserLanguageCode() != "zh") {
    SetIcon(OrvelleIcon());
    CreateControls();
    LayoutControls();
    BindEvents();
    OnInitDialog();
    // The first thing to type is the area's first corner; GTK would otherwise leave the focus on
    // whatever control it met first, or on none.
    m_pLtLon->SetFocus();
}

COrvelleDlg::~COrvelleDlg() {
    m_session.Stop();
    if (m_pTrayIcon) {
        m_pTrayIcon->RemoveIcon();
    }
}

// Created in the window's tab order, which follows the layout: row by row from the top, left to
// right within a row, Exit last; the sizers place them.
void COrvelleDlg::CreateControls() {
    // Controls inside a group box are its children, so that GTK places them within it.
    m_pTopLeftBox = new wxStaticBox(this, wxID_ANY, "Top Left");
    m_pLtLon = MakeEdit(m_pTopLeftBox, IDC_LT_LON);
    m_pLtLat = MakeEdit(m_pTopLeftBox, IDC_LT_LAT);
    m_pBottomRightBox = new wxStaticBox(this, wxID_ANY, "Bottom Right");
    m_pRbLon = MakeEdit(m_pBottomRightBox, IDC_RB_LON);
    m_pRbLat = MakeEdit(m_pBottomRightBox, IDC_RB_LAT);
    new wxButton(this, IDC_PICK_ON_MAP, "Pick on Map...");
    new wxButton(this, IDC_AREA_FROM_FILE, "Area from file...");
    m_pZoomBox = new wxStaticBox(this, wxID_ANY, "Zoom Range");
    m_pMinLevel = MakeEdit(m_pZoomBox, IDC_MIN_LEVEL);
    m_pMaxLevel = MakeEdit(m_pZoomBox, IDC_MAX_LEVEL);
    // Inserting at a position keeps "Server1" to "Server4" in index order; wx cannot insert into
    // a sorted list, and these four are in sorted order anyway.
    m_pServer = new wxComboBox(this, IDC_MAP_SERVER, wxEmptyString, wxDefaultPosition,
                               wxDefaultSize, 0, nullptr, wxCB_DROPDOWN);
    m_pLanguage = new wxComboBox(this, IDC_LANGUAGE, wxEmptyString, wxDefaultPosition,
                                 wxDefaultSize, 0, nullptr, wxCB_DROPDOWN);
    new wxButton(this, IDC_SAVE_PATH, "Save Path");
    m_pSaveFolder = MakeEdit(this, IDC_SAVE_FOLDER);
    m_pSkipSaved = new wxCheckBox(this, IDC_SKIP_SAVED, "Skip saved tiles");
    // No filter on the keys: like the other number fields, it shows what was typed and names
    // itself when that does not read.
    m_pTaskNo = MakeEdit(this, IDC_TASK_NO);
    m_pDownload = new wxButton(this, IDC_DOWNLOAD, "DownLoad");
    m_pStop = new wxButton(this, IDC_STOP, "Stop");
    m_pStop->Disable();
    m_pRefreshOld = new wxCheckBox(this, IDC_REFRESH_OLD, "Refresh tiles older than");
    m_pRefreshDays =
        new wxSpinCtrl(this, IDC_REFRESH_DAYS, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                       wxSP_ARROW_KEYS, 0, kMaxRefreshDays, kDefaultRefreshDays);
    m_pRefreshDaysUnit = new wxStaticText(this, IDC_REFRESH_DAYS_UNIT, "days");
    m_pProgress = new CTextProgressCtrl(this, IDC_PROGRESS);
    m_pRunSize = new wxStaticText(this, IDC_RUN_SIZE, wxEmptyString, wxDefaultPosition,
                                  wxDefaultSize, wxST_NO_AUTORESIZE);
    m_pStatus = new wxStaticText(this, IDC_STATUS, "Static", wxDefaultPosition, wxDefaultSize,
                                 wxST_NO_AUTORESIZE);
    new wxButton(this, IDC_RUN_IN_BACKGROUND, "Run in Backgrounder");
    new wxButton(this, IDC_EXIT, "Exit");
    for (wxTextCtrl* coordinate : {m_pLtLon, m_pLtLat, m_pRbLon, m_pRbLat}) {
        coordinate->SetMinSize(wxSize(FromDIP(110), -1));
    }
    for (wxTextCtrl* small : {m_pMinLevel, m_pMaxLevel, m_pTaskNo}) {
        small->SetMinSize(wxSize(FromDIP(60), -1));
    }
    m_pSaveFolder->SetMinSize(wxSize(FromDIP(240), -1));
    m_pProgress->SetMinSize(wxSize(-1, FromDIP(22)));
    // Wide enough for "2,147,483,647 tiles, about 33 TB (estimated at 15 KB a tile)", so that
    // the window keeps its size as the line changes.
    m_pRunSize->SetMinSize(wxSize(
        m_pRunSize->GetTextExtent("2,147,483,647 tiles, about 33 TB (estimated at 15 KB a tile)").x,
        -1));
}

void COrvelleDlg::LayoutControls() {
    const int gap = FromDIP(6);
    auto corner = [&](wxStaticBox* pBox, wxTextCtrl* lon, wxTextCtrl* lat) {
        auto* box = new wxStaticBoxSizer(pBox, wxHORIZONTAL);
        box->Add(MakeLabel(box->GetStaticBox(), "Longitude:"), 0, wxALIGN_CENTER_VERTICAL | wxALL,
                 gap);
        box->Add(lon, 1, wxALIGN_CENTER_VERTICAL | wxALL, gap);
        box->Add(MakeLabel(box->GetStaticBox(), "Latitude:"), 0, wxALIGN_CENTER_VERTICAL | wxALL,
                 gap);
        box->Add(lat, 1, wxALIGN_CENTER_VERTICAL | wxALL, gap);
        return box;
    };
    auto* corners = new wxBoxSizer(wxHORIZONTAL);
    corners->Add(corner(m_pTopLeftBox, m_pLtLon, m_pLtLat), 1, wxEXPAND | wxRIGHT, gap);
    corners->Add(corner(m_pBottomRightBox, m_pRbLon, m_pRbLat), 1, wxEXPAND | wxRIGHT, gap);
    // One above the other, so that the window keeps its width.
    auto* areaButtons = new wxBoxSizer(wxVERTICAL);
    areaButtons->Add(FindWindow(IDC_PICK_ON_MAP), 0, wxEXPAND | wxBOTTOM, gap);
    areaButtons->Add(FindWindow(IDC_AREA_FROM_FILE), 0, wxEXPAND);
    corners->Add(areaButtons, 0, wxALIGN_CENTER_VERTICAL);

    auto* zoom = new wxStaticBoxSizer(m_pZoomBox, wxHORIZONTAL);
    zoom->Add(MakeLabel(zoom->GetStaticBox(), "Min:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, gap);
    zoom->Add(m_pMinLevel, 0, wxALIGN_CENTER_VERTICAL | wxALL, gap);
    zoom->Add(MakeLabel(zoom->GetStaticBox(), "Max:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, gap);
    zoom->Add(m_pMaxLevel, 0, wxALIGN_CENTER_VERTICAL | wxALL, gap);
    auto* lists = new wxBoxSizer(wxHORIZONTAL);
    lists->Add(zoom, 0, wxEXPAND | wxRIGHT, gap);
    lists->Add(m_pRunSize, 0, wxALIGN_CENTER_VERTICAL | wxALL, gap);
    lists->AddStretchSpacer();
    lists->Add(MakeLabel(this, "Map Server:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, gap);
    lists->Add(m_pServer, 0, wxALIGN_CENTER_VERTICAL | wxALL, gap);
    lists->Add(MakeLabel(this, "Map Display\nLanguage:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, gap);
    lists->Add(m_pLanguage, 0, wxALIGN_CENTER_VERTICAL | wxALL, gap);

    auto* folder = new wxBoxSizer(wxHORIZONTAL);
    folder->Add(FindWindow(IDC_SAVE_PATH), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    folder->Add(m_pSaveFolder, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    folder->Add(m_pSkipSaved, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    folder->Add(MakeLabel(this, "Number of Concurrent\nDownload Tasks:"), 0,
                wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    folder->Add(m_pTaskNo, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    folder->Add(m_pDownload, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    folder->Add(m_pStop, 0, wxALIGN_CENTER_VERTICAL);

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(m_pStatus, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    bottom->Add(FindWindow(IDC_RUN_IN_BACKGROUND), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    bottom->Add(FindWindow(IDC_EXIT), 0, wxALIGN_CENTER_VERTICAL);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(corners, 0, wxEXPAND | wxALL, gap);
    top->Add(lists, 0, wxEXPAND | wxLEFT | wxRIGHT, gap);
    top->Add(folder, 0, wxEXPAND | wxALL, gap);
    // Under the folder and Skip saved tiles, as both are about the saved tiles; a row of its
    // own, as the folder's row is full.
    auto* refresh = new wxBoxSizer(wxHORIZONTAL);
    refresh->Add(m_pRefreshOld, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    refresh->Add(m_pRefreshDays, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    refresh->Add(m_pRefreshDaysUnit, 0, wxALIGN_CENTER_VERTICAL);
    top->Add(refresh, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
    top->Add(m_pProgress, 0, wxEXPAND | wxLEFT | wxRIGHT, gap);
    top->Add(bottom, 0, wxEXPAND | wxALL, gap);
    SetSizerAndFit(top);
}

void COrvelleDlg::ShowRefreshDaysUnit() {
    m_pRefreshDaysUnit->SetLabel([](std::wstring_view noun) {
        return wxString(noun.data(), noun.size());
    }(CountNoun(m_pRefreshDays->GetValue(), L"day", L"days")));
}

void COrvelleDlg::OnInitDialog() {
    for (int32_t nServer = 0; nServer < kTileUrlServers; ++nServer) {
        m_pServer->Insert(wxString::FromUTF8(ServerName(nServer)), static_cast<unsigned>(nServer));
    }
    for (int32_t nLanguage = 0; nLanguage < kTileUrlLanguages; ++nLanguage) {
        m_pLanguage->Insert(wxString::FromUTF8(kLanguageNames[nLanguage].szListItem),
                            static_cast<unsigned>(nLanguage));
    }

    const CProfileFile settingsFile = ReadSettingsFile();
    m_request =
        HoldsRequest(settingsFile) ? LoadSettings(settingsFile) : FirstStartRequest(HomeFolder());
    CTileHostSettings tileHostSettings = ReadTileHostFile(settingsFile);
    m_tileHosts = tileHostSettings.hosts;
    m_httpOptions = tileHostSettings.http;
    std::copy(&tileHostSettings.serverNames[0][0],
              &tileHostSettings.serverNames[0][0] + kTileUrlLanguages * kTileUrlServers,
              &m_strServerNames[0][0]);
    m_pServer->SetSelection(m_request.m_nServer);
    m_pLanguage->SetSelection(m_request.m_nLanguage);
    ShowServerNames();
    if (m_request.m_saveFolder.empty()) {
        m_request.SetWideSaveFolder(GetModuleFolder());
    }
    m_pSaveFolder->SetValue(m_request.WideSaveFolder());
    m_pSkipSaved->SetValue(m_request.m_bSkipSaved);
    m_pRefreshOld->SetValue(m_request.m_nRefreshAgeSeconds >= 0);
    if (m_request.m_nRefreshAgeSeconds >= 0) {
        m_pRefreshDays->SetValue(static_cast<int>(m_request.m_nRefreshAgeSeconds / kSecondsPerDay));
    }
    ShowRefreshDaysUnit();
    auto pPlaceholders = std::make_shared<CPlaceholderImages>();
    if (const CStatus placeholders = ReadPlaceholderSettings(settingsFile, *pPlaceholders);
        !placeholders) {
        tileHostSettings.messages.push_back(placeholders.Reason() +
                                            "; no answer is taken for a "
                                            "placeholder");
    } else if (!pPlaceholders->Empty()) {
        m_pPlaceholders = std::move(pPlaceholders);
    }
    ShowStartMessages(tileHostSettings.messages);
    m_pProgress->ShowPercent(false);
    ShowBoundValues();
    // An area file that is gone or spoilt since is dropped, and the status line says why.
    if (!m_request.m_areaFile.empty() && !UseAreaFile(m_request.m_areaFile)) {
        DropArea();
    }
}

// The server list names the servers of the chosen language; a server keeps its place, so the
// selection stays.
void COrvelleDlg::ShowServerNames() {
    const int nLanguage = m_pLanguage->GetSelection();
    const int nServer = m_pServer->GetSelection();
    for (int32_t n = 0; n < kTileUrlServers; ++n) {
        const bool bNamed = nLanguage >= 0 && nLanguage < kTileUrlLanguages &&
                            !m_strServerNames[nLanguage][n].empty();
        m_pServer->SetString(
            static_cast<unsigned>(n),
            wxString::FromUTF8(bNamed ? m_strServerNames[nLanguage][n] : ServerName(n)));
    }
    m_pServer->SetSelection(nServer);
}

// Refused tile-host entries are shown once, in the status line, until the next status text; the
// line may be too narrow for several, so its tooltip holds them one per line.
void COrvelleDlg::ShowStartMessages(const std::vector<std::string>& messages) {
    std::wstring line;
    std::wstring tip;
    for (const std::string& message : messages) {
        line += (line.empty() ? L"" : L"; ") + Utf8ToWide(message);
        tip += (tip.empty() ? L"" : L"\n") + Utf8ToWide(message);
    }
    ShowStatus(line);
    if (!tip.empty()) {
        m_pStatus->SetToolTip(tip);
    }
}

// One bound field: reads it into target, or says in the status line which field does not read
// and what it must hold, focuses and selects it. A message box there would be one more window
// to close before the field can be mended.
template <typename T>
bool COrvelleDlg::ReadField(wxTextCtrl* pCtrl, std::optional<T> (*read)(const std::wstring&),
                            T& target, const wchar_t* fieldName, EFieldValue eValue) {
    const std::optional<T> value = read(pCtrl->GetValue().ToStdWstring());
    if (value) {
        target = *value;
        return true;
    }
    ShowStatus(FieldMessage(fieldName, eValue, m_bEnglishTexts));
    pCtrl->SetFocus();
    pCtrl->SelectAll();
    return false;
}

bool COrvelleDlg::ReadBoundValues() {
    using enum EFieldValue;
    CDownloadRequest& values = m_request;
    return ReadField(m_pLtLat, ReadDoubleField, values.m_area.dNorth, L"Top Left Latitude",
                     Number) &&
           ReadField(m_pLtLon, ReadDoubleField, values.m_area.dWest, L"Top Left Longitude",
                     Number) &&
           ReadField(m_pRbLat, ReadDoubleField, values.m_area.dSouth, L"Bottom Right Latitude",
                     Number) &&
           ReadField(m_pRbLon, ReadDoubleField, values.m_area.dEast, L"Bottom Right Longitude",
                     Number) &&
           ReadField(m_pMinLevel, ReadIntField, values.m_nMinLevel, L"Zoom Range Min", Integer) &&
           ReadField(m_pMaxLevel, ReadIntField, values.m_nMaxLevel, L"Zoom Range Max", Integer) &&
           ReadField(m_pTaskNo, ReadUnsignedField, values.m_nTaskNo,
                     L"Number of Concurrent Download Tasks", PositiveInteger);
}

void COrvelleDlg::ShowBoundValues() {
    m_pLtLat->ChangeValue(ShowDoubleField(m_request.m_area.dNorth));
    m_pLtLon->ChangeValue(ShowDoubleField(m_request.m_area.dWest));
    m_pRbLat->ChangeValue(ShowDoubleField(m_request.m_area.dSouth));
    m_pRbLon->ChangeValue(ShowDoubleField(m_request.m_area.dEast));
    m_pMinLevel->ChangeValue(ShowIntField(m_request.m_nMinLevel));
    m_pMaxLevel->ChangeValue(ShowIntField(m_request.m_nMaxLevel));
    m_pTaskNo->ChangeValue(ShowUnsignedField(m_request.m_nTaskNo));
    UpdateRunSize();
}
