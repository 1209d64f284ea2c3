#pragma once
// A fresh contact database from the real schema, plus optional SQL, in a
// temporary folder that disappears with the fixture.
#include "shared/DatabaseCreation.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>
#include <gtest/gtest.h>

inline QString schemaPath() { return QStringLiteral(VELMORA_SOURCE_DIR "/data/schema.sql"); }

class ContactDb {
public:
    explicit ContactDb(const QByteArray &extraSql = {}, QStringList moreScripts = {})
    {
        QStringList scripts{schemaPath()};
        scripts += moreScripts;
        if (!extraSql.isEmpty()) {
            const QString extra = dir.filePath(QStringLiteral("extra.sql"));
            QFile f(extra);
            if (f.open(QIODevice::WriteOnly))
                f.write(extraSql);
            scripts << extra;
        }
        path = dir.filePath(QStringLiteral("ads/contact.add"));
        CreateDatabaseFromSql(path, scripts, false);
    }

    QTemporaryDir dir;
    QString path;
};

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
