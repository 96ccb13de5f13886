/*
 * Wraps a sqlite3 connection and its prepared statements, turning result codes into CStatus and
 * CResult that carry the connection's error message. CSqliteDatabase owns the handle: opening
 * closes any previous one, and the destructor closes it. A CSqliteStatement prepares its SQL at
 * construction and keeps any preparation failure for Start and Step to report. After each finished
 * run it is reset with its bindings cleared, so it can be bound and run again. It takes its error
 * messages from the database it was made with.
 */
#include "export/SqliteDatabase.h"

#include <sqlite3.h>

CSqliteDatabase::~CSqliteDatabase() {
    Close();
}

CStatus CSqliteDatabase::Open(const std::filesystem::path& path) {
    return OpenWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

CStatus CSqliteDatabase::OpenReadOnly(const std::filesystem::path& path) {
    return OpenWith(path, SQLITE_OPEN_READONLY);
}

CStatus CSqliteDatabase::OpenWith(const std::filesystem::path& path, int nFlags) {
    // Any open connection is closed first, so one object holds at most one handle.
    Close();
    const int result = sqlite3_open_v2(path.c_str(), &m_pDb, nFlags, nullptr);
    if (result != SQLITE_OK) {
        // sqlite3_open_v2 usually gives a handle even on failure; its message is more specific
        // than the code's text, and the handle must still be closed.
        const std::string reason = m_pDb ? sqlite3_errmsg(m_pDb) : sqlite3_errstr(result);
        sqlite3_close(m_pDb);
        m_pDb = nullptr;
        return CStatus::Failure(reason);
    }
    return COk{};
}

CStatus CSqliteDatabase::Close() {
    if (!m_pDb) {
        return COk{};
    }
    // sqlite3_close fails while statements are still unfinalized. sqlite3_close_v2 then lets the
    // library close the handle once they are finalized, and the failure is still reported.
    const int result = sqlite3_close(m_pDb);
    CStatus status = COk{};
    if (result != SQLITE_OK) {
        status = Failure();
        sqlite3_close_v2(m_pDb);
    }
    m_pDb = nullptr;
    return status;
}

CStatus CSqliteDatabase::Execute(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(m_pDb, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) {
        return COk{};
    }
    // The message is allocated by the library and is copied into the status before sqlite3_free.
    const CStatus status = message ? CStatus::Failure(message) : Failure();
    sqlite3_free(message);
    return status;
}

CResult<int64_t> CSqliteDatabase::SingleInteger(const std::string& sql) {
    // The statement lives only within this call, so the value is read before it is finalized. A
    // query that gives no row fails with the SQL in the reason.
    CSqliteStatement query(*this, sql);
    const CResult<bool> row = query.Step();
    if (!row) {
        return CResult<int64_t>::Failure(row.Reason());
    }
    if (!*row) {
        return CResult<int64_t>::Failure("The query gave no row: " + sql);
    }
    return query.ColumnInt(0);
}

int64_t CSqliteDatabase::Changes() const {
    return sqlite3_changes(m_pDb);
}

CStatus CSqliteDatabase::Failure() const {
    return CStatus::Failure(sqlite3_errmsg(m_pDb));
}

CSqliteStatement::CSqliteStatement(CSqliteDatabase& db, const std::string& sql) : m_db(db) {
    // A failed preparation is kept in m_prepared and the statement pointer nulled; Start and Step
    // report the failure later.
    if (sqlite3_prepare_v2(db.m_pDb, sql.c_str(), -1, &m_pStatement, nullptr) != SQLITE_OK) {
        m_prepared = db.Failure();
        sqlite3_finalize(m_pStatement);
        m_pStatement = nullptr;
    }
}

CSqliteStatement::~CSqliteStatement() {
    sqlite3_finalize(m_pStatement);
}

CStatus CSqliteStatement::Check(int nResult) const {
    // SQLITE_OK and SQLITE_DONE count as success; any other code reports the connection's latest
    // message.
    if (nResult == SQLITE_OK || nResult == SQLITE_DONE) {
        return COk{};
    }
    return m_db.Failure();
}

CStatus CSqliteStatement::Start() {
    // Clears any earlier run and its bindings before new values are bound.
    Reset();
    return m_prepared;
}

CStatus CSqliteStatement::BindValue(int nIndex, int64_t nValue) {
    return Check(sqlite3_bind_int64(m_pStatement, nIndex, nValue));
}

CStatus CSqliteStatement::BindValue(int nIndex, std::string_view text) {
    // SQLITE_TRANSIENT makes the library copy the bytes at once, so the view may end after
    // binding.
    return Check(sqlite3_bind_text64(m_pStatement, nIndex, text.data(), text.size(),
                                     SQLITE_TRANSIENT, SQLITE_UTF8));
}

CStatus CSqliteStatement::BindValue(int nIndex, const CSqliteBlob& blob) {
    // A blob of no bytes must still be a blob, not NULL: give the library a valid pointer.
    static const char kNothing = 0;
    return Check(sqlite3_bind_blob64(m_pStatement, nIndex,
                                     blob.bytes.empty() ? &kNothing : blob.bytes.data(),
                                     blob.bytes.size(), SQLITE_TRANSIENT));
}

CStatus CSqliteStatement::RunBound() {
    const int result = sqlite3_step(m_pStatement);
    // Meant for statements run for their effect: a row coming back counts as misuse and fails. The
    // reset afterwards readies the statement for the next bindings.
    const CStatus status = Check(result == SQLITE_ROW ? SQLITE_MISUSE : result);
    Reset();
    return status;
}

CResult<bool> CSqliteStatement::Step() {
    if (!m_prepared) {
        return CResult<bool>::Failure(m_prepared.Reason());
    }
    const int result = sqlite3_step(m_pStatement);
    // Answers true for each row, whose columns may be read until the next Step. At the end, or on
    // error, the statement is reset.
    if (result == SQLITE_ROW) {
        return true;
    }
    const CStatus status = Check(result);
    Reset();
    return status ? CResult<bool>(false) : CResult<bool>::Failure(status.Reason());
}

int64_t CSqliteStatement::ColumnInt(int nColumn) const {
    return sqlite3_column_int64(m_pStatement, nColumn);
}

std::string CSqliteStatement::ColumnText(int nColumn) const {
    // A NULL column gives an empty string. column_text is called before column_bytes so the length
    // matches the text returned.
    const auto* pText = sqlite3_column_text(m_pStatement, nColumn);
    return pText ? std::string(reinterpret_cast<const char*>(pText),
                               static_cast<size_t>(sqlite3_column_bytes(m_pStatement, nColumn)))
                 : std::string();
}

std::string CSqliteStatement::ColumnBlob(int nColumn) const {
    // A NULL value and an empty blob both give a null pointer and so an empty string.
    const auto* pBytes = static_cast<const char*>(sqlite3_column_blob(m_pStatement, nColumn));
    return pBytes ? std::string(pBytes,
                                static_cast<size_t>(sqlite3_column_bytes(m_pStatement, nColumn)))
                  : std::string();
}

void CSqliteStatement::Reset() {
    if (!m_pStatement) {
        return;
    }
    // Bindings are cleared as well, so every run must bind all its parameters again.
    sqlite3_reset(m_pStatement);
    sqlite3_clear_bindings(m_pStatement);
}
