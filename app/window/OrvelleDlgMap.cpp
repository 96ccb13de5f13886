// The window's map dialog and the line that tells the size of the run its fields describe.
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "app/common/RunSizeLine.h"
#include "app/window/DataExchange.h"
#include "app/window/DrawnArea.h"
#include "app/window/MapPickDlg.h"
#include "app/window/OrvelleDlg.h"
#include "engine/area/AreaFile.h"
#include "engine/folder/SaveFolderLayout.h"
#include "platform/Utf8.h"

namespace {

std::optional<double> DegreesIn(const wxTextCtrl* pField) {
    return ReadDoubleField(pField->GetValue().ToStdWstring());
}

std::optional<int32_t> LevelIn(const wxTextCtrl* pField) {
    return ReadIntField(pField->GetValue().ToStdWstring());
}

}  // namespace

void COrvelleDlg::UpdateRunSize() {
    const std::wstring folder = m_pSaveFolder->GetValue().ToStdWstring();
    if (folder != m_strMeasuredFolder) {
        m_strMeasuredFolder = folder;
        m_dMeanTileBytes = folder.empty() ? std::nullopt : MeanSavedTileBytes(folder);
    }
    // Corners typed over the area's box ask for that rectangle instead.
    if (m_request.m_pAreaShape && !CornersShowArea()) {
        DropArea();
        ShowStatus(L"DownLoad now takes the rectangle of the corners");
    }
    const CRunSizeFields fields{DegreesIn(m_pLtLat),   DegreesIn(m_pLtLon),  DegreesIn(m_pRbLat),
                                DegreesIn(m_pRbLon),   LevelIn(m_pMinLevel), LevelIn(m_pMaxLevel),
                                m_request.m_pAreaShape};
    const wxString line = RunSizeLine(fields, m_dMeanTileBytes);
    if (m_pRunSize->GetLabel() != line) {
        m_pRunSize->SetLabel(line);
        m_pRunSize->SetToolTip(m_request.m_pAreaShape ? AreaInUseWords() : std::wstring());
    }
}

// The shape is not drawn in this window: its name, and how to leave it, are said instead.
std::wstring COrvelleDlg::AreaInUseWords() const {
    const std::wstring area = m_request.m_areaFile == DrawnAreaPath()
                                  ? std::wstring(L"the area drawn on the map")
                                  : L"the area of " + WideOfPath(m_request.m_areaFile.filename());
    return L"DownLoad takes " + area +
           L" (its box in the corners); type other corners, or draw a rectangle on the map, to go "
           L"back to a rectangle";
}

CMapPickSetup COrvelleDlg::MapPickSetup() const {
    CMapPickSetup setup;
    // Read as the run's tile tree is written, '\\' as '/', once for every tile it draws.
    setup.source.saveFolder = SaveFolderPath(PathOfUtf8(m_pSaveFolder->GetValue().utf8_string()));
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
    if (m_request.m_pAreaShape && CornersShowArea()) {
        setup.area = m_request.m_pAreaShape->Box();
        setup.pShape = m_request.m_pAreaShape;
    }
    setup.nMinLevel = LevelIn(m_pMinLevel);
    setup.nMaxLevel = LevelIn(m_pMaxLevel);
    return setup;
}

void COrvelleDlg::OnPickOnMap() {
    const CMapPickSetup setup = MapPickSetup();
    CMapPickDlg dlg(this, setup);
    if (dlg.ShowModal() == wxID_OK && dlg.Area()) {
        const CGeoRect& area = *dlg.Area();
        // OK on the loaded shape, not redrawn, keeps it.
        const std::shared_ptr<const CAreaShape> pShape = dlg.Shape();
        if (pShape && pShape == setup.pShape) {
            return;
        }
        if (pShape) {
            UseDrawnArea(pShape->polygons.front().rings.front());
            return;
        }
        // The map refuses to draw such an area; an OK that brings one anyway changes nothing.
        if (area.dNorth == area.dSouth || area.dWest == area.dEast) {
            ShowStatus(L"The area picked on the map has no size; the corners stay as they were.");
            return;
        }
        DropArea();
        WriteCorners(area.dNorth, area.dWest, area.dSouth, area.dEast);
    }
}

void COrvelleDlg::OnAreaFromFile() {
    wxFileDialog picker(this, "Area from file", wxEmptyString, wxEmptyString,
                        "Areas (*.geojson;*.json;*.kml)|*.geojson;*.json;*.kml|"
                        "All files|*",
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (picker.ShowModal() != wxID_OK || picker.GetPath().empty()) {
        return;
    }
    UseAreaFile(std::filesystem::path(picker.GetPath().utf8_string()));
}

// The settings file keeps an area file's path: the polygon becomes that file, and is read back
// as any other so that the window and a later run see the same area.
void COrvelleDlg::UseDrawnArea(const CGeoRing& ring) {
    const std::filesystem::path file = DrawnAreaPath();
    if (!WriteDrawnArea(file, ring)) {
        ShowStatus(L"Cannot write the drawn area to " + WideOfPath(file));
        return;
    }
    UseAreaFile(file);
}

// The window has no corridor width: a track is refused as no area.
bool COrvelleDlg::UseAreaFile(const std::filesystem::path& file) {
    CResult<CAreaShape> shape = ReadAreaFile(file, kNoCorridor);
    if (!shape) {
        ShowStatus(Utf8ToWide(shape.Reason()));
        return false;
    }
    const CGeoRect box = shape->Box();
    // Written before the area is taken, or the boxes, half written, would drop it.
    WriteCorners(box.dNorth, box.dWest, box.dSouth, box.dEast);
    m_request.m_areaFile = file;
    m_request.m_pAreaShape = std::make_shared<const CAreaShape>(std::move(shape.Value()));
    UpdateRunSize();
    ShowStatus(AreaInUseWords());
    return true;
}

// The boxes hold six decimals of the area's box.
bool COrvelleDlg::CornersShowArea() const {
    const CGeoRect box = m_request.m_pAreaShape->Box();
    const auto same = [](const wxTextCtrl* pField, double dValue) {
        const std::optional<double> shown = DegreesIn(pField);
        return shown && std::abs(*shown - dValue) <= 5e-7;
    };
    return same(m_pLtLat, box.dNorth) && same(m_pLtLon, box.dWest) && same(m_pRbLat, box.dSouth) &&
           same(m_pRbLon, box.dEast);
}

void COrvelleDlg::DropArea() {
    m_request.m_areaFile.clear();
    m_request.m_pAreaShape.reset();
}

void COrvelleDlg::WriteCorners(double dNorth, double dWest, double dSouth, double dEast) {
    m_pLtLat->SetValue(ShowDoubleField(dNorth));
    m_pLtLon->SetValue(ShowDoubleField(dWest));
    m_pRbLat->SetValue(ShowDoubleField(dSouth));
    m_pRbLon->SetValue(ShowDoubleField(dEast));
}
