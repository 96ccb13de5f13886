// A thin hold on one SQLite database file and its prepared statements, so that every error
// comes back as the library's own text and nothing is left open on any path. One object
// belongs to one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

class CSqliteDatabase {
public:
    CSqliteDatabase() = default;
    ~CSqliteDatabase();  // closes
    CSqliteDatabase(const CSqliteDatabase&) = delete;
    CSqliteDatabase& operator=(const CSqliteDatabase&) = delete;

    // Creates (or opens) the file for reading and writing; false with LastError() set.
    bool Open(const std::string& path);
    // Closes; false when the library could not close cleanly. Safe when not open.
    bool Close();

    // Runs SQL statements that give no rows; false with LastError() set.
    bool Execute(const char* sql);

    const std::string& LastError() const { return m_strError; }
    sqlite3* Handle() const { return m_pDb; }

    void SetError(const std::string& what);

private:
    sqlite3* m_pDb = nullptr;
    std::string m_strError;
};

// One prepared statement of a database, reset after each step so it can run again.
class CSqliteStatement {
public:
    CSqliteStatement(CSqliteDatabase& db, const char* sql);  // IsReady() tells if it compiled
    ~CSqliteStatement();
    CSqliteStatement(const CSqliteStatement&) = delete;
    CSqliteStatement& operator=(const CSqliteStatement&) = delete;

    bool IsReady() const { return m_pStatement != nullptr; }

    // Parameters are numbered from 1; the text and blob are copied by the library.
    bool BindInt(int nIndex, int64_t nValue);
    bool BindText(int nIndex, std::string_view text);
    bool BindBlob(int nIndex, std::string_view bytes);

    // Runs the statement to its end (no rows expected) and resets it; false with the
    // database's LastError() set.
    bool Run();

private:
    bool Check(int nResult);

    CSqliteDatabase& m_db;
    sqlite3_stmt* m_pStatement = nullptr;
};

// The first column of the first row of a query on an open database; -1 when it gives none.
int64_t SingleInteger(sqlite3* pDb, const char* sql);
