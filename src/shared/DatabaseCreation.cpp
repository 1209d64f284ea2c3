#include "DatabaseCreation.h"

#include "DatasetError.h"
#include "GermanCollation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

#include <cstdio>
#include <unistd.h>

namespace {

class Handle {
public:
    ~Handle()
    {
        if (db)
            sqlite3_close(db);
    }
    sqlite3 *db = nullptr;
};

QString errorOf(sqlite3 *db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

void exec(sqlite3 *db, const QByteArray &sql, const QString &source)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : errorOf(db);
        sqlite3_free(message);
        throw EADSDatabaseError(QStringLiteral("%1: %2").arg(source, text));
    }
}

void build(const QString &file, const QStringList &sqlFiles)
{
    Handle h;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &h.db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        throw EADSDatabaseError(QStringLiteral("\"%1\" kann nicht angelegt werden: %2")
                                    .arg(file, h.db ? errorOf(h.db) : QStringLiteral("kein Speicher")));
    // Data scripts may sort or compare with the collation DE.
    if (RegisterGermanSqlFunctions(h.db) != SQLITE_OK)
        throw EADSDatabaseError(errorOf(h.db));
    // Readers never wait for a writer; the mode stays with the file.
    exec(h.db, "PRAGMA journal_mode=WAL", file);
    exec(h.db, "BEGIN", file);
    for (const QString &script : sqlFiles) {
        QFile in(script);
        if (!in.open(QIODevice::ReadOnly))
            throw EADSDatabaseError(QStringLiteral("\"%1\" kann nicht gelesen werden: %2").arg(script, in.errorString()));
        exec(h.db, in.readAll(), script);
    }
    exec(h.db, "COMMIT", file);
    if (sqlite3_close(h.db) != SQLITE_OK)
        throw EADSDatabaseError(errorOf(h.db));
    h.db = nullptr;
}

} // namespace

void CreateDatabaseFromSql(const QString &path, const QStringList &sqlFiles, bool replaceExisting)
{
    const QFileInfo target(path);
    if (target.exists() && !replaceExisting)
        throw EADSDatabaseError(QStringLiteral("\"%1\" besteht bereits und wird nicht überschrieben.").arg(path));
    if (target.exists() && !target.isFile())
        throw EADSDatabaseError(QStringLiteral("\"%1\" ist keine Datei.").arg(path));
    if (!QDir().mkpath(target.absolutePath()))
        throw EADSDatabaseError(QStringLiteral("Der Ordner \"%1\" kann nicht angelegt werden.").arg(target.absolutePath()));

    const QString temp = target.absoluteFilePath() + QStringLiteral(".new-%1").arg(::getpid());
    auto removeTemp = [&temp] {
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(temp + QLatin1String(suffix));
    };
    removeTemp();
    try {
        build(temp, sqlFiles);
    } catch (...) {
        removeTemp();
        throw;
    }
    // rename(2) replaces the target in one step.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        QFile::remove(temp);
        throw EADSDatabaseError(QStringLiteral("\"%1\" kann nicht geschrieben werden.").arg(path));
    }
}
