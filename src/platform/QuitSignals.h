#pragma once
// SIGTERM, SIGINT and SIGHUP (log-out, shut-down, a service manager, Ctrl+C,
// a closed terminal) as a Qt signal in the event loop, so a program ends the
// way its own "Beenden" does instead of dying on the spot. One instance at a
// time; the previous handlers come back when it is destroyed.
#include <QObject>

class QSocketNotifier;

namespace platform {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    // False when the handlers could not be installed (another instance lives).
    bool isActive() const { return notifier_ != nullptr; }

signals:
    // Emitted from the event loop, once per signal received.
    void quitRequested(int signalNumber);

private:
    void drain();

    QSocketNotifier *notifier_ = nullptr;
};

} // namespace platform
