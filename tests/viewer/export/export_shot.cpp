// Shows the export windows one after another and saves a picture of each,
// for looking at them under a real X server (scripts/export-shots); not a test.
#include "viewer/export/ExportFileDialog.h"
#include "viewer/export/ExportFormatDialog.h"
#include "viewer/export/ExportOpeningWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

namespace {

void save(QWidget *w, const QString &file)
{
    QApplication::processEvents();
    // From the screen, so what a window manager-less X server shows is kept.
    const QRect r = w->frameGeometry();
    w->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(file);
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::homePath();

    viewer::ExportFormatDialog form;
    form.formatButton(viewer::ExportFormat::Excel)->setChecked(true);
    form.openCheck()->setChecked(true);
    form.show();
    settle(500);
    save(&form, out + QStringLiteral("/export-form.png"));
    form.hide();

    viewer::ExportFileDialog dialog;
    dialog.setStartFolder(folder);
    dialog.setFileName(QStringLiteral("Protokoll_07052004"));
    dialog.show();
    settle(1000);
    save(&dialog, out + QStringLiteral("/export-dialog.png"));
    dialog.hide();

    viewer::ExportOpeningWindow::setOpener([](const QString &) { return 33; });
    auto *gauge = new viewer::ExportOpeningWindow(QString());
    gauge->show();
    settle(300);
    save(gauge, out + QStringLiteral("/export-gauge.png"));
    return 0;
}
