// The dialog that lets the user find the area on a map and draw it: opened by "Pick on Map...",
// it shows the window's corners as the area, the areas of earlier runs in the save folder, and
// in a status line the pointer's position, the level and the area's tile count for the window's
// level range, or how far a polygon being drawn has come. OK gives the drawn area; Cancel, Escape
// and closing give nothing. Writes nothing.
#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/common/MapView.h"
#include "app/window/MapCanvas.h"

class wxStaticText;
class wxToggleButton;

// What the window gives the dialog.
struct CMapPickSetup {
    CMapTileSource source;
    std::optional<CGeoRect> area;  // the window's corners when they describe an area
    // The window's area file's shape, whose box area is; shown until another area is drawn.
    std::shared_ptr<const CAreaShape> pShape;
    std::optional<int32_t> nMinLevel;
    std::optional<int32_t> nMaxLevel;
};

class CMapPickDlg : public wxDialog {
public:
    CMapPickDlg(wxWindow* pParent, const CMapPickSetup& setup);

    // The area drawn (or given) when the dialog ended with OK.
    const std::optional<CGeoRect>& Area() const { return m_pCanvas->Area(); }
    // The shape whose box Area() is: the window's, or a polygon drawn here; otherwise none.
    std::shared_ptr<const CAreaShape> Shape() const;
    CMapCanvas& Canvas() { return *m_pCanvas; }
    wxString StatusText() const;

    // The size the dialog had when it was last closed, from the settings file; none before.
    static std::optional<wxSize> KeptSize();
    static constexpr const wchar_t* kSizeSection = L"MapDialog";

private:
    void LayoutControls();
    void ShowStatus();
    std::wstring AreaStatus() const;
    int64_t TileCount(const CGeoRect& area) const;
    void OnCharHook(wxKeyEvent& event);
    void Finish(int nResult);
    void WrapMessage();
    void KeepSize() const;

    CMapPickSetup m_setup;
    CMapCanvas* m_pCanvas = nullptr;
    wxToggleButton* m_pDrawToggle = nullptr;
    wxStaticText* m_pPlace = nullptr;   // the pointer's place and the level
    wxStaticText* m_pStatus = nullptr;  // the message about the area, wrapped
    std::wstring m_strMessage;          // m_pStatus's text before wrapping
};
