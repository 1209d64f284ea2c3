/*
 * Opens the contact store for one of two roles and answers the monitor's caller lookups. The
 * constructor picks the connect path and prepares a parameterised query. openDatabase then
 * connects in one of two ways: a monitor whose store is a PostgreSQL server gets a ServerLookup,
 * and every other case opens databaseConnection and checks its schema. lookupCaller uses the
 * ServerLookup when it exists and callerQuery otherwise, and it turns any failure into a
 * CallerMatch with answered false.
 */
#include "ContactDatabase.h"

#include "ContactStoreChoice.h"
#include "ContactSchema.h"
#include "ServerLookup.h"
#include "platform/AppDir.h"
#include "platform/MessageBox.h"

#include <cstdio>

const QString kMonitorDatabaseConnectError = QStringLiteral(
    "# Lurvik - DMCreate\r\nLurvik konnte keine Verbindung zur Datenbank herstellen,\r\n"
    "dadurch können eingehende Anrufe keinem Kontakt zugeordnet werden.");

ContactDatabase::ContactDatabase(ContactDatabaseRole user, const QString &connectPath) : user_(user)
{
    // An explicit path wins, then the store configured in the registry, and only when both are
    // empty the default file below the programs' folder.
    const QString configured = connectPath.isEmpty() ? ConfiguredStoreConnection() : connectPath;
    databaseConnection.ConnectPath = configured.isEmpty() ? defaultConnectPath() : configured;
    databaseConnection.LoginPrompt = false;
    databaseConnection.Username = QStringLiteral("adssys");
    databaseConnection.Password = QStringLiteral("vento_lupe!");
    databaseConnection.ReadOnly = user == ContactDatabaseRole::Monitor;

    callerQuery.setConnection(&databaseConnection);
    callerQuery.RequestLive = true;
    callerQuery.ReadAllColumns = false;
    // The same key is bound to all three parameters, so a calling number matches a contact when it
    // equals any one of the three stored digit forms.
    callerQuery.SQL << QStringLiteral("SELECT co.autoreject,con.contbez,con.id FROM com co")
                  << QStringLiteral("LEFT OUTER JOIN contact con ON co.cid = con.id")
                  << QStringLiteral("WHERE (co.vorwnumber = :p1)or")
                  << QStringLiteral("(co.lcvorwnumber = :p2)or(co.numberof = :p3)");
}

ContactDatabase::~ContactDatabase() { closeDatabase(); }

bool ContactDatabase::IsConnected() const
{
    return serverLookup_ ? serverLookup_->isConnected() : databaseConnection.IsConnected();
}

QString ContactDatabase::defaultConnectPath()
{
    return platform::DataPath(QStringLiteral("ads/contact.add"));
}

bool ContactDatabase::openDatabase()
{
    // Only the monitor on a PostgreSQL server goes through ServerLookup; callerQuery then stays
    // unopened and IsConnected asks the lookup instead.
    if (user_ == ContactDatabaseRole::Monitor && databaseConnection.Engine() == SqlEngine::PostgreSQL) {
        serverLookup_ = std::make_unique<ServerLookup>(databaseConnection.ConnectPath, callerQuery.SQL, [](const QString &text) {
            std::fprintf(stderr, "lurvik: %s\n", qPrintable(text));
        });
        QString error;
        // Start-up may wait for the server's connect timeout; a call may not.
        if (serverLookup_->connect(5000, &error))
            return true;
        std::fprintf(stderr, "lurvik: %s\n", qPrintable(error));
        platform::ShowError(kMonitorDatabaseConnectError);
        return false;
    }
    try {
        databaseConnection.Connect();
        checkContactSchema(databaseConnection);
        return true;
    } catch (const platform::Exception &) {
        // The connection is closed after a failed connect or schema check, so IsConnected is false
        // and lookupCaller answers unanswered.
        databaseConnection.Disconnect();
        if (user_ == ContactDatabaseRole::Viewer)
            throw;
        platform::ShowError(kMonitorDatabaseConnectError);
        return false;
    }
}

void ContactDatabase::closeDatabase()
{
    serverLookup_.reset();
    databaseConnection.Disconnect();
}

CallerMatch ContactDatabase::lookupCaller(const QString &key)
{
    CallerMatch unanswered;
    unanswered.answered = false;
    if (serverLookup_)
        return serverLookup_->lookup(key, kServerLookupWaitMs).value_or(unanswered);
    if (!IsConnected())
        return unanswered;
    CallerMatch result;
    try {
        // Closing first lets a new key be bound and the query run again after the previous call
        // left it open.
        callerQuery.Close();
        for (int i = 0; i < 3; ++i)
            callerQuery.Params(i).setAsString(key);
        callerQuery.Open();
        if (callerQuery.Active() && callerQuery.RecordCount() > 0) {
            // When several numbers match, only the first row's contact is used.
            callerQuery.First();
            result.label = callerQuery.fieldByName(QStringLiteral("contbez")).asString();
            result.reject = callerQuery.fieldByName(QStringLiteral("autoreject")).asBoolean();
            result.known = true;
            result.contactId = callerQuery.fieldByName(QStringLiteral("id")).asInteger();
        }
    } catch (const std::exception &) {
        // A failing lookup must not keep the call from being shown and logged.
        result = unanswered;
    }
    // Reached also after an exception, so the query is never left open between calls.
    callerQuery.Close();
    return result;
}
