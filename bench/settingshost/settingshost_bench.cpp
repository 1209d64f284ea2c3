// Figures for the settings host over the staged programs' folder (read only):
//  - start of the kestrin process until it reports its first page on screen,
//    measured from outside (exec, libraries, catalogue, plug-in, page);
//  - switching between the two pages in one host: unload one plug-in, load
//    the other, show its page and paint.
// Prints median and worst of each; a plain program, not a benchmark library run.
#include "settingshost/GroupBar.h"
#include "settingshost/SettingsWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString kAppDir = QStringLiteral(VELMORA_APP_DIR);

void print(const char *what, std::vector<double> v, double limit)
{
    std::sort(v.begin(), v.end());
    std::printf("%-40s median %7.1f ms  worst %7.1f ms  (%zu runs, goal < %.0f ms)\n", what, v[v.size() / 2],
                v.back(), v.size(), limit);
}

double startOnce()
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_APPDIR"), kAppDir);
    env.insert(QStringLiteral("VELMORA_KESTRIN_TIMING"), QStringLiteral("exit"));
    env.insert(QStringLiteral("VELMORA_MSGBOX_LOG"), QStringLiteral("/dev/null"));
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.setReadChannel(QProcess::StandardError);
    p.start(kAppDir + QStringLiteral("/kestrin"), {});
    QByteArray err;
    while (!err.contains("first page shown") && p.waitForReadyRead(10000))
        err += p.readAllStandardError();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    p.waitForFinished(10000);
    if (!err.contains("first page shown"))
        std::fprintf(stderr, "settingshost_bench: kestrin said: %s\n", err.constData());
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("VELMORA_APPDIR", kAppDir.toUtf8());
    qputenv("VELMORA_MSGBOX_LOG", "/dev/null");
    QApplication app(argc, argv);

    std::vector<double> start;
    startOnce(); // warm the file cache
    for (int i = 0; i < 10; ++i)
        start.push_back(startOnce());
    print("kestrin start to first page shown", start, 300);

    SettingsWindow w;
    w.show();
    w.loadCatalogue();
    QApplication::processEvents();
    if (w.groupBar()->groups().size() < 2) {
        std::fprintf(stderr, "settingshost_bench: the staged catalogue has fewer than two groups\n");
        return 1;
    }
    GroupBarItem *items[2] = {w.groupBar()->groups()[0]->items().value(0), w.groupBar()->groups()[1]->items().value(0)};
    std::vector<double> switching;
    for (int i = 0; i < 40; ++i) {
        QElapsedTimer t;
        t.start();
        items[(i + 1) % 2]->click();
        w.repaint();
        QApplication::processEvents();
        switching.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    print("switching pages (unload, load, show)", switching, 100);
    w.close();
    return 0;
}
