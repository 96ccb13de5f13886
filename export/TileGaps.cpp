/*
 * CTileRectMerger folds an ordered stream of tiles into rectangles. Add grows runs of consecutive
 * rows in the current column. When the column changes, CloseColumn joins each run to an open
 * rectangle with the same rows that ends in the column before, and emits the open rectangles that
 * match no run. A change of level, or a jump of more than one column, emits every open rectangle.
 * CTileGapsFile gives the merger a callback that writes each rectangle as a GeoJSON feature, and
 * Close flushes the merger before ending the collection.
 */
#include "export/TileGaps.h"

#include <string>

#include "engine/geometry/TileNumbering.h"
#include "export/TileBounds.h"
#include "platform/Utf8.h"

void CTileRectMerger::Add(const CTileIndex& tile) {
    if (m_bAny && (tile.m_nLevel != m_nLevel || tile.m_nX != m_nColumn)) {
        CloseColumn();
        // Nothing can continue into a column that is not the next one, so every open rectangle is
        // emitted.
        if (tile.m_nLevel != m_nLevel || tile.m_nX != m_nColumn + 1) {
            for (const CTileRect& rect : m_open) {
                m_emit(rect);
            }
            m_open.clear();
        }
    }
    m_bAny = true;
    m_nLevel = tile.m_nLevel;
    m_nColumn = tile.m_nX;
    // Rows are expected to ascend within a column. Rows 3, 4, 5 and then 7 in column 2 give the
    // runs 3..5 and 7..7.
    if (!m_column.empty() && m_column.back().nMaxY + 1 == tile.m_nY) {
        m_column.back().nMaxY = tile.m_nY;
    } else {
        m_column.push_back({tile.m_nLevel, tile.m_nX, tile.m_nY, tile.m_nX, tile.m_nY});
    }
}

// The column's runs continue the open rectangles of the same rows; the others close.
void CTileRectMerger::CloseColumn() {
    std::vector<CTileRect> open;
    size_t i = 0;
    // Both lists are sorted by first row and walked together. Open rectangles that start above the
    // run can no longer continue and are emitted.
    for (CTileRect run : m_column) {
        while (i < m_open.size() && m_open[i].nMinY < run.nMinY) {
            m_emit(m_open[i++]);
        }
        // Open x 2..4 with rows 3..5 and a run in column 5 with rows 3..5 become one rectangle, x
        // 2..5.
        if (i < m_open.size() && m_open[i].nMinY == run.nMinY && m_open[i].nMaxY == run.nMaxY &&
            m_open[i].nMaxX + 1 == run.nMinX) {
            run.nMinX = m_open[i++].nMinX;
        }
        open.push_back(run);
    }
    // Open rectangles below the last run are emitted as well.
    for (; i < m_open.size(); ++i) {
        m_emit(m_open[i]);
    }
    m_open = std::move(open);
    m_column.clear();
}

void CTileRectMerger::Finish() {
    if (!m_bAny) {
        return;
    }
    CloseColumn();
    for (const CTileRect& rect : m_open) {
        m_emit(rect);
    }
    m_open.clear();
    // Clearing the state lets the merger take a new stream.
    m_bAny = false;
}

CTileGapsFile::~CTileGapsFile() {
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
    }
}

CStatus CTileGapsFile::Open(const std::filesystem::path& path) {
    m_path = path;
    m_pFile = std::fopen(path.c_str(), "wb");
    if (m_pFile == nullptr) {
        return CStatus::Failure("Cannot write " + Utf8OfPath(path));
    }
    // Features follow, separated by commas according to m_bFirst. Close writes the end of the
    // array.
    std::fputs("{\"type\":\"FeatureCollection\",\"features\":[", m_pFile);
    return COk{};
}

void CTileGapsFile::Write(const CTileRect& rect) {
    if (m_pFile == nullptr) {
        return;
    }
    const int32_t nZoom = ZoomOfLevel(rect.nLevel);
    const CGeoRect b = TileRangeBounds(rect.nMinX, rect.nMinY, rect.nMaxX, rect.nMaxY, nZoom);
    const std::string w = DegreesText(b.dWest);
    const std::string e = DegreesText(b.dEast);
    const std::string n = DegreesText(b.dNorth);
    const std::string s = DegreesText(b.dSouth);
    // Computed in 64 bits so the product cannot overflow. x 2..5 by y 3..5 gives 4 × 3 = 12 tiles.
    const int64_t nTiles =
        (int64_t{rect.nMaxX} - rect.nMinX + 1) * (int64_t{rect.nMaxY} - rect.nMinY + 1);
    // GeoJSON puts longitude first. The ring runs NW, NE, SE, SW and closes back at NW.
    const std::string feature =
        std::string(m_bFirst ? "\n" : ",\n") +
        "{\"type\":\"Feature\",\"properties\":{\"level\":" + std::to_string(rect.nLevel) +
        ",\"zoom\":" + std::to_string(nZoom) + ",\"x\":[" + std::to_string(rect.nMinX) + "," +
        std::to_string(rect.nMaxX) + "],\"y\":[" + std::to_string(rect.nMinY) + "," +
        std::to_string(rect.nMaxY) + "],\"tiles\":" + std::to_string(nTiles) +
        "},\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[" + w + "," + n + "],[" + e + "," +
        n + "],[" + e + "," + s + "],[" + w + "," + s + "],[" + w + "," + n + "]]]}}";
    std::fputs(feature.c_str(), m_pFile);
    m_bFirst = false;
}

CStatus CTileGapsFile::Close() {
    m_merger.Finish();
    if (m_pFile == nullptr) {
        return COk{};
    }
    std::fputs("\n]}\n", m_pFile);
    // The error flag is read before fclose, because the stream cannot be queried after closing. A
    // failed fclose, which flushes the buffer, also counts as an incomplete write.
    const bool bWritten = std::ferror(m_pFile) == 0;
    const bool bClosed = std::fclose(m_pFile) == 0;
    m_pFile = nullptr;
    if (!bWritten || !bClosed) {
        return CStatus::Failure("Cannot write " + Utf8OfPath(m_path) + " whole");
    }
    return COk{};
}
