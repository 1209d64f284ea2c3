/*
 * Runs one export as a sequence of modal steps: the format dialog, the file dialog started at the
 * remembered folder with a date-based name, an overwrite question, then the write. Returning at
 * any step before the write leaves no file. After a successful write the folder is remembered,
 * then either a message is shown or an opening window is created, unless one already exists.
 */
#include "viewer/export/ExportRoutine.h"

#include "viewer/export/ExportFileDialog.h"
#include "viewer/export/ExportFolder.h"
#include "viewer/export/ExportFormatDialog.h"
#include "viewer/export/ExportOpeningWindow.h"
#include "viewer/export/ExportWriter.h"
#include "viewer/export/LogTable.h"

#include "platform/AppDir.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QFileInfo>

namespace viewer {
namespace {

// The hourglass while a slow export runs.
class WaitCursor {
public:
    // The override cursor is set only when asked for and restored by the destructor, so every way
    // out of the write block restores it; copying is deleted so it is restored once.
    explicit WaitCursor(bool on) : on_(on)
    {
        if (on_)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (on_)
            QApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    bool on_;
};

} // namespace

void runLogExport(QWidget *parent, const QString &logFile, const QDate &logDate, const ShownLogRows *shownRows)
{
    QCoreApplication::processEvents();

    ExportFormat format;
    bool openAfterwards;
    {
        // Each dialog lives in its own block, so it is destroyed before the next step begins.
        ExportFormatDialog form(parent);
        form.exec();
        if (form.result() != 1 || form.format() < 0)
            return;
        format = static_cast<ExportFormat>(form.format());
        openAfterwards = form.openAfterwards();
    }

    QString target;
    {
        ExportFileDialog dialog(parent);
        dialog.setStartFolder(exportStartFolder());
        dialog.setFileName(proposedExportName(logDate));
        dialog.exec();
        if (dialog.result() != 1)
            return;
        // Example: folder "/data/out", typed name "calls" and Excel give "/data/out/calls.xls".
        target = exportTargetPath(dialog.chosenFolder(), dialog.fileName(), format);
    }

    if (QFileInfo::exists(target)
        && !platform::AskYesNo(QStringLiteral("Es ist bereits eine Datei mit dem angegebenen\r\nNamen \"")
                               + QFileInfo(target).fileName()
                               + QStringLiteral("\" vorhanden.\r\nMöchten Sie diese Datei überschreiben?")))
        return;

    // Word and HTML count as slow and get the wait cursor; pending events are handled first,
    // before the write blocks.
    const bool slow = format == ExportFormat::Word || format == ExportFormat::Html;
    if (slow)
        QCoreApplication::processEvents();
    ExportResult written;
    QString error;
    {
        WaitCursor wait(slow);
        // With shown rows, the grid's sort order is what gets exported; otherwise the day's log
        // file is read.
        if (shownRows)
            written = exportShownRows(*shownRows, logDate, format, target, &error);
        else
            written = exportLogFile(logFile, logDate, format, target, &error);
    }
    if (written != ExportResult::Written) {
        platform::ShowError(exportFailureText(format, error));
        return;
    }
    // Only a written export updates the remembered folder.
    rememberExportFolder(QFileInfo(target).absolutePath());

    if (!openAfterwards) {
        platform::ShowInformation(QStringLiteral("Protokoll wurde exportiert."));
        return;
    }
    // At most one opening window: while one is still waiting, this export's file is not opened.
    if (ExportOpeningWindow::current())
        return;
    try {
        auto *gauge = new ExportOpeningWindow(target, parent);
        gauge->show();
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Kalvio - Create_ExportGaugeForm\r\n") + platform::describeException(e));
    }
}

} // namespace viewer
