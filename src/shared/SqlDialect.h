#pragma once
// The few statements that SQLite and PostgreSQL cannot share. Everything
// else the programs send (lookups, list queries with COLLATE DE, UPPER and
// LIKE, the writes of a save) is the same text on both: the server's schema
// (data/schema-postgresql.sql) names its German ICU collation "de", which
// the unquoted DE of the statements folds to.
#include <QString>

enum class SqlEngine { SQLite, PostgreSQL };

struct SqlDialect {
    SqlEngine engine;
    // The tables and views of the database, one column "name".
    const char *listTables;
    // Opens the write transaction of a save. It must keep a second writer
    // from taking the same next id (largest id plus one) until the commit,
    // while readers go on.
    const char *beginWrite;
    // Whether a table named contact exists: one row, one column.
    const char *hasContactTable;
};

const SqlDialect &DialectOf(SqlEngine engine);
