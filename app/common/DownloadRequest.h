// What one download fetches and where: the one value the settings file loads into, the command
// line fills, the window's fields show, the check accepts and the mission is made from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "engine/area/AreaShape.h"
#include "engine/geometry/GeoRect.h"
#include "engine/geometry/TileGeometry.h"

// Downloads at once: a request asks for any number and gets the nearest of these bounds.
constexpr uint32_t kMinWorkers = 4;
constexpr uint32_t kMaxWorkers = 16;
constexpr uint32_t kDefaultWorkers = 16;  // what a request that names none asks for
// Connections to one tile host at once: 0 leaves it to the protocol (one per worker over
// HTTP/1.1, one over HTTP/2); more than this are clamped.
constexpr uint32_t kMaxConnections = kMaxWorkers;

constexpr int64_t kSecondsPerDay = 86400;

// The initial values are what a missing settings file gives. Indexes are the window's list
// selections, -1 (NO_SELECTION) for none. Nothing here is checked: CheckDownloadRequest is.
// An area's tiles per level, as counted for one shape over one level range.
struct CAreaLevelCount {
    const CAreaShape* pShape = nullptr;  // the shape counted, told apart by its address
    std::map<int32_t, int64_t> levels;   // every level of the range, even one without tiles
};

struct CDownloadRequest {
    CGeoRect m_area;           // degrees; north-west and south-east corners
    int32_t m_nMinLevel = -2;  // the finest level, carried by the north-west corner
    int32_t m_nMaxLevel = 17;  // the coarsest, carried by the south-east corner
    int32_t m_nServer = 0;
    int32_t m_nLanguage = 0;
    std::filesystem::path m_saveFolder;    // UTF-8 bytes, as the kernel takes them
    uint32_t m_nTaskNo = kDefaultWorkers;  // as given: the check clamps it
    bool m_bSkipSaved = false;             // leave tiles whose file exists
    // An area of any shape instead of the corners; empty for none. Its lines become a corridor
    // of m_dBufferMeters on each side.
    std::filesystem::path m_areaFile;
    double m_dBufferMeters = 0.0;
    // The file's shape, read by the check unless the window read it already; the check puts the
    // shape's box into m_area.
    std::shared_ptr<const CAreaShape> m_pAreaShape;
    // The check's count of the area's tiles per level, so that the plan and a dry run do not
    // count a large area again; used only while the shape and the levels are those counted.
    std::shared_ptr<const struct CAreaLevelCount> m_pAreaCount;
    // Saved tiles at least this old are asked for again "only if changed"; -1: no refresh.
    int64_t m_nRefreshAgeSeconds = -1;
    uint32_t m_nConnections = 0;  // per tile host; as given: the check clamps it

    // The area's tiles per level when m_pAreaCount holds them for this shape and these levels;
    // null otherwise.
    const std::map<int32_t, int64_t>* CountedAreaLevels() const;

    CCoord TopLeft() const { return CCoord(m_area.dNorth, m_area.dWest, m_nMinLevel); }
    CCoord BottomRight() const { return CCoord(m_area.dSouth, m_area.dEast, m_nMaxLevel); }

    // The save folder as the window and the engine's wide interfaces hold it.
    std::wstring WideSaveFolder() const;
    void SetWideSaveFolder(const std::wstring& strFolder);

    friend bool operator==(const CDownloadRequest&, const CDownloadRequest&) = default;
};
