#pragma once
// Makes the contact tables on a database server from SQL scripts (the
// server's schema, optionally data). Used by velmora-mkdb --connection and by
// tests; the programs themselves never create tables.
#include <QString>
#include <QStringList>

// Runs the scripts (none: the built-in data/schema-postgresql.sql) in order in one transaction on the server the URI names.
// A database that already holds the contact table is left alone (the result
// is then false), except that it gets the call journal when it has none. Throws EADSDatabaseError with the script and the server's
// message; a failure leaves nothing behind.
bool CreateServerSchema(const QString &uri, const QStringList &sqlFiles);
