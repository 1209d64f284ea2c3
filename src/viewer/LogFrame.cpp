/*
 * Shows one call log as a painted caption bar above a read-only table bound to model_. ReadLogFile
 * rebuilds the whole model from a file, newest first, and AddItemToGrid appends a single row.
 * After a load or a header click, fitTallRows fixes the row heights by row index. ShowEntryCount
 * posts the call count to the owning form, and PrintLog asks chooser_ for a printer before handing
 * caption, rows and on-screen column widths to PrintLogTable. Failures are shown in a message box
 * and reported to the caller as false.
 */
#include "viewer/LogFrame.h"

#include "platform/Exceptions.h"
#include "platform/FormMessages.h"
#include "platform/MessageBox.h"
#include "shared/CallLog.h"
#include "viewer/LogPrint.h"
#include "viewer/ViewerMessages.h"
#include "widgets/CutLabel.h"
#include "widgets/GridRows.h"

#include <QApplication>
#include <QFileInfo>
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
    // The gradient runs from the left edge to the current width, so it is rebuilt on every paint
    // and follows resizes.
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
    // Qt stacks override cursors, so each WaitCursor needs exactly its own restore; the destructor
    // also restores on early returns and exceptions.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Drawing of a widget is suspended until the scope ends.
struct SuspendDrawing {
    // The previous updatesEnabled value is kept, so a nested suspension restores the outer state
    // instead of re-enabling drawing too early.
    explicit SuspendDrawing(QWidget *w) : w_(w), was_(w->updatesEnabled()) { w_->setUpdatesEnabled(false); }
    ~SuspendDrawing() { w_->setUpdatesEnabled(was_); }
    QWidget *w_;
    bool was_;
};

// Returns null when the dialog is cancelled; otherwise the caller owns the configured printer.
std::unique_ptr<QPrinter> askForPrinter(QWidget *parent)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(printer.get(), parent);
    if (dialog.exec() != QDialog::Accepted)
        return nullptr;
    return printer;
}

} // namespace

// chooser_ starts as askForPrinter; printGrid calls it to obtain the printer.
Tlogframe::Tlogframe(platform::FormMessages *form, QWidget *parent)
    : QWidget(parent), form_(form), model_(this), chooser_(askForPrinter)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new CaptionBar(this);
    bar->setFixedHeight(26);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(6, 0, 6, 0);
    CL1 = new TVMCutLabel(bar);
    CL1->setObjectName(QStringLiteral("CL1"));
    QFont f(QStringLiteral("Verdana"));
    f.setBold(true);
    f.setPointSize(9);
    CL1->setFont(f);
    CL1->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    barLayout->addWidget(CL1);
    layout->addWidget(bar);

    sg1 = new QTableView(this);
    sg1->setObjectName(QStringLiteral("sg1"));
    sg1->setModel(&model_);
    sg1->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg1->setSelectionMode(QAbstractItemView::SingleSelection);
    sg1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg1->setWordWrap(true);
    sg1->setAlternatingRowColors(true);
    sg1->setIconSize(QSize(16, 16));
    sg1->verticalHeader()->hide();
    // 21 px is both the default and the minimum row height, and fitTallRows uses the same 21 as
    // its baseline.
    sg1->verticalHeader()->setDefaultSectionSize(21);
    sg1->verticalHeader()->setMinimumSectionSize(21);
    sg1->setSortingEnabled(false);
    QHeaderView *h = sg1->horizontalHeader();
    h->setMinimumSectionSize(9);
    // One width per column in column order; the initializer has six values, so LogColumnCount must
    // stay six or the loop reads past them.
    const int widths[LogColumnCount] = {9, 37, 162, 116, 80, 181};
    for (int c = 0; c < LogColumnCount; ++c)
        sg1->setColumnWidth(c, widths[c]);
    h->setSectionResizeMode(ColHint, QHeaderView::Fixed);
    h->setSectionResizeMode(ColImage, QHeaderView::Fixed);
    h->setSectionResizeMode(ColCaller, QHeaderView::Stretch);
    // The initial indicator matches the newest-first order that ReadLogFile produces with
    // SortNewestFirst.
    h->setSortIndicator(ColTime, Qt::DescendingOrder);
    h->setSortIndicatorShown(true);
    h->setSectionsClickable(true);
    // View sorting is off, so the model sorts itself using the order the header indicator shows at
    // the click. Rows then move, and heights have to be refitted because they are stored per row
    // index.
    connect(h, &QHeaderView::sectionClicked, this, [this](int column) {
        const Qt::SortOrder order = sg1->horizontalHeader()->sortIndicatorOrder();
        model_.sort(column, order);
        fitTallRows();
    });
    layout->addWidget(sg1, 1);
}

Tlogframe::~Tlogframe() = default;

void Tlogframe::setCaption(const QString &caption) { CL1->setCaption(caption); }

QString Tlogframe::caption() const { return CL1->caption(); }

// Printing takes these widths so the printout keeps the on-screen column proportions.
QList<int> Tlogframe::columnWidths() const
{
    QList<int> w;
    for (int c = 0; c < LogColumnCount; ++c)
        w.append(sg1->columnWidth(c));
    return w;
}

// Unlike ResetLog, this posts no new entry count and keeps drawing on; it always returns true.
bool Tlogframe::ClearLog()
{
    setCaption(QString());
    model_.clear();
    NoLog = false;
    return true;
}

// The inner block lets drawing resume before the count is posted, so the status shows the emptied
// table.
void Tlogframe::ResetLog()
{
    {
        SuspendDrawing suspend(sg1);
        setCaption(QString());
        model_.clear();
    }
    ShowEntryCount();
}

// EnsureEmptyRow, keyed on the time column, provides the trailing row that setLastRow then fills.
// No heights are refitted and no count is posted here.
bool Tlogframe::AddItemToGrid(const TProtokollItem &item, int record)
{
    try {
        widgets::EnsureEmptyRow(&model_, ColTime);
        model_.setLastRow(LogRowOf(item, record));
        return true;
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Kalvio - Logframe - AddItemToGrid\r\n") + platform::describeException(e));
        return false;
    }
}

bool Tlogframe::ReadLogFile(const QString &path)
{
    // Both guards live until the function returns, so cursor and drawing are restored on success
    // and in the catch alike. Because the model is cleared before the try, a failed read leaves an
    // empty table.
    SuspendDrawing suspend(sg1);
    WaitCursor wait;
    model_.clear();
    try {
        // A folder path is turned into an open error with its own message instead of being handed
        // to ReadProtokollItems.
        if (QFileInfo(path).isDir())
            throw platform::EFOpenError(
                QStringLiteral("Datei %1 kann nicht geöffnet werden. Es ist ein Ordner.").arg(path));
        const std::vector<TProtokollItem> items = ReadProtokollItems(path);
        // All rows are built at once: the same rows as appending each call
        // with EnsureEmptyRow, without rescanning the grid per call.
        std::vector<LogRow> rows;
        rows.reserve(items.size());
        // The record number is the item's position in the file; selectRecord later finds rows by
        // it through rowOfRecord.
        for (size_t i = 0; i < items.size(); ++i)
            rows.push_back(LogRowOf(items[i], int(i)));
        SortNewestFirst(rows);
        model_.setRows(std::move(rows));
        // Heights are fitted after setRows because they belong to row indices. The indicator is
        // then reset, since a column the user sorted earlier no longer matches the fresh
        // newest-first order.
        fitTallRows();
        sg1->horizontalHeader()->setSortIndicator(ColTime, Qt::DescendingOrder);
        ShowEntryCount();
        return true;
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Kalvio - Logframe - ReadLogFile\r\n") + platform::describeException(e));
        return false;
    }
}

// For example, with a font height of 13 a tall row is 2*13+6 = 32 px, and the max keeps it at
// least 21. Other rows go back to 21 only when they differ, which avoids needless height changes.
void Tlogframe::fitTallRows()
{
    // Only calls with a stored name have two lines.
    const int tall = 2 * sg1->fontMetrics().height() + 6;
    const auto &rows = model_.rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].caller.contains(u'\r'))
            sg1->setRowHeight(int(i), std::max(tall, 21));
        else if (sg1->rowHeight(int(i)) != 21)
            sg1->setRowHeight(int(i), 21);
}

// CountCalls receives the row count plus one and the number of rows whose time cell is empty.
int Tlogframe::callCount() const
{
    // Header row included, as the grid counts.
    return CountCalls(model_.rowCount() + 1, model_.emptyTimeCells());
}

// Nothing is posted without a form; the count goes in the first parameter and 0 in the second.
void Tlogframe::ShowEntryCount()
{
    if (form_)
        form_->post(WMSTATUSPANEL, callCount(), 0);
}

// Returns false when no row holds the record; otherwise it selects the row and centres it on the
// caller column.
bool Tlogframe::selectRecord(int record)
{
    const int row = model_.rowOfRecord(record);
    if (row < 0)
        return false;
    sg1->selectRow(row);
    sg1->scrollTo(model_.index(row, ColCaller), QAbstractItemView::PositionAtCenter);
    return true;
}

// If counting fails, printing stops; an empty log is printed only after the user confirms.
void Tlogframe::PrintLog()
{
    int count = 0;
    try {
        count = callCount();
    } catch (const std::exception &) {
        platform::ShowError(QStringLiteral("# Kalvio - PrintLog\r\nFehler beim ermitteln der Zeilen!"));
        return;
    }
    if (count < 1
        && !platform::AskYesNo(QStringLiteral("Das aktuelle Protokoll ist leer.\r\nMöchten Sie dennoch drucken?")))
        return;
    printGrid();
}

// A missing chooser or a cancelled dialog ends silently; a negative result from PrintLogTable is
// shown as an error.
void Tlogframe::printGrid()
{
    std::unique_ptr<QPrinter> printer = chooser_ ? chooser_(this) : nullptr;
    if (!printer)
        return;
    WaitCursor wait;
    if (PrintLogTable(*printer, caption(), model_.rows(), columnWidths()) < 0)
        platform::ShowError(QStringLiteral("# Kalvio - PrintLog\r\nEPrinter / Der Drucker konnte nicht geöffnet werden."));
}

} // namespace viewer
