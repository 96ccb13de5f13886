/*
 * Tells pack files apart by their first bytes and, for SQLite, by application id or a count of
 * tables; IsSqlitePackOf opens a file read-only only after FileStartOf found the SQLite header.
 */
#include "export/PackFileKind.h"

#include <fstream>

#include "export/SqliteDatabase.h"

EFileStart FileStartOf(const std::filesystem::path& path) {
    std::string start(kSqliteFileHeader.size(), '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    // A short or unreadable file keeps only the bytes read, so it never matches the 16-byte
    // header.
    start.resize(static_cast<size_t>(in.gcount()));
    if (start == kSqliteFileHeader) {
        return EFileStart::Sqlite;
    }
    return start.starts_with(kPmtilesMagic) ? EFileStart::Pmtiles : EFileStart::Other;
}

std::string ApplicationIdPragma(int64_t nApplicationId) {
    return "PRAGMA application_id = " + std::to_string(nApplicationId);
}

bool IsSqlitePackOf(const std::filesystem::path& path, int64_t nApplicationId,
                    const char* szTablesQuery, int64_t nTables) {
    CSqliteDatabase db;
    if (FileStartOf(path) != EFileStart::Sqlite || !db.OpenReadOnly(path)) {
        return false;
    }
    const CResult<int64_t> nId = db.SingleInteger("PRAGMA application_id");
    if (nId && *nId == nApplicationId) {
        return true;
    }
    // Without the id, the count that szTablesQuery returns must equal nTables exactly.
    const CResult<int64_t> nFound = db.SingleInteger(szTablesQuery);
    return nFound && *nFound == nTables;
}
