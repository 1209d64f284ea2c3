/*
 * Keeps one scratch PostgreSQL server per process: shared() builds it once under std::call_once
 * and stores either the server or the failure text in function-local statics, so a failed set-up
 * is never retried. init() finds the server binaries, makes a temporary folder with the password
 * file, hands both to nobody when running as root, runs initdb with trust on the socket and
 * scram-sha-256 over TCP, then start(). Every shell command goes through run(), which reports
 * output only on failure. The static unique_ptr destroys the server at process exit, stopping it
 * and removing the folder unless VELMORA_PG_KEEP is set.
 */
#include "ScratchPostgres.h"

#include "common/FreePort.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <pwd.h>
#include <unistd.h>

namespace {

std::unique_ptr<ScratchPostgres> &instance()
{
    static std::unique_ptr<ScratchPostgres> server;
    return server;
}

QString &failure()
{
    static QString text;
    return text;
}

// A VELMORA_PG_BINDIR value is taken as given, unchecked. Otherwise version folders sort
// numerically, newest first, so "16" precedes "9" where string order would not; a non-numeric name
// gives toInt() 0 and sorts last. The first folder holding bin/initdb wins.
QString findBin()
{
    const QByteArray env = qgetenv("VELMORA_PG_BINDIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &v : versions)
        if (QFile::exists(root.filePath(v + QStringLiteral("/bin/initdb"))))
            return root.filePath(v + QStringLiteral("/bin"));
    return {};
}

} // namespace

ScratchPostgres *ScratchPostgres::shared()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::unique_ptr<ScratchPostgres> server(new ScratchPostgres);
        QString why;
        if (server->init(&why))
            instance() = std::move(server);
        else
            failure() = why;
    });
    return instance().get();
}

QString ScratchPostgres::reason() { return failure(); }

QString ScratchPostgres::password() { return QStringLiteral("ge:h@im'1 x"); }

QString ScratchPostgres::uri(const QString &database) const
{
    // One pass: the encoded password holds "%" signs of its own.
    return QStringLiteral("postgresql://velmora:%1@127.0.0.1:%2/%3")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(password())), QString::number(port_), database);
}

QString ScratchPostgres::asServerUser(const QString &command) const
{
    // The folder "/" so that the server's user may stand in the working folder.
    return geteuid() == 0 ? QStringLiteral("cd / && runuser -u nobody -- ") + command : QStringLiteral("cd / && ") + command;
}

// stdout and stderr both go to command.log, which each call overwrites. Exit status 0 gives "";
// otherwise the trimmed log, or "'command' failed" when the log is empty or unreadable.
QString ScratchPostgres::run(const QString &command) const
{
    const QString log = dir_ + QStringLiteral("/command.log");
    const QString line = command + QStringLiteral(" >") + log + QStringLiteral(" 2>&1");
    if (std::system(line.toLocal8Bit().constData()) == 0)
        return {};
    QFile f(log);
    const QString out = f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()).trimmed() : QString();
    return out.isEmpty() ? QStringLiteral("'%1' failed").arg(command) : out;
}

bool ScratchPostgres::init(QString *why)
{
    bin_ = findBin();
    if (bin_.isEmpty()) {
        *why = QStringLiteral("PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb; scripts/setup-deps installs it)");
        return false;
    }
    // mkdtemp replaces the XXXXXX in place, so templ holds the real path afterwards; the folder is
    // created with mode 0700, which is why as root it must be handed to nobody below.
    QByteArray templ("/tmp/velmora-pg-XXXXXX");
    if (!::mkdtemp(templ.data())) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    dir_ = QString::fromLocal8Bit(templ);
    {
        QFile pw(dir_ + QStringLiteral("/pw"));
        if (!pw.open(QIODevice::WriteOnly)) {
            *why = QStringLiteral("cannot write the password file");
            return false;
        }
        pw.write(password().toUtf8() + '\n');
    }
    if (geteuid() == 0) {
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody || ::chown(templ.constData(), nobody->pw_uid, nobody->pw_gid) != 0
            || ::chown((templ + "/pw").constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
            *why = QStringLiteral("cannot hand the folder to the user nobody");
            return false;
        }
    }
    // Chosen once; every later start() reuses it, so URIs handed out stay valid across stop() and
    // start().
    port_ = testcommon::freeLoopbackPort(testcommon::PortKind::Tcp);
    const QString initdb = asServerUser(bin_ + QStringLiteral("/initdb -D ") + dir_ + QStringLiteral("/data -U velmora")
                                        + QStringLiteral(" --auth-local=trust --auth-host=scram-sha-256 --pwfile=") + dir_
                                        + QStringLiteral("/pw -E UTF8 --locale=C.UTF-8 --no-sync"));
    if (const QString out = run(initdb); !out.isEmpty()) {
        *why = QStringLiteral("initdb failed: ") + out;
        return false;
    }
    if (!start()) {
        *why = QStringLiteral("the server did not start: ") + run(QStringLiteral("cat ") + dir_ + QStringLiteral("/server.log"));
        return false;
    }
    return true;
}

bool ScratchPostgres::start()
{
    if (running_)
        return true;
    const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                                           "-c full_page_writes=off -c synchronous_commit=off -c shared_buffers=32MB")
                                .arg(port_)
                                .arg(dir_);
    // -k puts the Unix socket in dir_, where psql() reaches it with -h; -w -t 60 makes pg_ctl wait
    // up to 60 s until connections are accepted, so running_ turns true only for a usable server.
    // fsync and the other settings trade durability for speed.
    running_ = run(asServerUser(bin_ + QStringLiteral("/pg_ctl -D ") + dir_ + QStringLiteral("/data -l ") + dir_
                                + QStringLiteral("/server.log -w -t 60 -o '") + options + QStringLiteral("' start")))
                   .isEmpty();
    return running_;
}

bool ScratchPostgres::stop()
{
    const bool ok = run(asServerUser(bin_ + QStringLiteral("/pg_ctl -D ") + dir_ + QStringLiteral("/data -m fast -w -t 60 stop")))
                        .isEmpty();
    // When the stop fails running_ stays true, so the destructor still tries its immediate
    // shutdown.
    running_ = !ok;
    return ok;
}

// The SQL goes through a file, so no shell quoting of it is needed. -X skips any psqlrc and
// ON_ERROR_STOP makes a failing statement end psql with a non-zero status, which run() turns into
// failure. The connection uses the socket in dir_, trusted by initdb's --auth-local=trust, so no
// password is asked.
bool ScratchPostgres::psql(const QString &database, const QString &sql) const
{
    QFile f(dir_ + QStringLiteral("/statement.sql"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(sql.toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    return run(bin_ + QStringLiteral("/psql -X -q -v ON_ERROR_STOP=1 -h ") + dir_ + QStringLiteral(" -p ")
               + QString::number(port_) + QStringLiteral(" -U velmora -d ") + database + QStringLiteral(" -f ") + dir_
               + QStringLiteral("/statement.sql"))
        .isEmpty();
}

// Names come from the process id and a per-object counter, e.g. process 4242's third call makes
// contacts_4242_3. CREATE DATABASE is issued from the "postgres" database, which initdb always
// creates.
QString ScratchPostgres::newDatabase()
{
    const QString name = QStringLiteral("contacts_%1_%2").arg(::getpid()).arg(++databases_);
    if (!psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE ") + name))
        return {};
    return uri(name);
}

ScratchPostgres::~ScratchPostgres()
{
    // Immediate mode stops without waiting for sessions to end cleanly.
    if (running_)
        run(asServerUser(bin_ + QStringLiteral("/pg_ctl -D ") + dir_ + QStringLiteral("/data -m immediate -w stop")));
    if (qEnvironmentVariableIsEmpty("VELMORA_PG_KEEP"))
        QDir(dir_).removeRecursively();
}
