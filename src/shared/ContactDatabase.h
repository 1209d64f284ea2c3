#pragma once
// The data module each program holds for the contact database: it owns the
// connection every query of the program borrows. The monitor opens it
// read-only and looks callers up with `callerQuery`; the viewer opens it for
// writing and runs its own queries on databaseConnection.
#include "Dataset.h"
#include "ContactNumbers.h"
#include "CallerMatch.h"
#include "ContactSchema.h"

#include <QString>
#include <memory>

class ServerLookup;

enum class ContactDatabaseRole {
    Monitor, // read-only; a failed connect is shown and the monitor runs on
    Viewer,  // read-write; a failed connect is thrown to the caller
};

class ContactDatabase {
public:
    // Sets the connection up; call openDatabase to connect. connectPath
    // empty: the configured store (ContactStoreChoice.h), by default the
    // programs' folder's "ads/contact.add".
    explicit ContactDatabase(ContactDatabaseRole user, const QString &connectPath = QString());
    // Disconnects.
    ~ContactDatabase();
    ContactDatabase(const ContactDatabase &) = delete;
    ContactDatabase &operator=(const ContactDatabase &) = delete;

    static QString defaultConnectPath();

    // Connects. Monitor: a failure shows the connect message and returns
    // false. Viewer: a failure throws EADSDatabaseError, which the program's
    // general handler shows; the program goes on with the connection closed.
    bool openDatabase();
    void closeDatabase();
    bool IsConnected() const;

    // Monitor: the contact label and reject flag of a normalised calling
    // number; empty and false when nothing matches or anything fails. On a
    // database server it waits at most kServerLookupWaitMs and connects
    // again after a lost connection.
    CallerMatch lookupCaller(const QString &key);
    static constexpr int kServerLookupWaitMs = 500;

    DatabaseConnection databaseConnection;
    DatabaseQuery callerQuery;

private:
    ContactDatabaseRole user_;
    // The monitor's lookups when the store is a server.
    std::unique_ptr<ServerLookup> serverLookup_;
};

// Shown by the monitor when the database cannot be opened.
extern const QString kMonitorDatabaseConnectError;
