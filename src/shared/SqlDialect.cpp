#include "SqlDialect.h"

namespace {

const SqlDialect kSqlite{
    SqlEngine::SQLite,
    "SELECT name FROM sqlite_master WHERE type IN ('table','view')",
    // IMMEDIATE takes the write lock before anything is read.
    "BEGIN IMMEDIATE",
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'contact'",
};

const SqlDialect kPostgres{
    SqlEngine::PostgreSQL,
    "SELECT table_name AS name FROM information_schema.tables WHERE table_schema = current_schema()",
    // EXCLUSIVE blocks other writers of the two tables whose ids the
    // programs count, not readers; the lock ends with the transaction.
    "BEGIN; LOCK TABLE contact, kat IN EXCLUSIVE MODE",
    "SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema() "
    "AND table_name = 'contact'",
};

} // namespace

const SqlDialect &DialectOf(SqlEngine engine) { return engine == SqlEngine::PostgreSQL ? kPostgres : kSqlite; }
