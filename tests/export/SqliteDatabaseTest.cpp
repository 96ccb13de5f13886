// The SQLite wrapper's own calls on real files: what the packers and stores rely on without
// always reaching it (a read-only open, rows stepped and read again, the library's reasons).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export/SqliteDatabase.h"
#include "tests/common/TestFiles.h"

namespace {

namespace fs = std::filesystem;

class SqliteDatabase : public test_files::CTempWorkingDirTest {
protected:
    // A file with one row per kind of value a column may hold.
    void SetUp() override {
        CSqliteDatabase db;
        ASSERT_EQ(db.Open(m_file).Reason(), "");
        ASSERT_EQ(db.Execute("CREATE TABLE t (n INTEGER, s TEXT, b BLOB)").Reason(), "");
        {
            CSqliteStatement insert(db, "INSERT INTO t VALUES (?, ?, ?)");
            ASSERT_EQ(insert.Run(1, "one", CSqliteBlob{std::string("\0\1", 2)}).Reason(), "");
            ASSERT_EQ(insert.Run(int64_t{1} << 40, std::string("two"), CSqliteBlob{""}).Reason(),
                      "");
            ASSERT_EQ(insert.Run(3).Reason(), "") << "unbound parameters are NULL";
            EXPECT_EQ(db.Changes(), 1);
        }  // statements end before their database closes
        ASSERT_EQ(db.Close().Reason(), "");
    }

    const fs::path m_file = m_dir / "t.db";
};

// Rows come in order with each column's value; NULL reads as 0 or nothing, a blob of no bytes
// stays a blob. A query bound again starts over, whether it was read to its end or not.
TEST_F(SqliteDatabase, AQueryStepsItsRowsAndStartsOverWhenBoundAgain) {
    CSqliteDatabase db;
    ASSERT_EQ(db.OpenReadOnly(m_file).Reason(), "");
    CSqliteStatement query(db, "SELECT n, s, b, typeof(b) FROM t WHERE n >= ? ORDER BY n");
    ASSERT_EQ(query.Query(1).Reason(), "");
    std::vector<std::string> rows;
    for (CResult<bool> row = query.Step(); row && *row; row = query.Step()) {
        rows.push_back(std::to_string(query.ColumnInt(0)) + "|" + query.ColumnText(1) + "|" +
                       std::to_string(query.ColumnBlob(2).size()) + "|" + query.ColumnText(3));
    }
    EXPECT_EQ(rows,
              (std::vector<std::string>{"1|one|2|blob", "3||0|null", "1099511627776|two|0|blob"}));
    const auto hasRow = [&query] {
        const CResult<bool> row = query.Step();
        return row && *row;
    };
    ASSERT_EQ(query.Query(4).Reason(), "") << "bound again after its last row";
    ASSERT_TRUE(hasRow());
    EXPECT_EQ(query.ColumnText(1), "two");
    ASSERT_EQ(query.Query(1).Reason(), "") << "bound again before its last row";
    ASSERT_TRUE(hasRow());
    EXPECT_EQ(query.ColumnBlob(2), std::string("\0\1", 2));
    query.Reset();

    const CResult<int64_t> nRows = db.SingleInteger("SELECT count(*) FROM t");
    EXPECT_TRUE(nRows && *nRows == 3) << nRows.Reason();
    EXPECT_FALSE(db.SingleInteger("SELECT n FROM t WHERE n = 2"));
}

// A read-only open never makes a file nor writes one; every failure is the library's own text,
// and a statement that did not compile fails each call with the same.
TEST_F(SqliteDatabase, FailuresAreTheLibrarysWordsAndAReadOnlyOpenWritesNothing) {
    CSqliteDatabase missing;
    EXPECT_FALSE(missing.OpenReadOnly(m_dir / "missing.db"));
    EXPECT_FALSE(fs::exists(m_dir / "missing.db"));

    CSqliteDatabase db;
    ASSERT_EQ(db.OpenReadOnly(m_file).Reason(), "");
    EXPECT_EQ(db.Execute("DELETE FROM t").Reason(), "attempt to write a readonly database");
    CSqliteStatement insert(db, "INSERT INTO t VALUES (4, 'four', NULL)");
    ASSERT_TRUE(insert.Prepared());
    EXPECT_EQ(insert.Run().Reason(), "attempt to write a readonly database");

    CSqliteStatement wrong(db, "SELECT x FROM nowhere");
    EXPECT_EQ(wrong.Prepared().Reason(), "no such table: nowhere");
    EXPECT_EQ(wrong.Query(1).Reason(), "no such table: nowhere");
    EXPECT_EQ(wrong.Step().Reason(), "no such table: nowhere");
    EXPECT_EQ(wrong.Run().Reason(), "no such table: nowhere");
    EXPECT_EQ(db.SingleInteger("SELECT x FROM nowhere").Reason(), "no such table: nowhere");
    const CResult<int64_t> nRows = db.SingleInteger("SELECT count(*) FROM t");
    EXPECT_TRUE(nRows && *nRows == 3) << "the file is as it was";
}

}  // namespace
