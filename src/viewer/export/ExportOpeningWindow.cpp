/*
 * Shows a small frameless, always-on-top waiting window. Once it has been visible for kDelayMs, it
 * opens the exported file through a replaceable opener, reports a failing shell code and closes,
 * which deletes the window. A file-level guarded pointer tracks the latest window, so the export
 * routine can skip opening a second one.
 */
#include "viewer/export/ExportOpeningWindow.h"

#include "viewer/export/ExportFormatDialog.h"

#include "platform/Launcher.h"
#include "platform/MessageBox.h"
#include "platform/gui/Shell.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStyle>

namespace viewer {
namespace {

// QPointer turns null by itself when the window it points to is deleted.
QPointer<ExportOpeningWindow> currentForm;

ExportOpeningWindow::Opener &opener()
{
    // A function-local static, so the default opener exists on first use and setOpener can swap it
    // in place.
    static ExportOpeningWindow::Opener open = [](const QString &path) { return platform::OpenDocument(path); };
    return open;
}

} // namespace

ExportOpeningWindow::ExportOpeningWindow(const QString &path, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), path_(path)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Information..."));
    setFixedSize(213, 67);
    setCursor(Qt::WaitCursor);

    // The optional animation file is a Windows video; a still picture stands in.
    auto *animation = new QLabel(this);
    animation->setGeometry(8, 9, 48, 48);
    animation->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(48, 48));
    auto *text = new QLabel(QStringLiteral("Protokoll wird geöffnet.\nBitte warten..."), this);
    text->setGeometry(62, 8, 147, 51);

    timer_.setSingleShot(true);
    timer_.setInterval(kDelayMs);
    connect(&timer_, &QTimer::timeout, this, &ExportOpeningWindow::openFile);
    currentForm = this;
}

ExportOpeningWindow::~ExportOpeningWindow()
{
    if (currentForm == this)
        currentForm = nullptr;
}

ExportOpeningWindow *ExportOpeningWindow::current() { return currentForm; }

ExportOpeningWindow::Opener ExportOpeningWindow::setOpener(Opener open)
{
    Opener previous = std::move(opener());
    opener() = std::move(open);
    return previous;
}

void ExportOpeningWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintStepGradient(p, rect(), QColor(0xB6, 0xCA, 0xEA), Qt::white);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ExportOpeningWindow::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    centerOnScreen(this);
    // The delay starts only once the window is shown, so it can be painted before the opener runs.
    timer_.start();
}

void ExportOpeningWindow::openFile()
{
    timer_.stop();
    // Lets pending events, such as the window's painting, run before the opener is called.
    QCoreApplication::processEvents();
    if (!path_.isEmpty() && QFileInfo::exists(path_)) {
        const int code = opener()(path_);
        // Codes of 32 or below mean failure under the Opener contract: a code of 2 gets its text
        // shown, while 42 gets none.
        const QString message = code <= 32 ? platform::ShellErrorText(code) : QString();
        if (!message.isEmpty())
            platform::ShowError(message);
    }
    // With WA_DeleteOnClose, closing deletes the window, and the destructor clears the current
    // pointer.
    close();
}

} // namespace viewer
