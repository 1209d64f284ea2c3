#pragma once
// Where the contact database lives. Empty registry value: the SQLite file
// ads/contact.add in the programs' folder. A PostgreSQL URI
// (postgresql://user:password@host:port/dbname?sslmode=...): that server,
// shared by every desk. HKEY_CURRENT_USER\Software\Velmora\Database,
// value Connection, decides; the same value under HKEY_LOCAL_MACHINE is the
// default for every user of the machine.
#include <QString>
#include <QStringList>

class QSqlDatabase;

extern const QString kStoreRegistryKey;   // "Software\Velmora\Database"
extern const QString kStoreRegistryValue; // "Connection"

// The configured connection, trimmed; empty for the SQLite file.
QString ConfiguredStoreConnection();

// True for a postgresql:// or postgres:// URI.
bool IsServerConnection(const QString &connectPath);

// A server URI taken apart for Qt's QPSQL driver.
struct ServerConnection {
    QString host;      // empty: libpq's default (local socket)
    int port = -1;     // -1: libpq's default
    QString user;
    QString password;
    QString database;
    // Further libpq parameters as key and value, in URI order; a host or
    // port list (several servers) travels here too.
    QList<QPair<QString, QString>> parameters;
};

// Throws EADSDatabaseError naming what is wrong; the message never holds
// the password.
ServerConnection ParseServerUri(const QString &uri);

// The URI with its password replaced by "***", for messages.
QString RedactedConnection(const QString &connectPath);

// libpq parameters in the form QSqlDatabase::setConnectOptions passes on:
// key='value' joined by ';'. Later pairs win over earlier ones (libpq keeps
// the last), so callers put their defaults first. Throws EADSDatabaseError
// for a value holding ';', which the driver would split.
QString ServerConnectOptions(const QList<QPair<QString, QString>> &parameters);

// Sets host, port, user, password, database and options of a QPSQL
// connection from the URI, with short network timeouts unless the URI names
// its own; readOnly makes the server refuse every write of the session.
// Throws EADSDatabaseError for a malformed URI.
void ApplyServerConnection(QSqlDatabase &db, const QString &uri, bool readOnly);

// Adds the Qt connection `name` with the QPSQL driver and opens it. Returns
// an empty text, or why it failed (the connection is then removed again).
QString OpenServerDatabase(const QString &name, const QString &uri, bool readOnly);
