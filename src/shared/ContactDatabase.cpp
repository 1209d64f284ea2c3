#include "ContactDatabase.h"

#include "platform/AppDir.h"
#include "platform/MessageBox.h"

const QString kLurvikDbConnectError = QStringLiteral(
    "# Lurvik - DMCreate\r\nLurvik konnte keine Verbindung zur Datenbank herstellen,\r\n"
    "dadurch können eingehende Anrufe keinem Kontakt zugeordnet werden.");

namespace {

// Without these the programs would run against a file that merely happens
// to be a database, and every lookup would fail in silence.
const char *const kRequiredObjects[] = {"contact", "addr", "com", "kat", "contactforlistview"};

void checkSchema(TAdsConnection &connection)
{
    TAdsQuery q(&connection);
    q.SQL << QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table','view')");
    q.Open();
    QStringList present;
    for (q.First(); !q.Eof(); q.Next())
        present << q.FieldByName(QStringLiteral("name")).AsString().toLower();
    for (const char *name : kRequiredObjects)
        if (!present.contains(QLatin1String(name)))
            throw EADSDatabaseError(QStringLiteral("Die Datenbank \"%1\" enthält die Tabelle \"%2\" nicht.")
                                        .arg(connection.ConnectPath, QLatin1String(name)));
}

} // namespace

TDM2::TDM2(TDM2User user, const QString &connectPath) : user_(user)
{
    AdsConnection1.ConnectPath = connectPath.isEmpty() ? DefaultConnectPath() : connectPath;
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

QString TDM2::DefaultConnectPath()
{
    return platform::IncludeTrailingPathDelimiter(platform::ProgramsFolder()) + QStringLiteral("ads/contact.add");
}

bool TDM2::DataModuleCreate()
{
    try {
        AdsConnection1.Connect();
        checkSchema(AdsConnection1);
        return true;
    } catch (const platform::Exception &) {
        AdsConnection1.Disconnect();
        if (user_ == TDM2User::Viewer)
            throw;
        platform::ShowError(kLurvikDbConnectError);
        return false;
    }
}

void TDM2::DataModuleDestroy() { AdsConnection1.Disconnect(); }

TCallerLookup TDM2::LookupCaller(const QString &key)
{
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
