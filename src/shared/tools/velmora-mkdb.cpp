// Build tool: makes a contact database from SQL scripts.
//   velmora-mkdb [--replace] <database> <schema.sql> [more.sql ...]
// Without --replace an existing database is left alone.
#include "shared/DatabaseCreation.h"
#include "platform/Exceptions.h"

#include <QStringList>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    bool replace = false;
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--replace") == 0)
            replace = true;
        else
            args << QString::fromLocal8Bit(argv[i]);
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: velmora-mkdb [--replace] <database> <schema.sql> [more.sql ...]\n");
        return 2;
    }
    const QString database = args.takeFirst();
    try {
        CreateDatabaseFromSql(database, args, replace);
    } catch (const platform::Exception &e) {
        std::fprintf(stderr, "velmora-mkdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
