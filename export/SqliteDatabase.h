// A thin hold on one SQLite database file and its prepared statements, so that every failure
// comes back as the library's own text and nothing is left open on any path. One object belongs
// to one thread (or to one mutex).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Result.h"

struct sqlite3;
struct sqlite3_stmt;

class CSqliteDatabase {
public:
    CSqliteDatabase() = default;
    ~CSqliteDatabase();  // closes
    CSqliteDatabase(const CSqliteDatabase&) = delete;
    CSqliteDatabase& operator=(const CSqliteDatabase&) = delete;

    // Creates (or opens) the file for reading and writing.
    CStatus Open(const std::filesystem::path& path);
    // Opens an existing file that is never written through this hold.
    CStatus OpenReadOnly(const std::filesystem::path& path);
    // Fails when the library could not close cleanly. Safe when not open.
    CStatus Close();

    // Runs SQL statements that give no rows.
    CStatus Execute(const std::string& sql);

    // The first column of the first row of a query; fails when it gives no row.
    CResult<int64_t> SingleInteger(const std::string& sql);

    // The rows the last finished insert, update or delete changed.
    int64_t Changes() const;

private:
    friend class CSqliteStatement;

    CStatus OpenWith(const std::filesystem::path& path, int nFlags);
    CStatus Failure() const;  // the library's text for the last call

    sqlite3* m_pDb = nullptr;
};

// Bytes bound as a blob rather than as text.
struct CSqliteBlob {
    std::string_view bytes;
};

// One prepared statement of a database. Values are bound to its parameters in order from the
// first, each integer as an integer, text (std::string, string_view, char*) as text and a
// CSqliteBlob as a blob; the library copies them.
class CSqliteStatement {
public:
    CSqliteStatement(CSqliteDatabase& db, const std::string& sql);  // see Prepared()
    ~CSqliteStatement();
    CSqliteStatement(const CSqliteStatement&) = delete;
    CSqliteStatement& operator=(const CSqliteStatement&) = delete;

    // Whether the SQL compiled; when it did not, every other call fails with the same reason.
    const CStatus& Prepared() const { return m_prepared; }

    // Binds the values and runs the statement to its end (no rows expected), leaving it ready to
    // run again.
    template <class... TValues>
    CStatus Run(const TValues&... values) {
        CStatus status = Bind(values...);
        return status ? RunBound() : status;
    }

    // Binds the values for a query whose rows Step then gives.
    template <class... TValues>
    CStatus Query(const TValues&... values) {
        return Bind(values...);
    }

    // True with the next row to read through the Column calls; false past the last one, the
    // statement then ready to run again.
    CResult<bool> Step();

    // Columns are numbered from 0. A NULL reads as 0 or as no bytes.
    int64_t ColumnInt(int nColumn) const;
    std::string ColumnText(int nColumn) const;
    std::string ColumnBlob(int nColumn) const;

    // Ends a query before its last row, so that it holds no read lock on the file.
    void Reset();

private:
    template <class... TValues>
    CStatus Bind(const TValues&... values) {
        CStatus status = Start();
        [[maybe_unused]] int nIndex = 0;
        ((status = status ? BindValue(++nIndex, values) : status), ...);
        return status;
    }

    CStatus Start();  // resets and clears the bindings
    CStatus BindValue(int nIndex, int64_t nValue);
    CStatus BindValue(int nIndex, std::string_view text);
    CStatus BindValue(int nIndex, const CSqliteBlob& blob);
    CStatus RunBound();
    CStatus Check(int nResult) const;

    CSqliteDatabase& m_db;
    sqlite3_stmt* m_pStatement = nullptr;
    CStatus m_prepared = COk{};
};
