#pragma once
// A desk of its own for an end-to-end test: a scratch folder tree in which
// the real programs of this build run as a user would start them, with
// nothing of the user's own settings, registry or sockets.
//
//   <root>/app          programs' and data folder (VELMORA_APPDIR): ISDNStore,
//                       msns, ads/contact.add, logs/
//   <root>/reg          registry (VELMORA_REGISTRY_DIR)
//   <root>/cfg          XDG_CONFIG_HOME
//   <root>/rt           runtime folder, private (XDG_RUNTIME_DIR); desks on
//                       one machine may share one
//   <root>/msgbox.log   the message boxes the programs showed
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

class QTemporaryDir;

namespace testcommon {

// The programs as the build staged them (build/app).
QString appDir();

// velmora-mkdb: a new contact database at `file`, filled by `sql` when it is
// not empty; the tool's error output when it failed, else empty.
QString makeContactDatabase(const QString &file, const QByteArray &sql = {});

// What every program a test starts gets: this runtime folder and
// message-box log, offscreen and no display, the exchange at its default
// place, the leak suppressions.
QProcessEnvironment programEnvironment(const QString &runtime, const QString &msgLog);

class ScratchDesk {
public:
    // A new temporary folder that goes with the last copy of the desk.
    ScratchDesk();
    // Below `root`, the runtime folder at `runtime` (empty: <root>/rt).
    ScratchDesk(const QString &root, const QString &runtime);

    QString root, app, logs, registry, config, runtime, msgLog;

    // Whether the folders were made.
    bool isValid() const { return valid_; }

    // This process reaches the programs' application windows and the
    // exchange in the desk's runtime folder.
    void useRuntimeHere() const;

    // ISDNStore with the values the tests start from, some replaced.
    bool writeSettings(const QMap<QString, QString> &changes = {}) const;
    // The MSN list: number and name as Windows-1252 bytes.
    bool writeMsns(const QList<QPair<QByteArray, QByteArray>> &msns) const;
    // HKEY_CURRENT_USER with the CAPI driver library, then `more` (further
    // keys in INI form).
    bool writeHive(const QString &driver, const QString &more = {}) const;
    // The contact database the programs open.
    bool copyContacts(const QString &from) const;
    // The contacts of kE2eContactsSql, from a database made once for the
    // whole test program; the reason when that failed, else empty.
    QString addE2eContacts() const;

    // The environment of a program started at this desk: its folders and
    // programEnvironment.
    QProcessEnvironment environment() const;

    // isdnsim at this desk: its output; its exit code in `rc`.
    QString sim(const QStringList &args, int *rc = nullptr) const;
    // Whether a program listens at the exchange within `ms`.
    bool listensAtExchange(int ms) const;

    // Today's call log and its 192-byte records.
    QString todaysLog() const;
    QList<QByteArray> records() const;

private:
    explicit ScratchDesk(std::shared_ptr<QTemporaryDir> tmp);
    std::shared_ptr<QTemporaryDir> tmp_;
    bool valid_ = true;
};

// A program a test starts: its error output gathered as it comes, and ended
// if it still runs when the test is over. The error output goes to a file,
// not a pipe: a test busy with another process (no event loop, nothing read)
// never holds the program up at a full pipe, where a monitor would stop
// handling calls after some 64 KiB of warnings.
class TestProcess : public QProcess {
public:
    TestProcess();
    ~TestProcess() override;
    TestProcess(const TestProcess &) = delete;
    TestProcess &operator=(const TestProcess &) = delete;

    // All error output so far (of every start of this object).
    QString errorOutput();
    void forgetErrorOutput() { err_.clear(); }
    // The error output not yet returned by this or errorOutput.
    QByteArray readAllStandardError();

private:
    std::unique_ptr<QTemporaryDir> errDir_;
    qint64 errRead_ = 0;
    QByteArray err_;  // bytes: a character may be split between two reads
};

} // namespace testcommon
