/*
 * Creates the contact tables and the call journal on a PostgreSQL server through one short-lived
 * named Qt connection. CreateServerSchema first asks which of the two tables exist. It then
 * collects the scripts still needed, each with a name: the given files or the built-in schema for
 * the contacts, and the built-in journal script for the journal. All of them run inside one
 * BEGIN/COMMIT, and any failure rolls back and rethrows. Connection turns every failed open,
 * statement or count into EADSDatabaseError.
 */
#include "ServerSchema.h"

#include "ContactStoreChoice.h"
#include "DatasetError.h"
#include "SqlDialect.h"
#include "ServerSchemaText.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>

namespace {

// One connection for the time of the creation.
class Connection {
public:
    explicit Connection(const QString &uri)
    {
        // The counter gives each Connection its own Qt connection name, so two creations at once
        // never share or remove each other's connection.
        static std::atomic<int> counter{0};
        name_ = QStringLiteral("velmora-mkdb-%1").arg(++counter);
        const QString error = OpenServerDatabase(name_, uri, false);
        if (!error.isEmpty())
            throw EADSDatabaseError(error);
    }
    ~Connection()
    {
        {
            // The handle lives only in this block: it must be gone before removeDatabase, which Qt
            // expects to find no handle still in use on the name.
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void exec(const QString &sql, const QString &source)
    {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        if (!q.exec(sql))
            throw EADSDatabaseError(QStringLiteral("%1: %2").arg(source, SqlErrorText(q.lastError())));
    }
    int count(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        // A count that fails or yields no row throws with the server's message.
        if (!q.exec(sql) || !q.next())
            throw EADSDatabaseError(SqlErrorText(q.lastError()));
        return q.value(0).toInt();
    }

private:
    QString name_;
};

} // namespace

bool CreateServerSchema(const QString &uri, const QStringList &sqlFiles)
{
    Connection c(uri);
    const bool hasContacts = c.count(QString::fromLatin1(DialectOf(SqlEngine::PostgreSQL).hasContactTable)) > 0;
    const bool hasJournal = c.count(QStringLiteral("SELECT count(*) FROM information_schema.tables "
                                                   "WHERE table_schema = current_schema() AND table_name = 'call'")) > 0;
    // Both tables present: nothing runs and the result is false.
    if (hasContacts && hasJournal)
        return false;
    QList<QByteArray> scripts;
    QStringList names;
    if (!hasContacts) {
        names = sqlFiles;
        // With no files given, the built-in schema is the only contact script.
        if (sqlFiles.isEmpty()) {
            scripts << QByteArray(kServerSchemaSql);
            names << QStringLiteral("schema-postgresql.sql");
        }
        for (const QString &script : sqlFiles) {
            QFile in(script);
            if (!in.open(QIODevice::ReadOnly))
                throw EADSDatabaseError(QStringLiteral("\"%1\" kann nicht gelesen werden: %2").arg(script, in.errorString()));
            scripts << in.readAll();
        }
    }
    // A database made before the call journal gets it here.
    if (!hasJournal) {
        scripts << QByteArray(kServerJournalSql);
        names << QStringLiteral("journal-postgresql.sql");
    }
    c.exec(QStringLiteral("BEGIN"), QStringLiteral("BEGIN"));
    try {
        // scripts and names are filled together, so names[i] always labels scripts[i] in the error
        // text.
        for (qsizetype i = 0; i < scripts.size(); ++i)
            c.exec(QString::fromUtf8(scripts[i]), names[i]);
        c.exec(QStringLiteral("COMMIT"), QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            c.exec(QStringLiteral("ROLLBACK"), QStringLiteral("ROLLBACK"));
        } catch (const platform::Exception &) {
        }
        throw;
    }
    return !hasContacts;
}
