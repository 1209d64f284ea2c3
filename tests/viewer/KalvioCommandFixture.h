/*
 * Gives each test a temporary folder holding app/logs, out and a runtime folder rt, and writes an
 * ISDNStore settings file into app whose MoniOptions section names the log folder. run() starts a
 * program as a child process with an environment that points VELMORA_APPDIR, XDG_RUNTIME_DIR,
 * XDG_CONFIG_HOME and VELMORA_MSGBOX_LOG into that folder. SetUp must have run before run(),
 * because both the environment and the settings name paths inside dir_. out() and outFiles() then
 * show what the program wrote into out.
 */
#pragma once
// Runs the real kalvio as a command (--export, --stats, ...) against a
// scratch application folder: app/ with ISDNStore naming app/logs, out/ for
// what it writes, a private runtime folder, and no display.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace viewertest {

// Adjacent string literals join at compile time, so the build-time VELMORA_APP_DIR decides where
// the program is looked for.
inline const QString kKalvio = QStringLiteral(VELMORA_APP_DIR "/kalvio");

// exitCode stays -1 when the program did not end in time or did not exit normally. Standard output
// is read as UTF-8 and standard error in the local 8-bit encoding.
struct KalvioRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class KalvioCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("app/logs")));
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("out")));
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("rt")));
        // The runtime folder is limited to its owner, because Qt complains about an XDG runtime
        // folder that others can reach.
        ASSERT_TRUE(QFile::setPermissions(dir_.filePath(QStringLiteral("rt")),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        setLogFolder(logs());
    }

    QString logs() const { return dir_.filePath(QStringLiteral("app/logs")); }

    // Truncate replaces the whole settings file, so a test that calls this again points the
    // program at another folder. The folder is written unquoted, and LOGCOUNT is always 10.
    void setLogFolder(const QString &folder)
    {
        QFile ini(dir_.filePath(QStringLiteral("app/ISDNStore")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[MoniOptions]\nLOGPATH=" + folder.toUtf8() + "\nLOGCOUNT=10\n");
    }

    // Without DISPLAY or a Qt platform: the commands need no display.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("VELMORA_APPDIR"), dir_.filePath(QStringLiteral("app")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("rt")));
        // The config folder is only named here; SetUp does not create it.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("VELMORA_MSGBOX_LOG"), dir_.filePath(QStringLiteral("messages.log")));
        return env;
    }

    KalvioRun run(const QString &program, const QStringList &args) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, args);
        KalvioRun r;
        // After 60000 ms a failure naming the first argument is recorded. The process is killed
        // and waited for, and r goes back with exitCode -1 and empty output.
        if (!p.waitForFinished(60000)) {
            ADD_FAILURE() << qPrintable(args.value(0)) << " did not end";
            p.kill();
            p.waitForFinished();
            return r;
        }
        // A crash maps to -1, so it cannot pass for one of the program's own exit codes.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    QString out(const QString &name) const { return dir_.filePath(QStringLiteral("out/") + name); }
    QStringList outFiles() const
    {
        // Hidden is included so that dot-files written into out are listed too.
        return QDir(dir_.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir dir_;
};

} // namespace viewertest
