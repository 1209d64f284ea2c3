/*
 * Starts Xvfb with -displayfd 1 and reads the display number it prints as its first stdout line,
 * giving display() as ":N". Two helpers serve the other scratch servers too: StopScratchProcess
 * sends terminate, waits 3 s, then kills and waits 3 s more; FirstLineOf collects stdout in 50 ms
 * steps. Without a number within 10 s, start() returns nullptr and the object's destructor stops
 * the process.
 */
#include "common/ScratchXvfb.h"

#include <QStandardPaths>

void StopScratchProcess(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}

// Reads until a newline arrives or ms is used up; waited grows by 50 per step even when
// waitForReadyRead returns early, so 10000 allows at most 200 reads. Without a newline, indexOf
// gives -1 and left() keeps the whole buffer, so partial output is returned trimmed.
QString FirstLineOf(QProcess &p, int ms)
{
    QByteArray out;
    for (int waited = 0; !out.contains('\n') && waited < ms; waited += 50) {
        p.waitForReadyRead(50);
        out += p.readAllStandardOutput();
    }
    return QString::fromLocal8Bit(out.left(out.indexOf('\n'))).trimmed();
}

std::unique_ptr<ScratchXvfb> ScratchXvfb::start(QString *reason)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        *reason = QStringLiteral("Xvfb is not installed (scripts/setup-deps)");
        return nullptr;
    }
    std::unique_ptr<ScratchXvfb> s(new ScratchXvfb);
    // -displayfd 1: Xvfb picks a free display and prints its number. -noreset:
    // the server keeps its state (the lock keys, say) when its last client goes.
    s->xvfb_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp"), QStringLiteral("-noreset")});
    const QString number = FirstLineOf(s->xvfb_, 10000);
    if (number.isEmpty()) {
        *reason = QStringLiteral("Xvfb did not start");
        return nullptr;
    }
    s->display_ = QLatin1Char(':') + number;
    return s;
}

ScratchXvfb::~ScratchXvfb() { StopScratchProcess(xvfb_); }
