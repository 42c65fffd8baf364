#include "server/persistence/odbc/sql_dialect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(OdbcSqlDialect, ChosenByDbmsName) {
  EXPECT_EQ(sqlDialectForDbms("SQLite"), SqlDialect::kSqlite);
  EXPECT_EQ(sqlDialectForDbms("sqlite"), SqlDialect::kSqlite);
  EXPECT_EQ(sqlDialectForDbms("PostgreSQL"), SqlDialect::kNative);
  EXPECT_EQ(sqlDialectForDbms("Microsoft SQL Server"), SqlDialect::kNative);
  EXPECT_EQ(sqlDialectForDbms(""), SqlDialect::kNative);
}

TEST(OdbcSqlDialect, NativeEnginesGetTheStatementUnchanged) {
  const std::string batch = "TRUNCATE TABLE a; INSERT INTO b VALUES (N'x'); ";
  EXPECT_EQ(bridgeStatement(SqlDialect::kNative, batch), std::vector<std::string>{batch});
}

struct BridgeCase {
  const char* statement;
  std::vector<std::string> expected;
};

TEST(OdbcSqlDialect, SqliteRewrites) {
  const BridgeCase cases[] = {
      {"SELECT 1", {"SELECT 1"}},
      {"TRUNCATE TABLE PQTalCallLogToday", {"DELETE FROM PQTalCallLogToday"}},
      {"  truncate\ttable  t", {"  DELETE FROM t"}},
      {"TRUNCATE t", {"TRUNCATE t"}},
      {"SELECT * FROM truncate_table_log", {"SELECT * FROM truncate_table_log"}},
      {"INSERT INTO t VALUES (N'a', n'b', 'N''c')", {"INSERT INTO t VALUES ('a', 'b', 'N''c')"}},
      {"SELECT colN'x'", {"SELECT colN'x'"}},  // N is part of a name, not a prefix
      {"DELETE FROM a WHERE x = 1; DELETE FROM b WHERE x = 1; ",
       {"DELETE FROM a WHERE x = 1", " DELETE FROM b WHERE x = 1"}},
      // Nothing inside a literal, an identifier or a comment splits or is
      // rewritten.
      {"INSERT INTO t VALUES ('a; TRUNCATE TABLE t; N''x''')",
       {"INSERT INTO t VALUES ('a; TRUNCATE TABLE t; N''x''')"}},
      {"SELECT \"a;b\", [c;d] FROM t -- x; y\n", {"SELECT \"a;b\", [c;d] FROM t -- x; y\n"}},
      {"SELECT 1 /* ; N'x' */", {"SELECT 1 /* ; N'x' */"}},
      {"TRUNCATE TABLE a;TRUNCATE TABLE b", {"DELETE FROM a", "DELETE FROM b"}},
      {"  ;  ", {"  ;  "}},  // no statement at all: left for the driver to refuse
      {" \t ", {" \t "}},
      {"INSERT INTO t VALUES ('don''t', 'x')", {"INSERT INTO t VALUES ('don''t', 'x')"}},
      {"INSERT INTO t VALUES ('a', 'b') -- TRUNCATE TABLE t", {"INSERT INTO t VALUES ('a', 'b') -- TRUNCATE TABLE t"}},
  };
  for (const BridgeCase& c : cases) {
    EXPECT_EQ(bridgeStatement(SqlDialect::kSqlite, c.statement), c.expected) << c.statement;
  }
}

}  // namespace
