/*
 * Shows map tiles and lets the user pan, zoom and draw an area, either as a box or as a clicked
 * polygon. RequestVisibleTiles collects the tiles in view that are not cached, not failed and not
 * in the save folder, then passes them to the fetcher nearest-first. The fetcher's threads post
 * each result through CallAfter to TakeTile, which caches the tile or marks it failed. A mouse
 * press starts a Pan or Draw drag; motion pans the map or stretches the box; a release either adds
 * a polygon corner or ends the box. Every change goes through Changed, which repaints and calls
 * the owner's callback.
 */
#include "app/window/MapCanvas.h"

#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "app/window/DrawnArea.h"
#include "engine/folder/SaveFolderLayout.h"
#include "engine/hosts/TileLocation.h"
#include "support/StringUtil.h"

namespace {

constexpr int kArrowStep = 64;  // pixels an arrow key moves the map
// Tiles kept in memory beyond those in view before the ones out of view are dropped.
constexpr size_t kCacheLimit = 256;
// A press released within this many pixels of where it went down is a click, not a drag.
constexpr int kClickSlop = 3;
constexpr int kCornerMark = 3;  // half the side of the square marking a clicked corner

const wxColour kBackground(0xE8, 0xE8, 0xE8);
const wxColour kGridLine(0xC8, 0xC8, 0xC8);
const wxColour kAreaLine(0xD0, 0x20, 0x20);
const wxColour kRunLine(0x20, 0x50, 0xD0);

// Rounds both corners and counts pixels inclusively. For example, (10.4, 20) and (3, 5.6) give
// left 3, top 6, right 10 and bottom 20, which is a rectangle 8 wide and 15 high.
wxRect RectOf(const CScreenPoint& a, const CScreenPoint& b) {
    const int nLeft = static_cast<int>(std::lround(std::min(a.dX, b.dX)));
    const int nTop = static_cast<int>(std::lround(std::min(a.dY, b.dY)));
    const int nRight = static_cast<int>(std::lround(std::max(a.dX, b.dX)));
    const int nBottom = static_cast<int>(std::lround(std::max(a.dY, b.dY)));
    return wxRect(nLeft, nTop, nRight - nLeft + 1, nBottom - nTop + 1);
}

}  // namespace

// The view starts at 1 by 1 until OnSize or the dialog gives it the client size.
CMapCanvas::CMapCanvas(wxWindow* pParent, const CMapTileSource& source)
    : wxWindow(pParent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
               wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE | wxBORDER_SUNKEN),
      m_source(source),
      m_view(1, 1) {
    // OnPaint clears the whole background itself, which wxAutoBufferedPaintDC relies on.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Decode needs image handlers to be registered; they are all registered only if PNG support is
    // missing.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) {
        wxInitAllImageHandlers();
    }
    // A missing byte string reports a fetch failure, and TakeTile then records the tile as failed.
    m_pFetcher = std::make_unique<CMapTileFetcher>(
        source.hosts, source.http, source.nLanguage, source.nServer,
        [this](const CTileIndex& tile, std::optional<std::string> bytes) {
            // On a fetcher's thread, never after Stop: the UI thread takes the tile.
            CallAfter([this, tile, bytes = std::move(bytes)] { TakeTile(tile, bytes); });
        });
    Bind(wxEVT_PAINT, &CMapCanvas::OnPaint, this);
    Bind(wxEVT_SIZE, &CMapCanvas::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &CMapCanvas::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CMapCanvas::OnLeftUp, this);
    Bind(wxEVT_LEFT_DCLICK, &CMapCanvas::OnDoubleClick, this);
    Bind(wxEVT_MOTION, &CMapCanvas::OnMotion, this);
    Bind(wxEVT_MOUSEWHEEL, &CMapCanvas::OnWheel, this);
    Bind(wxEVT_KEY_DOWN, &CMapCanvas::OnKeyDown, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CMapCanvas::OnCaptureLost, this);
}

// The fetcher's callback captures this, so fetching stops before the members are destroyed.
CMapCanvas::~CMapCanvas() {
    StopFetching();
}

void CMapCanvas::StopFetching() {
    m_pFetcher->Stop();
}

// Leaves m_pShape alone. OnPaint draws the shape only while the new area still equals the shape's
// box.
void CMapCanvas::SetArea(const std::optional<CGeoRect>& area) {
    m_area = area;
    Changed();
}

// When an outline is refused it stays as it is, so Backspace can edit it.
bool CMapCanvas::CloseOutline() {
    if (m_outline.size() < 3) {
        m_strRefusal = L"A polygon needs at least 3 corners";
        Changed();
        return false;
    }
    CGeoRing ring;
    for (const CGeoPoint& corner : m_outline) {
        ring.push_back({corner.dLon, corner.dLat});
    }
    if (CrossesItself(ring)) {
        m_strRefusal = L"The outline crosses itself: move its last corners (Backspace)";
        Changed();
        return false;
    }
    // The area becomes a single polygon with one outer ring. m_area is set to its box, so OnPaint
    // draws the shape instead of a rectangle.
    auto pShape = std::make_shared<CAreaShape>();
    pShape->polygons.push_back({{std::move(ring)}});
    m_area = pShape->Box();
    m_pShape = std::move(pShape);
    m_outline.clear();
    m_strRefusal.clear();
    Changed();
    return true;
}

void CMapCanvas::AddCorner(const CGeoPoint& corner) {
    m_outline.push_back(corner);
    m_strRefusal.clear();
    Changed();
}

// Backspace with no corners does nothing to the outline, but it still clears the refusal and
// notifies the owner.
void CMapCanvas::RemoveLastCorner() {
    if (!m_outline.empty()) {
        m_outline.pop_back();
    }
    m_strRefusal.clear();
    Changed();
}

void CMapCanvas::Start() {
    m_bStarted = true;
    FetchVisible();
}

void CMapCanvas::FetchVisible() {
    RequestVisibleTiles();
    Changed();
}

void CMapCanvas::Changed() {
    // Passing false skips erasing the background, because OnPaint paints every pixel.
    Refresh(false);
    if (m_changed) {
        m_changed();
    }
}

void CMapCanvas::OnSize(wxSizeEvent& event) {
    const wxSize size = GetClientSize();
    m_view.SetSize(size.x, size.y);
    FetchVisible();
    // Lets wxWidgets' own size handling run as well.
    event.Skip();
}

// Tiles in view are asked for from the centre outwards; a tile the save folder holds is drawn
// from there at once.
void CMapCanvas::RequestVisibleTiles() {
    if (!m_bStarted) {
        return;
    }
    // Pruning comes first, so a failed tile that left the view and came back is asked for again.
    DropTilesOutOfView();
    const CTileSpan span = m_view.VisibleTiles();
    std::vector<CTileIndex> wanted;
    for (int64_t y = span.nMinY; y <= span.nMaxY; ++y) {
        for (int64_t x = span.nMinX; x <= span.nMaxX; ++x) {
            const CTileIndex tile{static_cast<int32_t>(x), static_cast<int32_t>(y), m_view.Level()};
            // Because of short-circuiting, the disk is read only for tiles that are neither cached
            // nor failed. LoadSavedTile caches the tile when the read succeeds.
            if (!m_tiles.contains(tile) && !m_failed.contains(tile) && !LoadSavedTile(tile)) {
                wanted.push_back(tile);
            }
        }
    }
    const CScreenPoint centre{m_view.Width() / 2.0, m_view.Height() / 2.0};
    // Distance from the centre of a tile to the centre of the view. The tile under the middle of
    // the window sorts first.
    auto distance = [&](const CTileIndex& t) {
        const CScreenPoint o = m_view.TileOrigin(t.m_nX, t.m_nY);
        return std::hypot(o.dX + kMapTileSize / 2.0 - centre.dX,
                          o.dY + kMapTileSize / 2.0 - centre.dY);
    };
    std::sort(wanted.begin(), wanted.end(),
              [&](const CTileIndex& a, const CTileIndex& b) { return distance(a) < distance(b); });
    m_pFetcher->Want(wanted);
}

bool CMapCanvas::LoadSavedTile(const CTileIndex& tile) {
    if (m_source.saveFolder.empty()) {
        return false;
    }
    // With an empty save folder no file is read, and every tile goes to the fetcher.
    std::ifstream file(TileFile(m_source.saveFolder, tile), std::ios::binary);
    if (!file) {
        return false;
    }
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::optional<wxBitmap> bitmap = Decode(bytes);
    if (!bitmap) {
        return false;  // a file that is no image: the server may have a good one
    }
    m_tiles[tile] = *bitmap;
    return true;
}

void CMapCanvas::TakeTile(const CTileIndex& tile, const std::optional<std::string>& bytes) {
    // A failed fetch (nullopt) and bytes that do not decode both end up in m_failed.
    std::optional<wxBitmap> bitmap = bytes ? Decode(*bytes) : std::nullopt;
    if (bitmap) {
        m_tiles[tile] = *bitmap;
    } else {
        m_failed.insert(tile);
    }
    // Tiles from another level are still cached but trigger no repaint. TakeTile does not call
    // Changed, so the owner's callback is not run for a tile.
    if (tile.m_nLevel == m_view.Level()) {
        Refresh(false);
    }
}

std::optional<wxBitmap> CMapCanvas::Decode(const std::string& bytes) const {
    wxLogNull quiet;  // a broken image is an empty cell, not a message box
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage image;
    // Empty bytes are refused before any loading is attempted.
    if (bytes.empty() || !image.LoadFile(stream, wxBITMAP_TYPE_ANY) || !image.IsOk()) {
        return std::nullopt;
    }
    // Every bitmap is kMapTileSize square, so DrawTiles can place it on the tile grid as it is.
    if (image.GetWidth() != kMapTileSize || image.GetHeight() != kMapTileSize) {
        image.Rescale(kMapTileSize, kMapTileSize);
    }
    return wxBitmap(image);
}

// A failed tile is asked for again once it has left the view and comes back; memory holds the
// tiles in view and a few more.
void CMapCanvas::DropTilesOutOfView() {
    const CTileSpan span = m_view.VisibleTiles();
    auto inView = [&](const CTileIndex& t) {
        return t.m_nLevel == m_view.Level() && t.m_nX >= span.nMinX && t.m_nX <= span.nMaxX &&
               t.m_nY >= span.nMinY && t.m_nY <= span.nMaxY;
    };
    // Failed tiles out of view are always forgotten.
    std::erase_if(m_failed, [&](const CTileIndex& t) { return !inView(t); });
    // Cached tiles are pruned only once the cache passes kCacheLimit, and then every tile out of
    // view goes at once, other levels included. With 300 cached tiles and 40 in view, 260 are
    // dropped.
    if (m_tiles.size() > kCacheLimit) {
        std::erase_if(m_tiles, [&](const auto& entry) { return !inView(entry.first); });
    }
}

void CMapCanvas::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(kBackground));
    // Layers are drawn bottom to top: background, tiles, runs as dashed blue boxes, the area, and
    // then the open outline on top.
    dc.Clear();
    DrawTiles(dc);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(kRunLine, 2, wxPENSTYLE_SHORT_DASH));
    for (const CViewerRun& run : m_runs) {
        DrawRect(dc, run);
    }
    if (m_area) {
        dc.SetPen(wxPen(kAreaLine, 2));
        // The shape is drawn only while the area is still its box. Once a rectangle has been drawn
        // over it, or the area has been set, the plain box is drawn.
        if (m_pShape && m_pShape->Box() == *m_area) {
            DrawShape(dc);
        } else {
            DrawRect(dc, *m_area);
        }
    }
    DrawOutline(dc);
}

wxPoint CMapCanvas::ScreenOf(const CGeoPoint& g) const {
    const CScreenPoint p = m_view.GeoToScreen(g);
    return wxPoint(static_cast<int>(std::lround(p.dX)), static_cast<int>(std::lround(p.dY)));
}

// The open outline, its corners marked, with the edge that closing it would add dashed.
void CMapCanvas::DrawOutline(wxDC& dc) const {
    // Each corner gets a filled square of side 2·kCornerMark+1 centred on it. One corner shows
    // only its mark; two or more also get the polyline and the dashed closing edge.
    if (m_outline.empty()) {
        return;
    }
    std::vector<wxPoint> points;
    for (const CGeoPoint& corner : m_outline) {
        points.push_back(ScreenOf(corner));
    }
    dc.SetPen(wxPen(kAreaLine, 2));
    dc.SetBrush(wxBrush(kAreaLine));
    for (const wxPoint& p : points) {
        dc.DrawRectangle(p - wxPoint(kCornerMark, kCornerMark),
                         wxSize(2 * kCornerMark + 1, 2 * kCornerMark + 1));
    }
    if (points.size() > 1) {
        dc.DrawLines(static_cast<int>(points.size()), points.data());
        dc.SetPen(wxPen(kAreaLine, 1, wxPENSTYLE_SHORT_DASH));
        dc.DrawLine(points.back(), points.front());
    }
}

void CMapCanvas::DrawShape(wxDC& dc) const {
    for (const CGeoPolygon& polygon : m_pShape->polygons) {
        for (const CGeoRing& ring : polygon.rings) {
            std::vector<wxPoint> points;
            for (const CLonLat& corner : ring) {
                // DrawPolygon closes the ring itself, and the transparent brush set by OnPaint
                // leaves the inside unfilled.
                const CScreenPoint p = m_view.GeoToScreen({corner.dLat, corner.dLon});
                points.emplace_back(static_cast<int>(std::lround(p.dX)),
                                    static_cast<int>(std::lround(p.dY)));
            }
            dc.DrawPolygon(static_cast<int>(points.size()), points.data());
        }
    }
}

void CMapCanvas::DrawTiles(wxDC& dc) const {
    const CTileSpan span = m_view.VisibleTiles();
    dc.SetPen(wxPen(kGridLine));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    for (int64_t y = span.nMinY; y <= span.nMaxY; ++y) {
        for (int64_t x = span.nMinX; x <= span.nMaxX; ++x) {
            const CScreenPoint o = m_view.TileOrigin(x, y);
            const wxPoint at(static_cast<int>(std::lround(o.dX)),
                             static_cast<int>(std::lround(o.dY)));
            const auto found = m_tiles.find(
                CTileIndex{static_cast<int32_t>(x), static_cast<int32_t>(y), m_view.Level()});
            if (found != m_tiles.end()) {
                dc.DrawBitmap(found->second, at);
            } else {
                // A tile that is not cached shows as an empty cell outlined in the grid colour.
                dc.DrawRectangle(at, wxSize(kMapTileSize, kMapTileSize));
            }
        }
    }
}

void CMapCanvas::DrawRect(wxDC& dc, const CGeoRect& area) const {
    // Uses the north-west and south-east corners; RectOf orders them itself.
    dc.DrawRectangle(RectOf(m_view.GeoToScreen({area.dNorth, area.dWest}),
                            m_view.GeoToScreen({area.dSouth, area.dEast})));
}

void CMapCanvas::OnLeftDown(wxMouseEvent& event) {
    // Takes focus so that arrows, + and - and Backspace reach the canvas.
    SetFocus();
    m_lastPos = event.GetPosition();
    m_bMoved = false;
    // A drawing drag throws away any polygon being clicked and starts a zero-sized box at the
    // press, keeping the previous area in case the drag is refused.
    if (event.ShiftDown() || m_bDrawMode) {
        m_drag = EDrag::Draw;
        m_outline.clear();
        m_strRefusal.clear();
        m_pressPos = m_lastPos;
        m_areaBeforeDraw = m_area;
        m_dragStart = m_view.ScreenToGeo(
            {static_cast<double>(m_lastPos.x), static_cast<double>(m_lastPos.y)});
        m_area = AreaFromCorners(m_dragStart, m_dragStart);
    } else {
        m_drag = EDrag::Pan;
        m_pressPos = m_lastPos;
        // The geographic point under the press becomes the polygon corner if the press turns out
        // to be a click.
        m_pressGeo = m_view.ScreenToGeo(
            {static_cast<double>(m_lastPos.x), static_cast<double>(m_lastPos.y)});
    }
    // Capturing the mouse keeps motion and release coming even when the pointer leaves the canvas.
    if (!HasCapture()) {
        CaptureMouse();
    }
    Changed();
}

void CMapCanvas::OnMotion(wxMouseEvent& event) {
    const wxPoint pos = event.GetPosition();
    const CGeoPoint geo =
        m_view.ScreenToGeo({static_cast<double>(pos.x), static_cast<double>(pos.y)});
    m_pointer = geo;
    if (m_drag == EDrag::Draw) {
        m_area = AreaFromCorners(m_dragStart, geo);
    } else if (m_drag == EDrag::Pan) {
        // Once the pointer has gone more than kClickSlop pixels from the press on either axis, the
        // press counts as a pan for good, even if the pointer comes back.
        m_bMoved = m_bMoved || std::abs(pos.x - m_pressPos.x) > kClickSlop ||
                   std::abs(pos.y - m_pressPos.y) > kClickSlop;
        m_view.Pan(pos.x - m_lastPos.x, pos.y - m_lastPos.y);
        // RequestVisibleTiles is called here directly, since Changed below repaints anyway.
        RequestVisibleTiles();
    }
    m_lastPos = pos;
    Changed();
}

// A click's corner is where the button went down, before any jitter panned the map.
void CMapCanvas::OnLeftUp(wxMouseEvent& event) {
    // The mode is read before OnMotion applies the final position and EndDrag resets it to None.
    const bool bPanning = m_drag == EDrag::Pan;
    const bool bDrawing = m_drag == EDrag::Draw;
    OnMotion(event);
    EndDrag();
    if (bPanning && !m_bMoved) {
        AddCorner(m_pressGeo);
    } else if (bDrawing) {
        EndDraw(event.GetPosition());
    }
}

// A click, or a drag along one edge only, would make an area without width or height: a run
// of it fetches the few tiles under a point or a line, which nobody draws a box for. The area
// before the drag stays, and the status line says why.
void CMapCanvas::EndDraw(const wxPoint& releasedAt) {
    // Both axes must move more than kClickSlop. A press at (100,100) released at (150,102) has
    // moved only 2 pixels vertically, so the earlier area comes back.
    if (std::abs(releasedAt.x - m_pressPos.x) > kClickSlop &&
        std::abs(releasedAt.y - m_pressPos.y) > kClickSlop) {
        return;
    }
    m_area = m_areaBeforeDraw;
    m_strRefusal = m_area ? L"An area needs a width and a height: drag from one corner to the "
                            L"opposite one (the area before is kept)"
                          : L"An area needs a width and a height: drag from one corner to the "
                            L"opposite one";
    Changed();
}

// The first click of the pair has added the corner already.
void CMapCanvas::OnDoubleClick(wxMouseEvent&) {
    // With m_drag set to None, the release that follows the double click neither pans nor adds a
    // corner. An outline of fewer than three corners is refused with a message.
    EndDrag();
    if (!m_outline.empty()) {
        CloseOutline();
    }
}

// The capture is already gone, so ReleaseMouse is not called. A draw ends at the last known
// position, and a pan simply stops without adding a corner.
void CMapCanvas::OnCaptureLost(wxMouseCaptureLostEvent&) {
    const bool bDrawing = m_drag == EDrag::Draw;
    m_drag = EDrag::None;
    if (bDrawing) {
        EndDraw(m_lastPos);
    }
}

void CMapCanvas::EndDrag() {
    m_drag = EDrag::None;
    if (HasCapture()) {
        ReleaseMouse();
    }
}

void CMapCanvas::OnWheel(wxMouseEvent& event) {
    // Each wheel event is one level, whatever its size, zoomed about the pointer. Tiles are
    // fetched again only when ZoomAbout reports a change.
    const int nSteps = event.GetWheelRotation() > 0 ? 1 : -1;
    const wxPoint pos = event.GetPosition();
    if (m_view.ZoomAbout({static_cast<double>(pos.x), static_cast<double>(pos.y)}, nSteps)) {
        FetchVisible();
    }
}

void CMapCanvas::OnKeyDown(wxKeyEvent& event) {
    const CScreenPoint centre{m_view.Width() / 2.0, m_view.Height() / 2.0};
    switch (event.GetKeyCode()) {
        // Backspace returns early because RemoveLastCorner already repaints and notifies.
        case WXK_BACK:
            RemoveLastCorner();
            return;
        case WXK_LEFT:
            // The arrows move the view. Left pans the map the way a drag 64 pixels to the right
            // would, bringing the west into view.
            m_view.Pan(kArrowStep, 0);
            break;
        case WXK_RIGHT:
            m_view.Pan(-kArrowStep, 0);
            break;
        case WXK_UP:
            m_view.Pan(0, kArrowStep);
            break;
        case WXK_DOWN:
            m_view.Pan(0, -kArrowStep);
            break;
        case '+':
        // '=' shares its key with '+', so the unshifted key also zooms in.
        case '=':
        case WXK_ADD:
        case WXK_NUMPAD_ADD:
            m_view.ZoomAbout(centre, 1);
            break;
        case '-':
        case WXK_SUBTRACT:
        case WXK_NUMPAD_SUBTRACT:
            m_view.ZoomAbout(centre, -1);
            break;
        default:
            // Other keys are passed on to the parent's handlers.
            event.Skip();
            return;
    }
    FetchVisible();
}
