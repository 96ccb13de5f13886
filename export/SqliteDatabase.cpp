#include "export/SqliteDatabase.h"

#include <sqlite3.h>

CSqliteDatabase::~CSqliteDatabase() {
    Close();
}

bool CSqliteDatabase::Open(const std::string& path) {
    Close();
    const int result =
        sqlite3_open_v2(path.c_str(), &m_pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result != SQLITE_OK) {
        SetError(m_pDb ? sqlite3_errmsg(m_pDb) : sqlite3_errstr(result));
        sqlite3_close(m_pDb);
        m_pDb = nullptr;
        return false;
    }
    return true;
}

bool CSqliteDatabase::Close() {
    if (!m_pDb) {
        return true;
    }
    const int result = sqlite3_close(m_pDb);
    if (result != SQLITE_OK) {
        SetError(sqlite3_errmsg(m_pDb));
        sqlite3_close_v2(m_pDb);
    }
    m_pDb = nullptr;
    return result == SQLITE_OK;
}

bool CSqliteDatabase::Execute(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(m_pDb, sql, nullptr, nullptr, &message) == SQLITE_OK) {
        return true;
    }
    SetError(message ? message : sqlite3_errmsg(m_pDb));
    sqlite3_free(message);
    return false;
}

void CSqliteDatabase::SetError(const std::string& what) {
    m_strError = what;
}

CSqliteStatement::CSqliteStatement(CSqliteDatabase& db, const char* sql) : m_db(db) {
    if (sqlite3_prepare_v2(db.Handle(), sql, -1, &m_pStatement, nullptr) != SQLITE_OK) {
        db.SetError(sqlite3_errmsg(db.Handle()));
        sqlite3_finalize(m_pStatement);
        m_pStatement = nullptr;
    }
}

CSqliteStatement::~CSqliteStatement() {
    sqlite3_finalize(m_pStatement);
}

bool CSqliteStatement::Check(int nResult) {
    if (nResult == SQLITE_OK || nResult == SQLITE_DONE) {
        return true;
    }
    m_db.SetError(sqlite3_errmsg(m_db.Handle()));
    return false;
}

bool CSqliteStatement::BindInt(int nIndex, int64_t nValue) {
    return Check(sqlite3_bind_int64(m_pStatement, nIndex, nValue));
}

bool CSqliteStatement::BindText(int nIndex, std::string_view text) {
    return Check(sqlite3_bind_text64(m_pStatement, nIndex, text.data(), text.size(),
                                     SQLITE_TRANSIENT, SQLITE_UTF8));
}

bool CSqliteStatement::BindBlob(int nIndex, std::string_view bytes) {
    // A blob of no bytes must still be a blob, not NULL: give the library a valid pointer.
    static const char kNothing = 0;
    return Check(sqlite3_bind_blob64(m_pStatement, nIndex, bytes.empty() ? &kNothing : bytes.data(),
                                     bytes.size(), SQLITE_TRANSIENT));
}

bool CSqliteStatement::Run() {
    const int result = sqlite3_step(m_pStatement);
    const bool bDone = Check(result == SQLITE_ROW ? SQLITE_MISUSE : result);
    sqlite3_reset(m_pStatement);
    sqlite3_clear_bindings(m_pStatement);
    return bDone;
}

int64_t SingleInteger(sqlite3* pDb, const char* sql) {
    sqlite3_stmt* pStatement = nullptr;
    int64_t nValue = -1;
    if (sqlite3_prepare_v2(pDb, sql, -1, &pStatement, nullptr) == SQLITE_OK &&
        sqlite3_step(pStatement) == SQLITE_ROW) {
        nValue = sqlite3_column_int64(pStatement, 0);
    }
    sqlite3_finalize(pStatement);
    return nValue;
}
