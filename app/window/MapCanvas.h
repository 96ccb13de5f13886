// The map of the pick-on-map dialog: tiles of the window's server and language, from the save
// folder first and otherwise fetched into memory; pan by dragging and with the arrow keys, zoom
// with the wheel and + and -, draw the area by dragging with Shift (or in draw mode) or as a
// polygon, a corner a click, closed by a double click (or the dialog's Enter). Owns its tile
// cache and its fetcher, whose threads end (aborted) when the canvas goes.
#pragma once

#include <wx/bitmap.h>
#include <wx/window.h>
#include <filesystem>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/common/MapTileFetcher.h"
#include "app/common/MapView.h"
#include "engine/area/AreaShape.h"
#include "engine/hosts/TileHostTable.h"
#include "export/ViewerRuns.h"
#include "http/HttpOptions.h"

// Where the map's tiles come from.
struct CMapTileSource {
    std::filesystem::path saveFolder;  // its tiles are drawn from disk; empty: none
    CTileHostTable hosts;
    CHttpOptions http;
    int32_t nLanguage = 0;
    int32_t nServer = 0;
};

class CMapCanvas : public wxWindow {
public:
    CMapCanvas(wxWindow* pParent, const CMapTileSource& source);
    ~CMapCanvas() override;

    CMapView& View() { return m_view; }
    const std::optional<CGeoRect>& Area() const { return m_area; }
    void SetArea(const std::optional<CGeoRect>& area);
    void SetRuns(std::vector<CViewerRun> runs) { m_runs = std::move(runs); }
    // A loaded area's shape, drawn in place of its box while the area is that box.
    void SetShape(std::shared_ptr<const CAreaShape> pShape) { m_pShape = std::move(pShape); }
    const std::shared_ptr<const CAreaShape>& Shape() const { return m_pShape; }
    void SetDrawMode(bool bDraw) { m_bDrawMode = bDraw; }

    // The corners clicked so far of a polygon not yet closed.
    const std::vector<CGeoPoint>& Outline() const { return m_outline; }
    // What a click that is not a drag does.
    void AddCorner(const CGeoPoint& corner);
    // Makes the outline the area; false, with Refusal() telling why, when it cannot be one.
    bool CloseOutline();
    void RemoveLastCorner();
    // Why the outline was last refused; empty after any change to it.
    const std::wstring& Refusal() const { return m_strRefusal; }
    // Stops the fetches under way; the map goes on with what it has.
    void StopFetching();

    // Called after every change of the view, the area or the pointer's position.
    void OnChange(std::function<void()> changed) { m_changed = std::move(changed); }
    const std::optional<CGeoPoint>& Pointer() const { return m_pointer; }

    // Tiles drawn from memory; the cells of the others stay empty.
    size_t CachedTileCount() const { return m_tiles.size(); }

    // Once the view is placed: from now on the tiles in view are fetched.
    void Start();
    // After the view changed: asks for the visible tiles it lacks and redraws.
    void FetchVisible();

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnDoubleClick(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void EndDrag();
    void EndDraw(const wxPoint& releasedAt);
    void Changed();

    void RequestVisibleTiles();
    bool LoadSavedTile(const CTileIndex& tile);
    void TakeTile(const CTileIndex& tile, const std::optional<std::string>& bytes);
    std::optional<wxBitmap> Decode(const std::string& bytes) const;
    void DropTilesOutOfView();

    void DrawTiles(wxDC& dc) const;
    void DrawRect(wxDC& dc, const CGeoRect& area) const;
    void DrawShape(wxDC& dc) const;
    void DrawOutline(wxDC& dc) const;
    wxPoint ScreenOf(const CGeoPoint& g) const;

    CMapTileSource m_source;
    CMapView m_view;
    std::map<CTileIndex, wxBitmap, CTileOrder> m_tiles;
    // Failed tiles are not asked for again while they stay in view.
    std::set<CTileIndex, CTileOrder> m_failed;
    std::unique_ptr<CMapTileFetcher> m_pFetcher;

    std::optional<CGeoRect> m_area;
    std::shared_ptr<const CAreaShape> m_pShape;
    std::vector<CViewerRun> m_runs;
    std::optional<CGeoPoint> m_pointer;
    std::vector<CGeoPoint> m_outline;
    std::wstring m_strRefusal;

    enum class EDrag { None, Pan, Draw };
    EDrag m_drag = EDrag::None;
    wxPoint m_lastPos;
    bool m_bMoved = false;  // a press that moved the pointer pans; one that did not adds a corner
    CGeoPoint m_dragStart;
    // What a drawing drag replaces; it comes back when the drag drew no area with a size.
    std::optional<CGeoRect> m_areaBeforeDraw;
    wxPoint m_pressPos;
    CGeoPoint m_pressGeo;
    bool m_bDrawMode = false;
    bool m_bStarted = false;  // until the dialog has placed the view, nothing is fetched
    std::function<void()> m_changed;
};
