// The window's map dialog and the line that tells the size of the run its fields describe.
#include <wx/combobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>

#include "app/common/RunSizeLine.h"
#include "app/window/DataExchange.h"
#include "app/window/MapPickDlg.h"
#include "app/window/OrvelleDlg.h"

namespace {

std::optional<double> DegreesIn(const wxTextCtrl* pField) {
    return ReadDoubleField(pField->GetValue().ToStdWstring());
}

std::optional<int32_t> LevelIn(const wxTextCtrl* pField) {
    return ReadIntField(pField->GetValue().ToStdWstring());
}

wxString SixDecimals(double d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", d);
    return text;
}

}  // namespace

void COrvelleDlg::UpdateRunSize() {
    const std::wstring folder = m_pSaveFolder->GetValue().ToStdWstring();
    if (folder != m_strMeasuredFolder) {
        m_strMeasuredFolder = folder;
        m_dMeanTileBytes = folder.empty() ? std::nullopt : MeanSavedTileBytes(folder);
    }
    const CRunSizeFields fields{DegreesIn(m_pLtLat), DegreesIn(m_pLtLon),  DegreesIn(m_pRbLat),
                                DegreesIn(m_pRbLon), LevelIn(m_pMinLevel), LevelIn(m_pMaxLevel)};
    const wxString line = RunSizeLine(fields, m_dMeanTileBytes);
    if (m_pRunSize->GetLabel() != line) {
        m_pRunSize->SetLabel(line);
    }
}

CMapPickSetup COrvelleDlg::MapPickSetup() const {
    CMapPickSetup setup;
    setup.source.strSaveFolder = m_pSaveFolder->GetValue().ToStdWstring();
    setup.source.hosts = m_tileHosts;
    setup.source.http = m_httpOptions;
    setup.source.nLanguage = m_pLanguage->GetSelection();
    setup.source.nServer = m_pServer->GetSelection();
    const std::optional<double> north = DegreesIn(m_pLtLat);
    const std::optional<double> west = DegreesIn(m_pLtLon);
    const std::optional<double> south = DegreesIn(m_pRbLat);
    const std::optional<double> east = DegreesIn(m_pRbLon);
    if (north && west && south && east) {
        const CGeoRect area{*north, *west, *south, *east};
        if (IsValidArea(area)) {
            setup.area = area;
        }
    }
    setup.nMinLevel = LevelIn(m_pMinLevel);
    setup.nMaxLevel = LevelIn(m_pMaxLevel);
    return setup;
}

void COrvelleDlg::OnPickOnMap() {
    CMapPickDlg dlg(this, MapPickSetup());
    if (dlg.ShowModal() == wxID_OK && dlg.Area()) {
        const CGeoRect& area = *dlg.Area();
        WriteCorners(area.dNorth, area.dWest, area.dSouth, area.dEast);
    }
}

void COrvelleDlg::WriteCorners(double dNorth, double dWest, double dSouth, double dEast) {
    m_pLtLat->SetValue(SixDecimals(dNorth));
    m_pLtLon->SetValue(SixDecimals(dWest));
    m_pRbLat->SetValue(SixDecimals(dSouth));
    m_pRbLon->SetValue(SixDecimals(dEast));
}
