#include "export/TileConflicts.h"

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// One row of one query, the statement finalized on every path.
class CQuery {
public:
    CQuery(sqlite3* pDb, const char* sql) {
        sqlite3_prepare_v2(pDb, sql, -1, &m_pStatement, nullptr);
    }
    ~CQuery() { sqlite3_finalize(m_pStatement); }
    CQuery(const CQuery&) = delete;
    CQuery& operator=(const CQuery&) = delete;

    bool Key(int64_t nZoom, int64_t nColumn, int64_t nRow) {
        return m_pStatement != nullptr && sqlite3_bind_int64(m_pStatement, 1, nZoom) == SQLITE_OK &&
               sqlite3_bind_int64(m_pStatement, 2, nColumn) == SQLITE_OK &&
               sqlite3_bind_int64(m_pStatement, 3, nRow) == SQLITE_OK;
    }
    bool Row() { return sqlite3_step(m_pStatement) == SQLITE_ROW; }
    sqlite3_stmt* Statement() const { return m_pStatement; }

private:
    sqlite3_stmt* m_pStatement = nullptr;
};

}  // namespace

int64_t FileTimeNs(const std::string& nativePath) {
    struct stat info {};
    if (::stat(nativePath.c_str(), &info) != 0) {
        return 0;
    }
    return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

CTileConflicts::CTileConflicts(CSqliteDatabase& db, int64_t nFileTimeNs, bool bTrackTimes)
    : m_db(db), m_nFileTimeNs(nFileTimeNs), m_bTrackTimes(bTrackTimes) {
    m_bReady = !m_bTrackTimes ||
               m_db.Execute(
                   "CREATE TEMP TABLE pack_times (zoom_level INTEGER, tile_column INTEGER,"
                   " tile_row INTEGER, time_ns INTEGER,"
                   " PRIMARY KEY (zoom_level, tile_column, tile_row))");
    if (m_bTrackTimes && m_bReady) {
        m_pNote = std::make_unique<CSqliteStatement>(
            m_db, "INSERT OR REPLACE INTO temp.pack_times VALUES (?, ?, ?, ?)");
        m_bReady = m_pNote->IsReady();
    }
}

bool CTileConflicts::ShouldReplace(int64_t nZoom, int64_t nColumn, int64_t nRow,
                                   const std::string& bytes, int64_t nTimeNs) {
    CQuery query(m_db.Handle(),
                 "SELECT tile_data FROM tiles WHERE zoom_level = ? AND tile_column = ? AND "
                 "tile_row = ?");
    if (!query.Key(nZoom, nColumn, nRow) || !query.Row()) {
        return false;
    }
    const auto* pOld = static_cast<const char*>(sqlite3_column_blob(query.Statement(), 0));
    const std::string old(pOld ? pOld : "",
                          static_cast<size_t>(sqlite3_column_bytes(query.Statement(), 0)));
    if (old == bytes) {
        return false;
    }
    ++m_nConflicts;
    return nTimeNs > TimeOf(nZoom, nColumn, nRow);
}

int64_t CTileConflicts::TimeOf(int64_t nZoom, int64_t nColumn, int64_t nRow) {
    if (!m_bTrackTimes) {
        return m_nFileTimeNs;
    }
    CQuery query(m_db.Handle(),
                 "SELECT time_ns FROM temp.pack_times WHERE zoom_level = ? AND tile_column = ? "
                 "AND tile_row = ?");
    if (!query.Key(nZoom, nColumn, nRow) || !query.Row()) {
        return m_nFileTimeNs;
    }
    return sqlite3_column_int64(query.Statement(), 0);
}

bool CTileConflicts::NoteTime(int64_t nZoom, int64_t nColumn, int64_t nRow, int64_t nTimeNs) {
    if (!m_bTrackTimes) {
        return true;
    }
    return m_pNote->BindInt(1, nZoom) && m_pNote->BindInt(2, nColumn) &&
           m_pNote->BindInt(3, nRow) && m_pNote->BindInt(4, nTimeNs) && m_pNote->Run();
}
