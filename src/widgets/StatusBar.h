#pragma once
// A status bar with, from left to right, the file version, the Num Lock and
// Caps Lock states, a clock and a status pane for the program's texts.
#include <QStatusBar>
#include <functional>
#include <optional>

class QLabel;
class QTimer;

namespace widgets {

class VersionStatusBar : public QStatusBar {
    Q_OBJECT
public:
    struct Locks {
        bool numLock = false;
        bool capsLock = false;
    };
    using LockReader = std::function<std::optional<Locks>()>;

    explicit VersionStatusBar(const QString &version, QWidget *parent = nullptr);

    void setStatusText(const QString &text);
    QString statusText() const;
    // Where the lock states come from; without a reader they show as off.
    void setLockReader(LockReader reader);
    // Reads the locks and the time now (the bar does so every half second).
    void refresh();

    QLabel *versionLabel() const { return version_; }
    QLabel *numLockLabel() const { return num_; }
    QLabel *capsLockLabel() const { return caps_; }
    QLabel *clockLabel() const { return clock_; }
    QLabel *statusPane() const { return status_; }

private:
    QLabel *version_;
    QLabel *num_;
    QLabel *caps_;
    QLabel *clock_;
    QLabel *status_;
    QTimer *timer_;
    LockReader reader_;
};

} // namespace widgets
