#pragma once
// The data module each program holds for the contact database: it owns the
// connection every query of the program borrows. The monitor opens it
// read-only and looks callers up with `kontquery`; the viewer opens it for
// writing and runs its own queries on AdsConnection1.
#include "Dataset.h"
#include "ContactNumbers.h"

#include <QString>
#include <memory>

class ServerLookup;

enum class TDM2User {
    Monitor, // read-only; a failed connect is shown and the monitor runs on
    Viewer,  // read-write; a failed connect is thrown to the caller
};

struct TCallerLookup {
    QString label;       // contbez of the matching contact, empty if none
    bool reject = false; // autoreject of the matching number
};

class TDM2 {
public:
    // Sets the connection up; call DataModuleCreate to connect. connectPath
    // empty: the configured store (ContactStoreChoice.h), by default the
    // programs' folder's "ads/contact.add".
    explicit TDM2(TDM2User user, const QString &connectPath = QString());
    // Disconnects.
    ~TDM2();
    TDM2(const TDM2 &) = delete;
    TDM2 &operator=(const TDM2 &) = delete;

    static QString DefaultConnectPath();

    // Connects. Monitor: a failure shows the connect message and returns
    // false. Viewer: a failure throws EADSDatabaseError, which the program's
    // general handler shows; the program goes on with the connection closed.
    bool DataModuleCreate();
    void DataModuleDestroy();
    bool IsConnected() const;

    // Monitor: the contact label and reject flag of a normalised calling
    // number; empty and false when nothing matches or anything fails. On a
    // database server it waits at most kServerLookupWaitMs and connects
    // again after a lost connection.
    TCallerLookup LookupCaller(const QString &key);
    static constexpr int kServerLookupWaitMs = 500;

    TAdsConnection AdsConnection1;
    TAdsQuery kontquery;

private:
    TDM2User user_;
    // The monitor's lookups when the store is a server.
    std::unique_ptr<ServerLookup> serverLookup_;
};

// Throws EADSDatabaseError unless the tables and the view are there.
void CheckContactSchema(TAdsConnection &connection);

// Shown by the monitor when the database cannot be opened.
extern const QString kLurvikDbConnectError;
