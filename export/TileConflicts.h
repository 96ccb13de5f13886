// What a pack does when a tile it adds is already in the file: the same bytes change nothing;
// different bytes are a conflict, won by the newer source. The times of the tiles this pack put
// in are kept in a temporary table of the connection (never in the file), and a tile that was in
// the file before counts as old as the file. One object belongs to the pack's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "export/SqliteDatabase.h"

class CTileConflicts {
public:
    // nFileTimeNs: the modification time of an appended file; bTrackTimes: more than one folder
    // goes in, so that tiles of this pack may meet each other.
    CTileConflicts(CSqliteDatabase& db, int64_t nFileTimeNs, bool bTrackTimes);

    // Fails with the library's reason when the times cannot be kept.
    const CStatus& Ready() const { return m_ready; }

    // After an insert found the tile already there: true when the new bytes are to replace the
    // old ones. Counts the conflict when the bytes differ.
    bool ShouldReplace(int64_t nZoom, int64_t nColumn, int64_t nRow, const std::string& bytes,
                       int64_t nTimeNs);

    // Notes the time of the source of a tile this pack wrote.
    CStatus NoteTime(int64_t nZoom, int64_t nColumn, int64_t nRow, int64_t nTimeNs);

    int64_t Count() const { return m_nConflicts; }

private:
    int64_t TimeOf(int64_t nZoom, int64_t nColumn, int64_t nRow);

    CSqliteDatabase& m_db;
    const int64_t m_nFileTimeNs;
    const bool m_bTrackTimes;
    CStatus m_ready = COk{};
    std::unique_ptr<CSqliteStatement> m_pNote;  // with bTrackTimes
    int64_t m_nConflicts = 0;
};

// The modification time of a file in nanoseconds; 0 when it cannot be read.
int64_t FileTimeNs(const std::filesystem::path& path);
