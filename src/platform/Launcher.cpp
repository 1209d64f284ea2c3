/*
 * Starts a program from the start folder as a detached process and keeps its pid together with the
 * start time the kernel reports in /proc, so isRunning() can tell that same process from a later
 * one that got the same pid. launch() refuses while that process lives, and fail() turns each
 * refused or failed start into a shell code plus its message.
 */
#include "Launcher.h"

#include "AppDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace platform {
namespace {

// Parsed fields of one /proc stat line; exists stays false when the file is missing or the line is
// too short, and then the other fields keep their defaults.
struct ProcState {
    bool exists = false;
    char state = '?';
    qulonglong startTime = 0;
};

// /proc/<pid>/stat: "pid (comm) state ppid ... starttime(22nd field) ...";
// comm may hold blanks and parentheses, so fields count from the last ')'.
ProcState readProcState(qint64 pid)
{
    ProcState out;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray line = f.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return out;
    // After the last ')' the first field is the state (stat field 3), so starttime, stat field 22,
    // sits at index 22 - 3 = 19; simplified() also drops the trailing newline.
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    if (fields.size() < 20 || fields[0].isEmpty())
        return out;
    out.exists = true;
    out.state = fields[0].at(0);
    out.startTime = fields[19].toULongLong();
    return out;
}

} // namespace

QString ShellErrorText(int code)
{
    switch (code) {
    case 0: return QStringLiteral("Das Betriebssystem hat nicht mehr genügend Arbeitspeicher oder andere Resourcen zur Verfügung.");
    case 2: return QStringLiteral("Die angegebene Datei wurde nicht gefunden.");
    case 3: return QStringLiteral("Das angegebene Verzeichnis wurde nicht gefunden.");
    case 5: return QStringLiteral("Das Betriebssystem verweigert den Zugriff auf die angegebene Datei.");
    case 8: return QStringLiteral("Nicht genügend Arbeitsspeicher um diesen Vorgang abzuschließen.");
    case 11: return QStringLiteral("Die .exe Datei ist ungültig(nicht-Win32 .exe oder beschädigt).");
    case 26: return QStringLiteral("Eine Zugriffsverletzung ist aufgetreten.");
    case 27: return QStringLiteral("Die Zuordnung der Dateinamenserweiterung ist unvollständig oder ungültig.");
    case 28: return QStringLiteral("Die DDE-Transaktion kann wegen einer Zeitüberschreitung nicht beendet werden.");
    case 29: return QStringLiteral("Die DDE-Transaktion schlug fehl.");
    case 30: return QStringLiteral("Die DDE-Transaktion kann nicht beendet werden weil andere DDE-Transaktionen verarbeitet werden.");
    case 31: return QStringLiteral("Dieser Dateinamenserweiterung ist keine Applikation zugeordnet.");
    case 32: return QStringLiteral("Die angegebene DLL wurde nicht gefunden.");
    default: return QString();
    }
}

ProgramLauncher::ProgramLauncher() : startFolder_(ProgramsFolder()) {}

bool ProgramLauncher::isRunning() const
{
    // pid_ 0 means launch() has not started anything yet.
    if (pid_ <= 0)
        return false;
    // A pid reused by another process carries a different start time, so that process is not taken
    // for ours.
    const ProcState st = readProcState(pid_);
    // A zombie has ended; it lingers only where nobody reaps orphans.
    return st.exists && st.startTime == startTime_ && st.state != 'Z' && st.state != 'X';
}

ProgramLauncher::Result ProgramLauncher::fail(int code, int *shellError)
{
    if (shellError)
        *shellError = code;
    errorText_ = ShellErrorText(code);
    return Result::Failed;
}

ProgramLauncher::Result ProgramLauncher::launch(const QString &fileName, const QStringList &arguments, int *shellError)
{
    errorText_.clear();
    // *shellError is not written on this path, and errorText() stays cleared.
    if (isRunning())
        return Result::AlreadyRunning;

    const QDir folder(startFolder_);
    if (!folder.exists())
        return fail(kShellPathNotFound, shellError);
    // An absolute fileName is kept as it is; a relative one is taken from the start folder.
    const QFileInfo program(folder.absoluteFilePath(fileName));
    if (!program.exists() || program.isDir())
        return fail(kShellFileNotFound, shellError);
    if (!program.isExecutable())
        return fail(kShellAccessDenied, shellError);

    qint64 pid = 0;
    // Any failure to start is reported as kShellBadFormat, whatever the system's reason.
    if (!QProcess::startDetached(program.absoluteFilePath(), arguments, folder.absolutePath(), &pid) || pid <= 0)
        return fail(kShellBadFormat, shellError);
    pid_ = pid;
    // Read right after the start; if the child has already ended, its stat file is gone,
    // startTime_ stays 0 and isRunning() gives false.
    startTime_ = readProcState(pid).startTime;
    if (shellError)
        *shellError = kShellOk;
    return Result::Started;
}

} // namespace platform
