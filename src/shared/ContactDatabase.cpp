#include "ContactDatabase.h"

#include "ContactStoreChoice.h"
#include "ServerLookup.h"
#include "platform/AppDir.h"
#include "platform/MessageBox.h"

#include <cstdio>

const QString kLurvikDbConnectError = QStringLiteral(
    "# Lurvik - DMCreate\r\nLurvik konnte keine Verbindung zur Datenbank herstellen,\r\n"
    "dadurch können eingehende Anrufe keinem Kontakt zugeordnet werden.");

namespace {

// Without these the programs would run against a file that merely happens
// to be a database, and every lookup would fail in silence.
const char *const kRequiredObjects[] = {"contact", "addr", "com", "kat", "contactforlistview"};

} // namespace

void CheckContactSchema(TAdsConnection &connection)
{
    TAdsQuery q(&connection);
    q.SQL << QString::fromLatin1(connection.Dialect().listTables);
    q.Open();
    QStringList present;
    for (q.First(); !q.Eof(); q.Next())
        present << q.FieldByName(QStringLiteral("name")).AsString().toLower();
    for (const char *name : kRequiredObjects)
        if (!present.contains(QLatin1String(name)))
            throw EADSDatabaseError(QStringLiteral("Die Datenbank \"%1\" enthält die Tabelle \"%2\" nicht.")
                                        .arg(connection.DisplayName(), QLatin1String(name)));
}

TDM2::TDM2(TDM2User user, const QString &connectPath) : user_(user)
{
    const QString configured = connectPath.isEmpty() ? ConfiguredStoreConnection() : connectPath;
    AdsConnection1.ConnectPath = configured.isEmpty() ? DefaultConnectPath() : configured;
    AdsConnection1.LoginPrompt = false;
    AdsConnection1.Username = QStringLiteral("adssys");
    AdsConnection1.Password = QStringLiteral("vento_lupe!");
    AdsConnection1.ReadOnly = user == TDM2User::Monitor;

    kontquery.SetConnection(&AdsConnection1);
    kontquery.RequestLive = true;
    kontquery.ReadAllColumns = false;
    kontquery.SQL << QStringLiteral("SELECT co.autoreject,con.contbez,con.id FROM com co")
                  << QStringLiteral("LEFT OUTER JOIN contact con ON co.cid = con.id")
                  << QStringLiteral("WHERE (co.vorwnumber = :p1)or")
                  << QStringLiteral("(co.lcvorwnumber = :p2)or(co.numberof = :p3)");
}

TDM2::~TDM2() { DataModuleDestroy(); }

bool TDM2::IsConnected() const
{
    return serverLookup_ ? serverLookup_->isConnected() : AdsConnection1.IsConnected();
}

QString TDM2::DefaultConnectPath()
{
    return platform::DataPath(QStringLiteral("ads/contact.add"));
}

bool TDM2::DataModuleCreate()
{
    if (user_ == TDM2User::Monitor && AdsConnection1.Engine() == SqlEngine::PostgreSQL) {
        serverLookup_ = std::make_unique<ServerLookup>(AdsConnection1.ConnectPath, kontquery.SQL, [](const QString &text) {
            std::fprintf(stderr, "lurvik: %s\n", qPrintable(text));
        });
        QString error;
        // Start-up may wait for the server's connect timeout; a call may not.
        if (serverLookup_->connect(5000, &error))
            return true;
        std::fprintf(stderr, "lurvik: %s\n", qPrintable(error));
        platform::ShowError(kLurvikDbConnectError);
        return false;
    }
    try {
        AdsConnection1.Connect();
        CheckContactSchema(AdsConnection1);
        return true;
    } catch (const platform::Exception &) {
        AdsConnection1.Disconnect();
        if (user_ == TDM2User::Viewer)
            throw;
        platform::ShowError(kLurvikDbConnectError);
        return false;
    }
}

void TDM2::DataModuleDestroy()
{
    serverLookup_.reset();
    AdsConnection1.Disconnect();
}

TCallerLookup TDM2::LookupCaller(const QString &key)
{
    if (serverLookup_)
        return serverLookup_->lookup(key, kServerLookupWaitMs).value_or(TCallerLookup());
    TCallerLookup result;
    if (!IsConnected())
        return result;
    try {
        kontquery.Close();
        for (int i = 0; i < 3; ++i)
            kontquery.Params(i).SetAsString(key);
        kontquery.Open();
        if (kontquery.Active() && kontquery.RecordCount() > 0) {
            kontquery.First();
            result.label = kontquery.FieldByName(QStringLiteral("contbez")).AsString();
            result.reject = kontquery.FieldByName(QStringLiteral("autoreject")).AsBoolean();
        }
    } catch (const std::exception &) {
        // A failing lookup must not keep the call from being shown and logged.
        result = TCallerLookup();
    }
    kontquery.Close();
    return result;
}
