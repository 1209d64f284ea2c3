// Makes a contact database from SQL scripts.
//   velmora-mkdb [--replace] <database> <schema.sql> [more.sql ...]
//   velmora-mkdb --connection <postgresql://...> [schema-postgresql.sql more.sql ...]
// Without --replace an existing database is left alone; on a server, a
// database that already holds the contact tables is always left alone. The
// server's schema is built in.
#include "shared/DatabaseCreation.h"
#include "shared/ServerSchema.h"
#include "platform/Exceptions.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    bool replace = false;
    QString connection;
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--replace") == 0)
            replace = true;
        else if (std::strcmp(argv[i], "--connection") == 0 && i + 1 < argc)
            connection = QString::fromLocal8Bit(argv[++i]);
        else
            args << QString::fromLocal8Bit(argv[i]);
    }
    if (connection.isEmpty() && args.size() < 2) {
        std::fprintf(stderr, "usage: velmora-mkdb [--replace] <database> <schema.sql> [more.sql ...]\n"
                             "       velmora-mkdb --connection <postgresql://user:password@host:port/dbname> [script.sql ...]\n");
        return 2;
    }
    try {
        if (!connection.isEmpty()) {
            // The SQL driver plug-in is found through the application object.
            QCoreApplication app(argc, argv);
            if (!CreateServerSchema(connection, args))
                std::fprintf(stderr, "velmora-mkdb: the database already holds the contact tables; left as it is (the call journal added when missing)\n");
            return 0;
        }
        const QString database = args.takeFirst();
        CreateDatabaseFromSql(database, args, replace);
    } catch (const platform::Exception &e) {
        std::fprintf(stderr, "velmora-mkdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
