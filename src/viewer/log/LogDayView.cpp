/*
 * Shows one day's call log in a table under a gradient caption bar; an optional journal choice can
 * switch the grid to the office's rows. readLogFile loads a path into the local model, fits row
 * heights, resets the sort indicator, posts the entry count and hands the file's day to the
 * journal choice. Blocking a number takes the caller from whichever model the grid shows. Printing
 * asks the chooser for a printer and prints the local model's rows.
 */
#include "viewer/log/LogDayView.h"

#include "platform/Exceptions.h"
#include "platform/FormMessages.h"
#include "platform/MessageBox.h"
#include "shared/CallLog.h"
#include "viewer/log/JournalDayChoice.h"
#include "viewer/log/LogDays.h"
#include "viewer/log/LogPrint.h"
#include "viewer/ViewerMessages.h"
#include "widgets/CutLabel.h"
#include "widgets/EmptyViewHint.h"
#include "widgets/EnterKey.h"
#include "widgets/GridRows.h"

#include <QApplication>
#include <QFileInfo>
#include <QAction>
#include <QHeaderView>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTableView>
#include <QVBoxLayout>

namespace viewer {

namespace {

// The gradient bar that carries the caption.
class CaptionBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, QColor(0x2f, 0x4f, 0x8f));
        g.setColorAt(1, QColor(0x8f, 0xaf, 0xdf));
        p.fillRect(rect(), g);
    }
};

// The cursor shows the hourglass until the scope ends.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Drawing of a widget is suspended until the scope ends.
struct SuspendDrawing {
    // Remembers the earlier state, so nested suspensions restore it instead of forcing drawing
    // back on.
    explicit SuspendDrawing(QWidget *w) : w_(w), was_(w->updatesEnabled()) { w_->setUpdatesEnabled(false); }
    ~SuspendDrawing() { w_->setUpdatesEnabled(was_); }
    QWidget *w_;
    bool was_;
};

std::unique_ptr<QPrinter> askForPrinter(QWidget *parent)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(printer.get(), parent);
    // Returns null when the dialog is cancelled, which printGrid treats as nothing to print.
    if (dialog.exec() != QDialog::Accepted)
        return nullptr;
    return printer;
}

} // namespace

LogDayView::LogDayView(platform::FormMessages *form, QWidget *parent)
    : QWidget(parent), form_(form), model_(this), chooser_(askForPrinter)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new CaptionBar(this);
    bar->setFixedHeight(26);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(6, 0, 6, 0);
    captionLabel_ = new CutLabel(bar);
    captionLabel_->setObjectName(QStringLiteral("CL1"));
    QFont f(QStringLiteral("Verdana"));
    f.setBold(true);
    f.setPointSize(9);
    captionLabel_->setFont(f);
    captionLabel_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    barLayout->addWidget(captionLabel_);
    layout->addWidget(bar);

    callGrid_ = new QTableView(this);
    callGrid_->setObjectName(QStringLiteral("sg1"));
    callGrid_->setModel(&model_);
    new widgets::EmptyViewHint(callGrid_, [] {
        return QStringLiteral("Noch keine Anrufe.\n\nEingehende Anrufe erscheinen hier, sobald Lurvik sie protokolliert.");
    });
    callGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    callGrid_->setTabKeyNavigation(false);
    callGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
    callGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    callGrid_->setWordWrap(true);
    callGrid_->setAlternatingRowColors(true);
    callGrid_->setIconSize(QSize(16, 16));
    callGrid_->verticalHeader()->hide();
    callGrid_->verticalHeader()->setDefaultSectionSize(21);
    callGrid_->verticalHeader()->setMinimumSectionSize(21);
    callGrid_->setSortingEnabled(false);
    QHeaderView *h = callGrid_->horizontalHeader();
    h->setMinimumSectionSize(9);
    // Initial pixel widths of the six shared columns, in column order; the hint and image columns
    // stay fixed and the caller column stretches.
    const int widths[LogColumnCount] = {9, 37, 162, 116, 80, 181};
    for (int c = 0; c < LogColumnCount; ++c)
        callGrid_->setColumnWidth(c, widths[c]);
    h->setSectionResizeMode(ColHint, QHeaderView::Fixed);
    h->setSectionResizeMode(ColImage, QHeaderView::Fixed);
    h->setSectionResizeMode(ColCaller, QHeaderView::Stretch);
    // The indicator starts on time, descending, matching the newest-first order.
    h->setSortIndicator(ColTime, Qt::DescendingOrder);
    h->setSortIndicatorShown(true);
    h->setSectionsClickable(true);
    // A header click sorts by that column in the header's current indicator order, then refits
    // heights because the tall rows have moved.
    connect(h, &QHeaderView::sectionClicked, this, [this](int column) {
        const Qt::SortOrder order = callGrid_->horizontalHeader()->sortIndicatorOrder();
        model_.sort(column, order);
        fitTallRows();
    });
    layout->addWidget(callGrid_, 1);
    auto *blockNumber = new QAction(QStringLiteral("Nummer sperren"), callGrid_);
    blockNumber->setObjectName(QStringLiteral("actBlockNumber"));
    callGrid_->setContextMenuPolicy(Qt::ActionsContextMenu);
    callGrid_->addAction(blockNumber);
    connect(blockNumber, &QAction::triggered, this, [this] {
        // The row is checked against the model the grid shows. The caller then comes from the
        // journal model when all desks are shown, otherwise from the local one.
        const int row = callGrid_->currentIndex().row();
        const QAbstractItemModel *shown = callGrid_->model();
        if (row >= 0 && row < shown->rowCount())
            emit blockNumberRequested(journal_ && journal_->showsAllDesks() ? journal_->model().row(row).caller
                                                                             : model_.row(row).caller);
    });
    widgets::EnterActsAsDoubleClick(callGrid_);
    connect(callGrid_, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        // Only the local model is checked and read here.
        if (index.row() >= 0 && index.row() < model_.rowCount())
            emit contactRequested(model_.row(index.row()).caller);
    });
}

// The choice goes while the grid and its own model are still there.
LogDayView::~LogDayView() { setJournal(nullptr); }

void LogDayView::setJournal(JournalSource *source)
{
    // The grid returns to the local model before the old choice is deleted, so the view never
    // keeps a pointer to the deleted journal model.
    callGrid_->setModel(&model_);
    delete journal_;
    journal_ = source ? new JournalDayChoice(*source, *callGrid_, model_, captionLabel_->parentWidget()) : nullptr;
    if (journal_) {
        // The new combo shares the caption bar with the caption and is added to its layout after
        // it.
        captionLabel_->parentWidget()->layout()->addWidget(journal_->combo());
        // The status bar counts what the grid shows.
        connect(journal_, &JournalDayChoice::rowsChanged, this, &LogDayView::showEntryCount);
        // Switching the combo recounts at once; rowsChanged recounts after each read.
        connect(journal_->combo(), &QComboBox::currentIndexChanged, this, &LogDayView::showEntryCount);
    }
}

void LogDayView::setCaption(const QString &caption) { captionLabel_->setCaption(caption); }

QString LogDayView::caption() const { return captionLabel_->caption(); }

QList<int> LogDayView::columnWidths() const
{
    QList<int> w;
    for (int c = 0; c < LogColumnCount; ++c)
        w.append(callGrid_->columnWidth(c));
    return w;
}

bool LogDayView::clearLog()
{
    // Clears the caption and rows and resets NoLog; the result is always true.
    setCaption(QString());
    model_.clear();
    NoLog = false;
    return true;
}

void LogDayView::resetLog()
{
    {
        // Drawing is suspended only around the clear and is restored before the count is posted.
        SuspendDrawing suspend(callGrid_);
        setCaption(QString());
        model_.clear();
    }
    showEntryCount();
}

bool LogDayView::addItemToGrid(const CallLogRecord &item, int record)
{
    try {
        // An empty last row is ensured first and then overwritten with the record, so each call
        // appends one row; an error shows a message and returns false.
        widgets::EnsureEmptyRow(&model_, ColTime);
        model_.setLastRow(LogRowOf(item, record));
        return true;
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Kalvio - Logframe - AddItemToGrid\r\n") + platform::describeException(e));
        return false;
    }
}

bool LogDayView::readLogFile(const QString &path)
{
    // Both guards end on every return path, so drawing and the cursor come back after errors too.
    SuspendDrawing suspend(callGrid_);
    WaitCursor wait;
    model_.clear();
    try {
        // A folder path raises EFOpenError, which the catch below shows like any other read error.
        if (QFileInfo(path).isDir())
            throw platform::EFOpenError(
                QStringLiteral("Datei %1 kann nicht geöffnet werden. Es ist ein Ordner.").arg(path));
        // The grid reads the calls it paints from the file; it holds only
        // each call's place and time.
        model_.setFile(path);
        fitTallRows();
        callGrid_->horizontalHeader()->setSortIndicator(ColTime, Qt::DescendingOrder);
        showEntryCount();
        if (journal_)
            journal_->setDay(LogFileDay(QFileInfo(path).fileName()).value_or(QDate::currentDate()));
        return true;
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Kalvio - Logframe - ReadLogFile\r\n") + platform::describeException(e));
        return false;
    }
}

void LogDayView::fitTallRows()
{
    // Only calls with a stored name have two lines.
    const int tall = 2 * callGrid_->fontMetrics().height() + 6;
    const int rows = model_.rowCount();
    for (int i = 0; i < rows; ++i)
        if (model_.hasTwoLines(i))
            callGrid_->setRowHeight(i, std::max(tall, 21));
        else if (callGrid_->rowHeight(i) != 21)
            callGrid_->setRowHeight(i, 21);
}

int LogDayView::callCount() const
{
    // With all desks shown, the journal model's rows are counted directly.
    if (journal_ && journal_->showsAllDesks())
        return journal_->model().rowCount();
    // Header row included, as the grid counts.
    return CountCalls(model_.rowCount() + 1, model_.emptyTimeCells());
}

void LogDayView::showEntryCount()
{
    // Without a form, no status update is sent.
    if (form_)
        form_->post(kMsgStatusPanel, callCount(), 0);
}

bool LogDayView::selectRecord(int record)
{
    const int row = model_.rowOfRecord(record);
    // A negative row means the record has no row in the grid, and nothing is selected.
    if (row < 0)
        return false;
    callGrid_->selectRow(row);
    callGrid_->scrollTo(model_.index(row, ColCaller), QAbstractItemView::PositionAtCenter);
    return true;
}

void LogDayView::printLog()
{
    int count = 0;
    try {
        // Any exception while counting cancels printing with a message.
        count = callCount();
    } catch (const std::exception &) {
        platform::ShowError(QStringLiteral("# Kalvio - PrintLog\r\nFehler beim ermitteln der Zeilen!"));
        return;
    }
    // An empty log is printed only after the user confirms.
    if (count < 1
        && !platform::AskYesNo(QStringLiteral("Das aktuelle Protokoll ist leer.\r\nMöchten Sie dennoch drucken?")))
        return;
    printGrid();
}

void LogDayView::printGrid()
{
    // A null chooser or a cancelled dialog ends here without a message.
    std::unique_ptr<QPrinter> printer = chooser_ ? chooser_(this) : nullptr;
    if (!printer)
        return;
    WaitCursor wait;
    // PrintLogTable fetches the local model's rows one index at a time and gets the current column
    // widths; a negative result is shown as a printer error.
    if (PrintLogTable(*printer, caption(), model_.rowCount(), [this](int row) { return model_.row(row); },
                      columnWidths()) < 0)
        platform::ShowError(QStringLiteral("# Kalvio - PrintLog\r\nEPrinter / Der Drucker konnte nicht geöffnet werden."));
}

} // namespace viewer
