#pragma once
// Makes a contact database file from SQL scripts (the schema, optionally demo
// data). Used by the build's staging tool and by tests; the programs
// themselves only ever open an existing database.
#include <QString>
#include <QStringList>

// Runs the scripts in order, in one transaction, on a new file written next
// to `path` and renamed onto it at the end, so a failure leaves no half-made
// database. An existing file is only replaced when replaceExisting is set.
// Throws EADSDatabaseError naming the script and SQLite's message.
void CreateDatabaseFromSql(const QString &path, const QStringList &sqlFiles, bool replaceExisting);
