#include "ContactSchema.h"

#include "DatasetError.h"

namespace {

// Without these the programs would run against a file that merely happens
// to be a database, and every lookup would fail in silence.
const char *const kRequiredObjects[] = {"contact", "addr", "com", "kat", "contactforlistview"};

} // namespace

void checkContactSchema(DatabaseConnection &connection)
{
    DatabaseQuery q(&connection);
    q.SQL << QString::fromLatin1(connection.Dialect().listTables);
    q.Open();
    QStringList present;
    for (q.First(); !q.eof(); q.Next())
        present << q.fieldByName(QStringLiteral("name")).asString().toLower();
    for (const char *name : kRequiredObjects)
        if (!present.contains(QLatin1String(name)))
            throw EADSDatabaseError(QStringLiteral("Die Datenbank \"%1\" enthält die Tabelle \"%2\" nicht.")
                                        .arg(connection.DisplayName(), QLatin1String(name)));
}
