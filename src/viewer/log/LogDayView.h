#pragma once
// LogDayView: one day's call-log file as a table, newest call first, with the
// day's title above it; prints the table.
#include "platform/DateTime.h"
#include "viewer/log/LogGridModel.h"

#include <QDate>
#include <QWidget>
#include <functional>
#include <memory>

class QPrinter;
class QTableView;
class CutLabel;
class CallLogRecord;
class JournalSource;
namespace platform {
class FormMessages;
}

namespace viewer {

class JournalDayChoice;

class LogDayView : public QWidget {
    Q_OBJECT
public:
    // Counts go to `form` as updateStatusPanel.
    explicit LogDayView(platform::FormMessages *form, QWidget *parent = nullptr);
    ~LogDayView() override;

    bool clearLog();
    bool readLogFile(const QString &path);
    void resetLog();
    void printLog();
    void showEntryCount();
    bool addItemToGrid(const CallLogRecord &item, int record = -1);

    QDate LogDate;     // the shown day
    bool NoLog = false; // there is no call-log file at all

    // With a call journal: the choice "Dieser Platz" / "Alle Plätze".
    void setJournal(JournalSource *source);
    JournalDayChoice *journalChoice() const { return journal_; }

    void setCaption(const QString &caption);
    QString caption() const;

    // Selects the row of the call at this position of the file.
    bool selectRecord(int record);
    // The calls as shown, top to bottom, all decoded: for small days.
    std::vector<LogRow> rows() const { return model_.rows(); }
    // The same without decoding, for the export.
    ShownLogRows shownRows() const { return model_.shownRows(); }
    const LogGridModel &model() const { return model_; }
    int callCount() const;
    QTableView *grid() const { return callGrid_; }
    CutLabel *captionLabel() const { return captionLabel_; }
    QList<int> columnWidths() const;

    // Chooses the printer; nullptr cancels. The default asks with the print
    // dialog (which offers a PDF file).
    using PrinterChooser = std::function<std::unique_ptr<QPrinter>(QWidget *parent)>;
    void setPrinterChooser(PrinterChooser chooser) { chooser_ = std::move(chooser); }

signals:
    // "Nummer sperren" on a call: its caller cell as shown.
    void blockNumberRequested(const QString &callerCell);
    // A double click or Enter on a call: its caller cell as shown.
    void contactRequested(const QString &callerCell);

private:
    void printGrid();
    void fitTallRows();

    platform::FormMessages *form_;
    CutLabel *captionLabel_;  // the day's title
    QTableView *callGrid_;   // the grid
    LogGridModel model_;
    JournalDayChoice *journal_ = nullptr;
    PrinterChooser chooser_;
};

} // namespace viewer
