// Tiles (the missing ones of a check) outlined as few rectangles per level, written as GeoJSON
// polygons: runs of rows in a column, joined with the same runs of the next columns. The tiles
// come in the run's order (levels ascending, then columns, then rows); only the rectangles of
// the last column are held, so memory does not grow with the tiles.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "engine/geometry/TileGeometry.h"
#include "platform/Result.h"

// Columns nMinX..nMaxX and rows nMinY..nMaxY of one level, inclusive.
struct CTileRect {
    int32_t nLevel = 0;
    int32_t nMinX = 0;
    int32_t nMinY = 0;
    int32_t nMaxX = 0;
    int32_t nMaxY = 0;

    friend bool operator==(const CTileRect&, const CTileRect&) = default;
};

class CTileRectMerger {
public:
    explicit CTileRectMerger(std::function<void(const CTileRect&)> emit)
        : m_emit(std::move(emit)) {}

    // The next tile, after the ones before it in the run's order.
    void Add(const CTileIndex& tile);
    // Gives the rectangles still open.
    void Finish();

private:
    void CloseColumn();

    std::function<void(const CTileRect&)> m_emit;
    bool m_bAny = false;
    int32_t m_nLevel = 0;
    int32_t m_nColumn = 0;
    std::vector<CTileRect> m_column;  // the runs of rows of the column being read
    std::vector<CTileRect> m_open;    // rectangles reaching the column before, by rows
};

// The GeoJSON file of the rectangles: a FeatureCollection of polygons with their level, zoom,
// columns, rows and tile count. Written as the tiles come; Close makes it whole.
class CTileGapsFile {
public:
    CTileGapsFile() : m_merger([this](const CTileRect& rect) { Write(rect); }) {}
    ~CTileGapsFile();
    CTileGapsFile(const CTileGapsFile&) = delete;
    CTileGapsFile& operator=(const CTileGapsFile&) = delete;

    CStatus Open(const std::filesystem::path& path);
    void Add(const CTileIndex& tile) { m_merger.Add(tile); }
    // Fails naming the file when it could not be written whole.
    CStatus Close();

private:
    void Write(const CTileRect& rect);

    std::filesystem::path m_path;
    std::FILE* m_pFile = nullptr;
    CTileRectMerger m_merger;
    bool m_bFirst = true;
};
