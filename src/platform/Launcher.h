#pragma once
// Starting the other programs ("Open" verb) and the shell's error texts.
// A launcher runs one program at a time: while the process it started still
// lives, a further request is ignored. The started program is detached and
// outlives the launcher.
#include <QString>
#include <QStringList>

namespace platform {

// The shell's message for an error code of a failed open (2 file not found,
// 3 folder not found, 5 access denied, ...). Empty for codes above 32
// (success) and for codes without a message.
QString ShellErrorText(int code);

// Shell codes the launcher and the document opener give.
inline constexpr int kShellFileNotFound = 2;
inline constexpr int kShellPathNotFound = 3;
inline constexpr int kShellAccessDenied = 5;
inline constexpr int kShellBadFormat = 11;
inline constexpr int kShellNoAssociation = 31;
inline constexpr int kShellOk = 42; // any value above 32 means success

class ProgramLauncher {
public:
    enum class Result { Started, AlreadyRunning, Failed };

    // The start folder defaults to the programs' folder.
    ProgramLauncher();

    void setStartFolder(const QString &folder) { startFolder_ = folder; }
    const QString &startFolder() const { return startFolder_; }

    // Starts fileName (relative names are taken from the start folder, which
    // is also its working folder). On Failed, *shellError holds the shell
    // code (see ShellErrorText) and errorText() its message.
    Result launch(const QString &fileName, const QStringList &arguments = {}, int *shellError = nullptr);
    const QString &errorText() const { return errorText_; }

    // True while the last started process lives.
    bool isRunning() const;
    qint64 pid() const { return pid_; }

private:
    Result fail(int code, int *shellError);

    QString startFolder_;
    QString errorText_;
    qint64 pid_ = 0;
    qulonglong startTime_ = 0; // tells a reused pid from ours
};

} // namespace platform
