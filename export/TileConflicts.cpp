/*
 * Settles tiles a pack finds already present. ShouldReplace reads the stored bytes, ignores
 * identical ones, counts a conflict otherwise and lets a strictly newer time win. TimeOf gives a
 * tile's noted time when times are tracked, else the file's time. NoteTime stores times through
 * the one INSERT OR REPLACE statement prepared by the constructor.
 */
#include "export/TileConflicts.h"

#include <sys/stat.h>

int64_t FileTimeNs(const std::filesystem::path& path) {
    struct stat info {};
    // When stat fails the time is 0, so that file's tiles lose every conflict with a newer source.
    if (::stat(path.c_str(), &info) != 0) {
        return 0;
    }
    return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

CTileConflicts::CTileConflicts(CSqliteDatabase& db, int64_t nFileTimeNs, bool bTrackTimes)
    : m_db(db), m_nFileTimeNs(nFileTimeNs), m_bTrackTimes(bTrackTimes) {
    if (!m_bTrackTimes) {
        return;
    }
    // The table lives in the connection's temp schema. Its primary key lets INSERT OR REPLACE keep
    // one time per tile, the last one noted.
    m_ready = m_db.Execute(
        "CREATE TEMP TABLE pack_times (zoom_level INTEGER, tile_column INTEGER,"
        " tile_row INTEGER, time_ns INTEGER, PRIMARY KEY (zoom_level, tile_column, tile_row))");
    if (m_ready) {
        m_pNote = std::make_unique<CSqliteStatement>(
            m_db, "INSERT OR REPLACE INTO temp.pack_times VALUES (?, ?, ?, ?)");
        // A failed prepare becomes the Ready failure.
        m_ready = m_pNote->Prepared();
    }
}

// A query that fails reads as the tile's being absent: the old bytes stay.
bool CTileConflicts::ShouldReplace(int64_t nZoom, int64_t nColumn, int64_t nRow,
                                   const std::string& bytes, int64_t nTimeNs) {
    CSqliteStatement query(m_db,
                           "SELECT tile_data FROM tiles WHERE zoom_level = ? AND tile_column = ? "
                           "AND tile_row = ?");
    // A failed bind becomes false, the same as finding no row.
    const CResult<bool> row = query.Query(nZoom, nColumn, nRow) ? query.Step() : false;
    if (!row || !*row || query.ColumnBlob(0) == bytes) {
        return false;
    }
    ++m_nConflicts;
    // Equal times keep the old bytes.
    return nTimeNs > TimeOf(nZoom, nColumn, nRow);
}

int64_t CTileConflicts::TimeOf(int64_t nZoom, int64_t nColumn, int64_t nRow) {
    if (!m_bTrackTimes) {
        return m_nFileTimeNs;
    }
    CSqliteStatement query(m_db,
                           "SELECT time_ns FROM temp.pack_times WHERE zoom_level = ? AND "
                           "tile_column = ? AND tile_row = ?");
    const CResult<bool> row = query.Query(nZoom, nColumn, nRow) ? query.Step() : false;
    // A tile with no noted time was in the file before the pack, so it takes the file's time.
    return row && *row ? query.ColumnInt(0) : m_nFileTimeNs;
}

CStatus CTileConflicts::NoteTime(int64_t nZoom, int64_t nColumn, int64_t nRow, int64_t nTimeNs) {
    if (!m_bTrackTimes) {
        return COk{};
    }
    return m_pNote->Run(nZoom, nColumn, nRow, nTimeNs);
}
