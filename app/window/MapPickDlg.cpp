/*
 * The pick-on-map dialog: a CMapCanvas with a draw toggle, a line showing the pointer's place and
 * level, a wrapping status message, and OK and Cancel. The constructor lays the controls out,
 * restores the kept size, and gives the canvas the save folder's runs, the area and its shape. It
 * then sizes the view, fits the view to the area, hooks ShowStatus to every canvas change and
 * calls Start. OK, Cancel, Escape, Enter and closing the window all go through Finish, which stops
 * the fetches and stores the dialog size.
 */
#include "app/window/MapPickDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/common/DownloadRequestCheck.h"
#include "app/common/RunSizeLine.h"
#include "app/common/RunSummary.h"
#include "app/common/Settings.h"
#include "engine/area/AreaTileSource.h"
#include "engine/folder/SaveFolderLayout.h"
#include "platform/Profile.h"
#include "support/StringUtil.h"

namespace {

// A save folder without a runs file shows no runs.
std::vector<CViewerRun> ReadRuns(const std::filesystem::path& saveFolder) {
    std::ifstream file(RunsListPath(saveFolder), std::ios::binary);
    if (!file) {
        return {};
    }
    return ParseViewerRuns(
        std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()});
}

std::wstring Degrees(double d) {
    wchar_t text[32];
    std::swprintf(text, std::size(text), L"%.6f", d);
    return text;
}

}  // namespace

CMapPickDlg::CMapPickDlg(wxWindow* pParent, const CMapPickSetup& setup)
    : wxDialog(pParent, wxID_ANY, "Pick on Map", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_setup(setup) {
    m_pCanvas = new CMapCanvas(this, setup.source);
    m_pDrawToggle = new wxToggleButton(this, wxID_ANY, "Draw area");
    m_pPlace = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                                wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    m_pStatus = new wxStaticText(this, wxID_ANY, "");
    LayoutControls();
    // The kept size is applied after the layout has fitted the dialog, so IncTo can enlarge the
    // kept size to that fitted minimum.
    if (std::optional<wxSize> kept = KeptSize(); kept) {
        kept->IncTo(GetSize());  // never below what its controls need
        SetSize(*kept);
    }

    m_pCanvas->SetRuns(ReadRuns(setup.source.saveFolder));
    m_pCanvas->SetArea(setup.area);
    m_pCanvas->SetShape(setup.pShape);
    // The view gets the laid-out client size before ShowArea and Start, so the area is fitted and
    // the first tiles are asked for at the real size.
    const wxSize size = m_pCanvas->GetClientSize();
    m_pCanvas->View().SetSize(size.x, size.y);
    if (setup.area) {
        m_pCanvas->View().ShowArea(*setup.area);
    }
    // The callback is set before Start, so the Changed call inside Start already fills in the
    // status.
    m_pCanvas->OnChange([this] { ShowStatus(); });
    m_pCanvas->Start();

    m_pDrawToggle->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent& event) {
        m_pCanvas->SetDrawMode(event.IsChecked());
        m_pCanvas->SetFocus();
    });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(wxID_OK); }, wxID_OK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(wxID_CANCEL); }, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(wxID_CANCEL); });
    Bind(wxEVT_CHAR_HOOK, &CMapPickDlg::OnCharHook, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        // The wrap is deferred until after the layout has given the status line its new width.
        CallAfter([this] { WrapMessage(); });
    });
    m_pCanvas->SetFocus();
}

void CMapPickDlg::LayoutControls() {
    // The gap and the canvas's 640 by 440 minimum are in DIPs, so they scale with the display.
    const int gap = FromDIP(6);
    auto* tools = new wxBoxSizer(wxHORIZONTAL);
    tools->Add(m_pDrawToggle, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    tools->Add(new wxStaticText(this, wxID_ANY,
                                "Drag to move, Shift+drag to draw the area or click its corners, "
                                "wheel or + and - to zoom"),
               1, wxALIGN_CENTER_VERTICAL);

    m_pCanvas->SetMinSize(FromDIP(wxSize(640, 440)));
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(tools, 0, wxEXPAND | wxALL, gap);
    top->Add(m_pCanvas, 1, wxEXPAND | wxLEFT | wxRIGHT, gap);
    top->Add(m_pPlace, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);
    // Two lines, so that the longest message is read whole at the dialog's first size.
    m_pStatus->SetMinSize(wxSize(-1, 2 * m_pStatus->GetCharHeight()));
    top->Add(m_pStatus, 0, wxEXPAND | wxALL, gap);
    top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM,
             gap);
    // Sizes the dialog to what its controls need; KeptSize is then measured against that.
    SetSizerAndFit(top);
}

std::shared_ptr<const CAreaShape> CMapPickDlg::Shape() const {
    const std::shared_ptr<const CAreaShape>& pShape = m_pCanvas->Shape();
    // The polygon counts only while the canvas area is still its box. After a rectangle is drawn,
    // or none is drawn, this returns null.
    if (pShape && Area() && pShape->Box() == *Area()) {
        return pShape;
    }
    return nullptr;
}

wxString CMapPickDlg::StatusText() const {
    return m_pPlace->GetLabel() + m_strMessage;
}

// The pointer's place changes with every move and keeps its line; the message below it wraps,
// and is laid out again only when it changes.
void CMapPickDlg::ShowStatus() {
    std::wstring place;
    if (const std::optional<CGeoPoint>& pointer = m_pCanvas->Pointer()) {
        place += L"Latitude " + Degrees(pointer->dLat) + L", longitude " + Degrees(pointer->dLon) +
                 L"   ";
    }
    place += L"Level " + std::to_wstring(m_pCanvas->View().Level()) + L"   ";
    // The label is set only when it changes, because it is recomputed on every pointer move.
    if (m_pPlace->GetLabel() != place) {
        m_pPlace->SetLabel(place);
    }
    std::wstring text;
    // A refusal takes priority, then an open polygon's corner count, then the area summary.
    if (!m_pCanvas->Refusal().empty()) {
        text += m_pCanvas->Refusal();
    } else if (const size_t nCorners = m_pCanvas->Outline().size()) {
        text += L"Polygon: " + CountWords(static_cast<int64_t>(nCorners), L"corner", L"corners") +
                L"; double-click or Enter closes it, Backspace removes the last corner";
    } else {
        text += AreaStatus();
    }
    if (text != m_strMessage) {
        m_strMessage = text;
        WrapMessage();
    }
}

void CMapPickDlg::WrapMessage() {
    // The unwrapped message is set before Wrap. Before the first layout the width is 0, and the
    // message then stays on one line.
    const int nWidth = m_pStatus->GetSize().x;
    m_pStatus->SetLabel(m_strMessage);
    if (nWidth > 0) {
        m_pStatus->Wrap(nWidth);
    }
    // The tooltip carries the whole message only when the shown label differs from it, and it is
    // cleared otherwise.
    m_pStatus->SetToolTip(m_pStatus->GetLabel() == m_strMessage ? wxString() : m_strMessage);
    Layout();
}

// The dialog's size is kept in the settings file's own section for it, beside the request.
std::optional<wxSize> CMapPickDlg::KeptSize() {
    // A missing key reads as 0, which rejects the kept size.
    const int nWidth =
        static_cast<int>(GetPrivateProfileIntW(kSizeSection, L"Width", 0, g_szSettingsPath));
    const int nHeight =
        static_cast<int>(GetPrivateProfileIntW(kSizeSection, L"Height", 0, g_szSettingsPath));
    // Sizes are accepted only from 1 to 20000 on each axis.
    if (nWidth <= 0 || nHeight <= 0 || nWidth > 20000 || nHeight > 20000) {
        return std::nullopt;
    }
    return wxSize(nWidth, nHeight);
}

void CMapPickDlg::KeepSize() const {
    const wxSize size = GetSize();
    WritePrivateProfileStringW(kSizeSection, L"Width", std::to_wstring(size.x), g_szSettingsPath);
    WritePrivateProfileStringW(kSizeSection, L"Height", std::to_wstring(size.y), g_szSettingsPath);
}

std::wstring CMapPickDlg::AreaStatus() const {
    std::wstring text;
    const std::optional<CGeoRect>& area = m_pCanvas->Area();
    // Both levels must be set, within kFinestLevel to kCoarsestLevel, with the minimum not above
    // the maximum. TileCount relies on this because it dereferences both.
    const bool bLevelsValid =
        m_setup.nMinLevel && m_setup.nMaxLevel && *m_setup.nMinLevel >= kFinestLevel &&
        *m_setup.nMaxLevel <= kCoarsestLevel && *m_setup.nMinLevel <= *m_setup.nMaxLevel;
    if (!area) {
        text = L"No area drawn";
    } else if (!bLevelsValid) {
        text = L"Area drawn; the window's level range is not valid";
    } else {
        const int64_t nTiles = TileCount(*area);
        // A count above kMaxDownloadTiles shows only a warning and no count.
        text = nTiles > kMaxDownloadTiles
                   ? std::wstring(L"Too many tiles!")
                   : L"Area: " + CountWords(nTiles, L"tile", L"tiles") + L" over levels " +
                         std::to_wstring(*m_setup.nMinLevel) + L" to " +
                         std::to_wstring(*m_setup.nMaxLevel);
    }
    return text;
}

// A drawn polygon counts the tiles it touches, as a run of it would fetch.
int64_t CMapPickDlg::TileCount(const CGeoRect& area) const {
    // Per-level counts from AreaLevelCounts are summed over the range from the minimum level to
    // the maximum.
    if (const std::shared_ptr<const CAreaShape> pShape = Shape()) {
        int64_t nTiles = 0;
        for (const auto& [nLevel, nCount] :
             AreaLevelCounts(*pShape, *m_setup.nMinLevel, *m_setup.nMaxLevel)) {
            nTiles += nCount;
        }
        return nTiles;
    }
    // A plain box counts its tiles from the north-west corner at the minimum level to the
    // south-east corner at the maximum.
    return CountTiles(CCoord(area.dNorth, area.dWest, *m_setup.nMinLevel),
                      CCoord(area.dSouth, area.dEast, *m_setup.nMaxLevel));
}

// Enter is OK wherever the focus is but on Cancel or the draw toggle (which it presses, as Space
// does), or on the map while a polygon is being drawn, which it closes; Escape is Cancel.
void CMapPickDlg::OnCharHook(wxKeyEvent& event) {
    const int nKey = event.GetKeyCode();
    // Escape cancels wherever the focus is.
    if (nKey == WXK_ESCAPE) {
        Finish(wxID_CANCEL);
        return;
    }
    if (nKey == WXK_RETURN || nKey == WXK_NUMPAD_ENTER) {
        wxWindow* pFocus = wxWindow::FindFocus();
        if (pFocus == m_pCanvas && !m_pCanvas->Outline().empty()) {
            m_pCanvas->CloseOutline();
        } else if (pFocus && pFocus->GetId() == wxID_CANCEL) {
            Finish(wxID_CANCEL);
        } else if (pFocus == m_pDrawToggle) {
            // Skipping the event lets the toggle handle Enter itself.
            event.Skip();
        } else {
            Finish(wxID_OK);
        }
        return;
    }
    event.Skip();
}

// Fetches under way are aborted at once, so that the dialog closes whatever the server does.
void CMapPickDlg::Finish(int nResult) {
    // The size is stored on every way out, Cancel included.
    m_pCanvas->StopFetching();
    KeepSize();
    // A modal dialog ends its modal loop; a modeless one keeps the result and only hides.
    if (IsModal()) {
        EndModal(nResult);
    } else {
        SetReturnCode(nResult);
        Hide();
    }
}
