// kalvio's log grid offscreen: with a day file as argument, the day view
// alone reads it; without, kalvio's main window on the data folder of
// VELMORA_APPDIR shows its newest day (the contacts panel it opens first
// included, with the contact index it builds). The grid is scrolled
// through; prints the rows, the time to show them and the process's peak
// resident size. Run by export_memory_bench on its 1 GB day.
#include "platform/MessageBox.h"
#include "viewer/ViewerWindow.h"
#include "viewer/contacts/ContactCallIndex.h"
#include "viewer/log/LogDayView.h"
#include "widgets/NavigationBar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    platform::RecordingMessages quiet;
    std::unique_ptr<viewer::ViewerWindow> form;
    std::unique_ptr<viewer::LogDayView> day;
    QElapsedTimer t;
    QTableView *grid = nullptr;
    if (argc > 1) {
        day = std::make_unique<viewer::LogDayView>(nullptr);
        day->resize(800, 600);
        day->show();
        QApplication::processEvents();
        t.start();
        if (!day->readLogFile(QString::fromLocal8Bit(argv[1])))
            return 1;
        grid = day->grid();
    } else {
        form = std::make_unique<viewer::ViewerWindow>(nullptr);
        form->show();
        QApplication::processEvents();
        t.start();
        form->navigationBar()->setActivePanel(viewer::ViewerWindow::ListPanel);
        grid = form->logFrame()->grid();
    }
    QApplication::processEvents();
    const double showMs = double(t.nsecsElapsed()) / 1e6;
    QScrollBar *bar = grid->verticalScrollBar();
    for (int step = 0; step <= 10; ++step) {
        bar->setValue(bar->maximum() * step / 10);
        grid->viewport()->repaint();
    }
    // The contact index the contacts panel builds on its worker belongs to
    // the window's memory: its build is waited for.
    if (form)
        for (auto *finder : form->findChildren<viewer::ContactCallFinder *>())
            finder->wait();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%d %.0f %ld", grid->model()->rowCount(), showMs, usage.ru_maxrss);
    // Then sorted by caller as a click on its header does.
    t.start();
    grid->model()->sort(viewer::ColCaller, Qt::AscendingOrder);
    grid->viewport()->repaint();
    getrusage(RUSAGE_SELF, &usage);
    std::printf(" %.0f %ld\n", double(t.nsecsElapsed()) / 1e6, usage.ru_maxrss);
    return 0;
}
