#pragma once
// A fresh contact database from the real schema, plus optional SQL, in a
// temporary folder that disappears with the fixture.
#include "common/ScratchPostgres.h"
#include "shared/DatabaseCreation.h"
#include "shared/ServerSchema.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <memory>

inline QString schemaPath() { return QStringLiteral(VELMORA_SOURCE_DIR "/data/schema.sql"); }

// Writes sql as extra.sql in dir; its path.
inline QString writeExtraScript(const QTemporaryDir &dir, const QByteArray &sql)
{
    const QString extra = dir.filePath(QStringLiteral("extra.sql"));
    QFile f(extra);
    if (f.open(QIODevice::WriteOnly))
        f.write(sql);
    return extra;
}

class ContactDb {
public:
    explicit ContactDb(const QByteArray &extraSql = {}, QStringList moreScripts = {})
    {
        QStringList scripts{schemaPath()};
        scripts += moreScripts;
        if (!extraSql.isEmpty())
            scripts << writeExtraScript(dir, extraSql);
        path = dir.filePath(QStringLiteral("ads/contact.add"));
        CreateDatabaseFromSql(path, scripts, false);
    }

    QTemporaryDir dir;
    QString path;
};

// The two stores the programs run on.
enum class Store { SQLite, PostgreSQL };

inline std::string storeName(const testing::TestParamInfo<Store> &info)
{
    return info.param == Store::SQLite ? "SQLite" : "PostgreSQL";
}

// A fresh contact database in either store, with optional SQL that both
// engines accept (true/false for the reject flag); connectPath is what ContactDatabase
// takes: the file, or the server's URI. A server database is new for each
// fixture and stays until the scratch server ends.
class StoreDb {
public:
    StoreDb(Store store, const QByteArray &extraSql = {})
    {
        if (store == Store::SQLite) {
            file_ = std::make_unique<ContactDb>(extraSql);
            connectPath = file_->path;
            return;
        }
        ScratchPostgres *server = ScratchPostgres::shared();
        if (!server) {
            unavailable = ScratchPostgres::reason();
            return;
        }
        connectPath = server->newDatabase();
        if (connectPath.isEmpty()) {
            unavailable = QStringLiteral("no database could be made on the scratch server");
            return;
        }
        QStringList scripts{QStringLiteral(VELMORA_SOURCE_DIR "/data/schema-postgresql.sql")};
        if (!extraSql.isEmpty())
            scripts << writeExtraScript(dir_, extraSql);
        CreateServerSchema(connectPath, scripts);
    }

    QString connectPath;
    QString unavailable; // why the server store cannot be tested here

private:
    std::unique_ptr<ContactDb> file_;
    QTemporaryDir dir_;
};

// Skips the test when the store cannot run here; CI installs PostgreSQL.
#define SKIP_UNLESS_AVAILABLE(db)                                                              \
    if (!(db).unavailable.isEmpty())                                                           \
    GTEST_SKIP() << "PostgreSQL unavailable: " << (db).unavailable.toStdString()

// Collects Qt warnings while alive, so tests can insist on a quiet teardown.
class QtWarnings {
public:
    QtWarnings() { previous_ = qInstallMessageHandler(&QtWarnings::handler); }
    ~QtWarnings() { qInstallMessageHandler(previous_); }
    static QStringList &messages()
    {
        static QStringList list;
        return list;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &msg)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            messages() << msg;
    }
    QtMessageHandler previous_;
};
