/*
 * Gives each end-to-end test a private folder tree and writes the programs' settings, MSN list,
 * registry hive and contact database into it. It starts helper programs with an environment that
 * points at that tree, and it reads back the day's call log. A ScratchDesk made without a root
 * owns a temporary folder through a shared pointer, so copies share the folder and it goes away
 * with the last one. TestProcess sends a child's error output to a file and hands it back in
 * pieces, keeping a read offset.
 */
#include "common/ScratchDesk.h"

#include "common/LogRecords.h"
#include "common/WaitFor.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <sys/stat.h>

namespace testcommon {

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // True only when the file opened and every byte went in; an empty payload still truncates the
    // file.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

} // namespace

QString appDir()
{
    return QStringLiteral(VELMORA_APP_DIR);
}

QString makeContactDatabase(const QString &file, const QByteArray &sql)
{
    // The tool takes the database file, then the schema, then the optional filling script.
    QStringList args{file, QStringLiteral(VELMORA_SOURCE_DIR "/data/schema.sql")};
    if (!sql.isEmpty()) {
        const QString sqlFile = file + QStringLiteral(".sql");
        if (!writeFile(sqlFile, sql))
            return QStringLiteral("cannot write ") + sqlFile;
        args << sqlFile;
    }
    QProcess mk;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Leak reports are switched off for the tool, because a leak found at exit would make its exit
    // code nonzero and this function would then report a failure.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    mk.setProcessEnvironment(env);
    mk.start(appDir() + QStringLiteral("/../tools/velmora-mkdb"), args);
    if (!mk.waitForFinished(20000))
        return QStringLiteral("velmora-mkdb did not end");
    // A crash or a nonzero exit returns the tool's error output; an empty string means success.
    if (mk.exitStatus() != QProcess::NormalExit || mk.exitCode() != 0)
        return QString::fromUtf8(mk.readAllStandardError()) + QStringLiteral(" (velmora-mkdb failed)");
    return {};
}

ScratchDesk::ScratchDesk() : ScratchDesk(std::make_shared<QTemporaryDir>()) {}

ScratchDesk::ScratchDesk(std::shared_ptr<QTemporaryDir> tmp)
    : ScratchDesk(tmp->isValid() ? tmp->path() : QString(), {})
{
    // Stored only after delegation; every copy of the desk holds this pointer, so the folder lives
    // until the last copy is gone.
    tmp_ = std::move(tmp);
}

ScratchDesk::ScratchDesk(const QString &root_, const QString &runtime_)
    : root(root_), app(root_ + QStringLiteral("/app")), logs(app + QStringLiteral("/logs")),
      registry(root_ + QStringLiteral("/reg")), config(root_ + QStringLiteral("/cfg")),
      runtime(runtime_.isEmpty() ? root_ + QStringLiteral("/rt") : runtime_),
      msgLog(root_ + QStringLiteral("/msgbox.log"))
{
    valid_ = !root.isEmpty();
    // The && stops at the first folder that could not be made, and the folders after it are not
    // attempted.
    for (const QString &d : {app + QStringLiteral("/ads"), logs, registry, config, runtime})
        valid_ = valid_ && QDir().mkpath(d);
    // The runtime folder must be private to its owner (mode 0700), as XDG_RUNTIME_DIR requires.
    valid_ = valid_ && ::chmod(QFile::encodeName(runtime).constData(), 0700) == 0;
}

void ScratchDesk::useRuntimeHere() const
{
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

bool ScratchDesk::writeSettings(const QMap<QString, QString> &changes) const
{
    QList<QPair<QString, QString>> values{
        {"SYSSTART", "0"}, {"LOGCOUNT", "10"}, {"LOGPATH", logs}, {"INCOMING_MSN_ONLY", "0"},
        {"SOUND", ""}, {"PS", "0"}, {"CLOSE_WND", "5"}, {"IWND", "1"}, {"CIWNDA", "1"}, {"WND_POS", "3"},
        {"OUT_SCSA", "0"}, {"WND_COLOR", "1"}};
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // A changed key replaces the default in place; an unknown key is appended. For example,
        // {LOGCOUNT: 3, X: 1} puts LOGCOUNT=3 second and X=1 last.
        auto at = std::find_if(values.begin(), values.end(), [&](const auto &v) { return v.first == it.key(); });
        if (at == values.end())
            values.append({it.key(), it.value()});
        else
            at->second = it.value();
    }
    // INI text with CRLF line ends, encoded as UTF-8.
    QByteArray text = "[MoniOptions]\r\n";
    for (const auto &v : values)
        text += (v.first + QLatin1Char('=') + v.second + QStringLiteral("\r\n")).toUtf8();
    return writeFile(app + QStringLiteral("/ISDNStore"), text);
}

bool ScratchDesk::writeMsns(const QList<QPair<QByteArray, QByteArray>> &msns) const
{
    QByteArray records;
    // The file is just the 52-byte records end to end; an empty list gives an empty file.
    for (const auto &m : msns)
        records += msnRecord(m.first, m.second);
    return writeFile(app + QStringLiteral("/msns"), records);
}

bool ScratchDesk::writeHive(const QString &driver, const QString &more) const
{
    // `more` is appended verbatim after the driver line, so it has to open its own sections.
    return writeFile(registry + QStringLiteral("/HKEY_CURRENT_USER.ini"),
                     (QStringLiteral("[Software\\Capora\\Path]\nCAPI-Path=") + driver + QLatin1Char('\n') + more)
                         .toUtf8());
}

bool ScratchDesk::copyContacts(const QString &from) const
{
    // QFile::copy does not overwrite, so a second copy into the same desk fails.
    return QFile::copy(from, app + QStringLiteral("/ads/contact.add"));
}

QString ScratchDesk::addE2eContacts() const
{
    // These are function-local statics: the database is built on the first call only and shared by
    // all desks. A failure is kept too, so later calls return the same error without trying again.
    static QTemporaryDir dir;
    static const QString file = dir.filePath(QStringLiteral("contact.add"));
    static const QString error = makeContactDatabase(file, kE2eContactsSql);
    if (!error.isEmpty())
        return error;
    return copyContacts(file) ? QString() : QStringLiteral("cannot copy ") + file;
}

QProcessEnvironment programEnvironment(const QString &runtime, const QString &msgLog)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    e.insert(QStringLiteral("VELMORA_MSGBOX_LOG"), msgLog);
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=" VELMORA_SOURCE_DIR "/tests/lsan.supp"));
    // Removing the simulator socket variable leaves the exchange at its default place in the
    // runtime folder; removing the display variables keeps programs on the offscreen platform.
    for (const char *v : {"VELMORA_CAPISIM_SOCKET", "DISPLAY", "WAYLAND_DISPLAY"})
        e.remove(QString::fromLatin1(v));
    return e;
}

QProcessEnvironment ScratchDesk::environment() const
{
    QProcessEnvironment e = programEnvironment(runtime, msgLog);
    e.insert(QStringLiteral("VELMORA_APPDIR"), app);
    e.insert(QStringLiteral("VELMORA_REGISTRY_DIR"), registry);
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    return e;
}

QString ScratchDesk::sim(const QStringList &args, int *rc) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    // Waits up to 10 s; only standard output is returned.
    p.start(appDir() + QStringLiteral("/isdnsim"), args);
    p.waitForFinished(10000);
    if (rc)
        *rc = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool ScratchDesk::listensAtExchange(int ms) const
{
    // Polls the simulator's "apps" listing until it shows a listening application, or until `ms`
    // runs out.
    return waitFor([&] { return sim({QStringLiteral("apps")}).contains(QStringLiteral("listen ctrl")); }, ms);
}

QString ScratchDesk::todaysLog() const
{
    // The name is call_ followed by day, month and four-digit year, using this process's local
    // date.
    return logs + QStringLiteral("/call_") + QDate::currentDate().toString(QStringLiteral("ddMMyyyy"))
        + QStringLiteral(".log");
}

QList<QByteArray> ScratchDesk::records() const
{
    QFile f(todaysLog());
    QList<QByteArray> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray all = f.readAll();
    // Only whole 192-byte records count: a 400-byte file gives two records and its last 16 bytes
    // are left out, and a missing file gives none.
    for (qsizetype i = 0; i + 192 <= all.size(); i += 192)
        out.append(all.mid(i, 192));
    return out;
}

TestProcess::TestProcess() : errDir_(std::make_unique<QTemporaryDir>())
{
    // Appended, so a restarted program's output follows the earlier one.
    setStandardErrorFile(errDir_->filePath(QStringLiteral("stderr")), QIODevice::Append);
}

TestProcess::~TestProcess()
{
    // Kills the child and waits a bounded time, so a test that ends early leaves no child running.
    if (state() != QProcess::NotRunning) {
        kill();
        waitForFinished(5000);
    }
}

QByteArray TestProcess::readAllStandardError()
{
    QFile f(errDir_->filePath(QStringLiteral("stderr")));
    // Reads on from where the last read stopped; a missing file or a failed seek returns nothing
    // and leaves the offset unchanged.
    if (!f.open(QIODevice::ReadOnly) || !f.seek(errRead_))
        return {};
    const QByteArray fresh = f.readAll();
    errRead_ += fresh.size();
    return fresh;
}

QString TestProcess::errorOutput()
{
    // The bytes are kept and decoded whole each time, so a character split between two reads comes
    // out right. forgetErrorOutput clears these bytes but not the file offset, so old output does
    // not come back.
    err_ += readAllStandardError();
    return QString::fromUtf8(err_);
}

} // namespace testcommon
