#pragma once
// A private X server for tests: Xvfb on a display it picks itself, stopped
// when the object goes. Nothing of the tester's own display is touched.
#include <QProcess>
#include <QString>

#include <memory>

class ScratchXvfb {
public:
    // A started server, or nullptr when Xvfb is missing or did not start
    // (reason says why).
    static std::unique_ptr<ScratchXvfb> start(QString *reason);
    ~ScratchXvfb();

    // ":N", for DISPLAY.
    QString display() const { return display_; }

private:
    ScratchXvfb() = default;

    QProcess xvfb_;
    QString display_;
};

// Test helpers for the scratch servers: ending a process gently, then firmly,
// and the first line it prints within the time limit.
void StopScratchProcess(QProcess &p);
QString FirstLineOf(QProcess &p, int ms);
