/*
 * Runs the contact list frame: a caption bar, a grid over a preview pane in a vertical splitter,
 * and a letter bar beside them. The grid shows a ContactListModel fed from gridQuery. Ungrouped,
 * the grid row and the query's current record follow each other, with row = RecNo - 1. Grouped,
 * the model sorts and groups the rows in memory, and the selection is read from the model's id
 * cells. Most steps that reopen the query set Busy, disable the query's controls and the grid's
 * updates, show any exception in a message box, and restore all three at the end. SelectedId feeds
 * a 500 ms preview timer that draws the contact card and, when a call finder and a call-log folder
 * are set, asks a worker for the card's last calls.
 */
#include "viewer/contacts/ContactListView.h"

#include "viewer/contacts/ContactCallIndex.h"
#include "viewer/contacts/ContactDetailsWindow.h"
#include "viewer/contacts/ContactFilter.h"
#include "viewer/contacts/ContactViewParts.h"
#include "viewer/ViewerMessages.h"

#include "platform/Exceptions.h"
#include "platform/FormMessages.h"
#include "platform/MessageBox.h"
#include "widgets/CutLabel.h"
#include "widgets/EmptyViewHint.h"
#include "widgets/EnterKey.h"
#include "widgets/HtmlLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace viewer {

namespace {

// Width of the node column while grouped; setGroupedLook and sizeColumns both pin column 0 to it.
constexpr int kNodeWidth = 20;
// Places the node's centre line: cx = left + 12 / 2 + 2, so a cell starting at x 0 draws its box
// and line at x 8.
constexpr int kNodeIndent = 12;

// Group header rows: a gradient from #FFAD55 to white across the whole row
// with the bold header text in navy; the node column draws the open/close
// box and the tree lines in silver.
class ContactListDelegate : public QStyledItemDelegate {
public:
    // The view is kept to measure its viewport width for header rows and to draw the keyboard
    // focus frame.
    explicit ContactListDelegate(QTableView *view) : QStyledItemDelegate(view), view_(view) {}

    // Cells are painted three ways. A node cell is any column-0 cell with a valid NodeRole. A
    // header row is drawn only by its column-1 cell and left blank in every other column. Every
    // other cell is painted by the base delegate.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QVariant node = index.data(ContactListModel::NodeRole);
        if (index.column() == 0 && node.isValid()) {
            paintNode(p, option, node.toInt());
            return;
        }
        const QString html = index.data(ContactListModel::MiniHtmlRole).toString();
        const auto *model = static_cast<const ContactListModel *>(index.model());
        // A header row's text is painted once, from column 1 to the viewport's right edge. Later
        // columns return without painting so they do not overdraw it.
        if (model->isHeader(index.row())) {
            if (index.column() != 1)
                return; // the header cell of column 1 covers the row
            // The rectangle starts at the cell's left edge but takes its width from the viewport,
            // so the gradient runs past every later column to the visible right edge.
            const QRect row(option.rect.left(), option.rect.top(),
                            view_->viewport()->width() - option.rect.left(), option.rect.height());
            QLinearGradient g(row.topLeft(), row.topRight());
            g.setColorAt(0, QColor(0xFF, 0xAD, 0x55));
            g.setColorAt(1, Qt::white);
            p->fillRect(row, g);
            // The selection colour has alpha 160, so the orange-to-white gradient still shows
            // through on a selected header row.
            if (option.state & QStyle::State_Selected)
                p->fillRect(row, QColor(0xB6, 0xCA, 0xEA, 160));
            // The mini-HTML is centred vertically at top + (row height - document height) / 2; a
            // 22-pixel row with a 16-pixel document starts its text 3 pixels down.
            MiniHtmlDocument doc;
            doc.setDefaultFont(option.font);
            doc.setTextColor(QColor(0, 0, 0x80));
            doc.setHtml(html);
            p->save();
            p->setPen(QColor(0, 0, 0x80));
            doc.paint(p, QPointF(row.left() + 3, row.top() + (row.height() - doc.height()) / 2));
            p->restore();
            // The keyboard's place on a header row, which has no cell of its own.
            if (view_->hasFocus() && view_->currentIndex().row() == index.row()) {
                QStyleOptionFocusRect focus;
                focus.initFrom(view_);
                focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
                focus.rect = row.adjusted(1, 1, -1, -1);
                focus.backgroundColor = Qt::white;
                view_->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, view_);
            }
            return;
        }
        QStyledItemDelegate::paint(p, option, index);
    }

private:
    // Node 3 draws a full-height line with a branch to the right. Nodes 1 and 2 draw an 8 by 8 box
    // with a minus stroke, and node 1 adds the vertical stroke that makes it a plus. Any other
    // value leaves only the base fill.
    void paintNode(QPainter *p, const QStyleOptionViewItem &option, int node) const
    {
        p->save();
        const QRect r = option.rect;
        p->fillRect(r, option.palette.base());
        p->setPen(QColor(0xC0, 0xC0, 0xC0));
        const int cx = r.left() + kNodeIndent / 2 + 2;
        const int cy = r.center().y();
        if (node == 3) {
            p->drawLine(cx, r.top(), cx, r.bottom());
            p->drawLine(cx, cy, r.right() - 2, cy);
        } else if (node == 1 || node == 2) {
            // With cx 8 the box spans x 4 to 11, and its strokes are inset 2 pixels inside the
            // frame.
            const QRect box(cx - 4, cy - 4, 8, 8);
            p->fillRect(box, Qt::white);
            p->drawRect(box);
            p->setPen(QColor(0x40, 0x40, 0x40));
            p->drawLine(box.left() + 2, cy, box.right() - 2, cy);
            if (node == 1)
                p->drawLine(cx, box.top() + 2, cx, box.bottom() - 2);
        }
        p->restore();
    }

    QTableView *view_;
};

} // namespace

// Builds the widgets, installs the delegate and grid settings, and wires the query callbacks,
// header, selection and click signals. No query is opened until dbConnect.
ContactListView::ContactListView(DatabaseConnection *connection, platform::FormMessages *messages, QWidget *parent)
    : QFrame(parent), connection_(connection), messages_(messages)
{
    setObjectName(QStringLiteral("contactList"));
    previewCalls_ = new ContactCallsAsker(this);
    // A worker's answer is appended to the card lines stored when the question was asked, so the
    // card drawn first stays above the call lines.
    connect(previewCalls_, &ContactCallsAsker::answered, this, [this](const std::vector<ContactCall> &calls) {
        previewLabel->setLines(previewCard_ + LastCallLines(calls));
    });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    captionLabel = AddCaptionBar(this, outer);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    previewSplitter = new QSplitter(Qt::Vertical, this);
    previewSplitter->setObjectName(QStringLiteral("RzSplitter1"));
    contactGrid = new QTableView(previewSplitter);
    contactGrid->setObjectName(QStringLiteral("DBAdvStringGrid1"));
    model = new ContactListModel(this);
    contactGrid->setModel(model);
    // The hint text is built each time it is shown, so it reflects the letter filter in force at
    // that moment.
    new widgets::EmptyViewHint(contactGrid, [this] { return EmptyContactsAdvice(FilterLetter); });
    // Enter goes through the double-click path, which posts the edit message for the current row.
    widgets::EnterActsAsDoubleClick(contactGrid);
    // Tab leaves the grid instead of moving between its cells.
    contactGrid->setTabKeyNavigation(false);
    contactGrid->setItemDelegate(new ContactListDelegate(contactGrid));
    contactGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    contactGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    contactGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    contactGrid->setWordWrap(false);
    contactGrid->verticalHeader()->hide();
    contactGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is fixed at the font's height plus 6, and the header delegate centres its text
    // within it.
    contactGrid->verticalHeader()->setDefaultSectionSize(contactGrid->fontMetrics().height() + 6);
    QHeaderView *header = contactGrid->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSortIndicatorShown(true);
    // Matches the default sort that dbConnect sets, contbez ascending, since contbez is field 0
    // and so column 0 ungrouped.
    header->setSortIndicator(0, Qt::AscendingOrder);
    header->setSectionsClickable(true);
    header->setStretchLastSection(true);
    // One start width per field in grid order; the array has exactly ContactListFieldCount
    // entries, and sizeColumns later replaces these widths.
    const int widths[] = {116, 71, 25, 80, 25, 32};
    for (int c = 0; c < ContactListFieldCount; ++c)
        header->resizeSection(c, widths[c]);
    QPalette gp = contactGrid->palette();
    // The same blue the header delegate lays over selected group rows, with black text to stay
    // readable on it.
    gp.setColor(QPalette::Highlight, QColor(0xB6, 0xCA, 0xEA));
    gp.setColor(QPalette::HighlightedText, Qt::black);
    contactGrid->setPalette(gp);

    previewBox = new QScrollArea(previewSplitter);
    previewBox->setWidgetResizable(true);
    previewBox->setBackgroundRole(QPalette::Base);
    previewLabel = new HtmlLabel;
    previewLabel->setObjectName(QStringLiteral("HTMLStaticText1"));
    previewLabel->setAutoFillBackground(true);
    QPalette hp = previewLabel->palette();
    hp.setColor(QPalette::Window, Qt::white);
    previewLabel->setPalette(hp);
    previewLabel->setImages({ContactCardPicture(24)});
    previewBox->setWidget(previewLabel);
    previewSplitter->addWidget(contactGrid);
    previewSplitter->addWidget(previewBox);
    // Extra height goes to the grid; the preview pane keeps its size when the window grows.
    previewSplitter->setStretchFactor(0, 1);
    previewSplitter->setStretchFactor(1, 0);
    previewSplitter->setSizes({300, 150});
    body->addWidget(previewSplitter, 1);

    letters = new LetterBar(this);
    body->addWidget(letters);
    outer->addLayout(body, 1);

    // The timer is repeating, but onPreviewTimeout stops it first, so each start gives one
    // timeout. Every restart pushes the delay back, so fast scrolling shows only the card of the
    // row where it stops.
    previewTimer.setInterval(500);
    previewTimer.setSingleShot(false);
    connect(&previewTimer, &QTimer::timeout, this, &ContactListView::onPreviewTimeout);

    // After open and after every scroll the selected id is reread and the preview restarted.
    // Before a scroll the pending preview is cancelled. All three act only while ungrouped.
    gridQuery.AfterOpen = [this](DatabaseQuery &) { onQueryScrolled(); };
    gridQuery.AfterScroll = [this](DatabaseQuery &) { onQueryScrolled(); };
    gridQuery.BeforeScroll = [this](DatabaseQuery &) { onQueryScrolling(); };

    connect(letters, &LetterBar::letterClicked, this, &ContactListView::onLetterClicked);
    connect(header, &QHeaderView::sectionClicked, this, &ContactListView::sortByHeader);
    connect(header, &QHeaderView::sectionMoved, this,
            [this](int, int oldVisual, int newVisual) { onGridColumnMoved(oldVisual, newVisual); });
    // syncing_ is set while selectRow moves the current index, so a row change made in code does
    // not move the query or reread the id.
    connect(contactGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (!syncing_ && current.isValid())
                    onGridRowChanged(current.row());
            });
    // Only a click in the node column of a header row toggles its group. Closing goes straight to
    // the model, while opening goes through expandGroup, which ignores the click while Busy.
    connect(contactGrid, &QTableView::clicked, this, [this](const QModelIndex &index) {
        if (Grouped && index.column() == 0 && model->isHeader(index.row())) {
            if (model->isOpen(index.row()))
                model->setOpen(index.row(), false); // ContractNode does nothing more
            else
                expandGroup(index.row());
        }
    });
    connect(contactGrid, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { onGridDoubleClicked(index.row()); });
}

// The timer is stopped and the three query callbacks are cleared, so no query event runs a lambda
// that captures this frame once destruction has begun.
ContactListView::~ContactListView()
{
    previewTimer.stop();
    gridQuery.AfterOpen = nullptr;
    gridQuery.AfterScroll = nullptr;
    gridQuery.BeforeScroll = nullptr;
}

// ----------------------------------------------------------------- connection

bool ContactListView::dbConnect(const QString &groupColumn)
{
    // Every filter, sort, selection and grouping field is reset to the defaults before the query
    // is reopened, so a failed open still leaves consistent state.
    WaitCursor wait;
    FilterLetter.clear();
    FilterCondition.clear();
    SortDirection = QStringLiteral("ASC");
    SortColumn = QStringLiteral("contbez");
    SelectedId = -1;
    Grouped = false;
    GroupColumn.clear();
    Busy = false;
    contactGrid->setColumnHidden(model->idColumn(), true);
    captionLabel->setCaption(QStringLiteral("Kontakte (alle)"));
    contactGrid->setUpdatesEnabled(false);
    bool ok = true;
    try {
        gridQuery.Close();
        gridQuery.setConnection(connection_);
        // With a group column, a statement for no contacts is opened first; toGroup is then forced
        // past its active check and reopens with all contacts itself.
        gridQuery.SQL = groupColumn.isEmpty() ? AllContactsStatement() : NoContactsStatement();
        gridQuery.Open();
        fillGrid();
        sizeColumns();
        // The status is posted only when the open left the query active.
        if (gridQuery.Active())
            postStatus();
        if (!groupColumn.isEmpty())
            toGroup(groupColumn, true);
    } catch (const std::exception &e) {
        // Any exception makes the call return false, but grid updates are enabled and the letter
        // bar reset either way.
        platform::ShowError(QStringLiteral("# Contactlistframe - DBConnect\r\n") + platform::describeException(e));
        ok = false;
    }
    contactGrid->setUpdatesEnabled(true);
    letters->setDown(0);
    return ok;
}

void ContactListView::dbDisconnect()
{
    try {
        previewTimer.stop();
        gridQuery.Close();
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactlistframe - DBDisconnect\r\n") + platform::describeException(e));
    }
}

// ----------------------------------------------------------------- filter, sort

void ContactListView::onLetterClicked(int tag)
{
    // The pressed letter button is shown down before the filter is applied, even if reopening the
    // query then fails.
    letters->setDown(tag);
    setLetterFilter(tag);
}

void ContactListView::setLetterFilter(int tag)
{
    // ApplyLetterButton receives the sort column and filter fields for the tag. The query is then
    // rebuilt with the current SortColumn and SortDirection.
    ApplyLetterButton(tag, SortColumn, FilterLetter, FilterCondition);
    getDBSortFilter(SortColumn, SortDirection);
    updateCaption();
}

void ContactListView::updateCaption() { captionLabel->setCaption(ListCaption(FilterLetter, SortColumn)); }

// Ungrouped, a header click re-sorts in the database and flips the direction for a repeated
// column. Grouped, it sorts the model in memory and keeps the open groups.
void ContactListView::sortByHeader(int column)
{
    QHeaderView *header = contactGrid->horizontalHeader();
    WaitCursor wait;
    if (!Grouped) {
        QString field;
        try {
            field = ContactListFieldName(model->fieldOfColumn(column));
        } catch (const std::exception &e) {
            platform::ShowError(QStringLiteral("# Contactlistframe - CanSort\r\n") + platform::describeException(e)
                                + QStringLiteral("\r\nAufgabe kann nicht ausgeführt werden!"));
            return;
        }
        // A column whose field has no name, such as the node column, is not sortable, and the
        // click does nothing.
        if (field.isEmpty())
            return;
        try {
            // The indicator moves only when the reopen succeeded, and shows the direction that
            // setSQLFilter stored.
            if (sortByField(field))
                header->setSortIndicator(column, SortDirection != QLatin1String("ASC") ? Qt::DescendingOrder
                                                                                        : Qt::AscendingOrder);
        } catch (const std::exception &e) {
            platform::ShowError(QStringLiteral("# Contactlistframe - CanSort\r\n") + platform::describeException(e)
                                + QStringLiteral("\r\nOperation kann nicht ausgeführt werden!"));
        }
        return;
    }
    if (column == 0)
        return;
    const int field = model->fieldOfColumn(column);
    if (field < 0)
        return;
    SortColumn = ContactListFieldName(field);
    // The model's current order is flipped: descending becomes ascending and ascending becomes
    // descending. SortDirection is kept in the same flipped sense.
    const bool descending = model->sortOrder() == Qt::DescendingOrder;
    SortDirection = descending ? QStringLiteral("ASC") : QStringLiteral("DESC");
    Busy = true;
    // Sorting rebuilds the grouped rows, so the open groups are saved by header text and reopened
    // afterwards; Busy keeps the row changes this causes from being handled.
    const QStringList open = model->openHeaders();
    model->sortGrouped(column, descending ? Qt::AscendingOrder : Qt::DescendingOrder);
    model->openHeaders(open);
    Busy = false;
    header->setSortIndicator(column, model->sortOrder());
}

bool ContactListView::sortByField(const QString &field)
{
    // A repeated click on a column sorted ascending gives DESC; any other click gives ASC. Sorted
    // by contbez ascending, a click on plz gives plz ASC, a second click plz DESC, a third plz
    // ASC.
    const QString direction =
        field == SortColumn && SortDirection == QLatin1String("ASC") ? QStringLiteral("DESC") : QStringLiteral("ASC");
    return getDBSortFilter(field, direction);
}

// Reopens the query with the letter filter and the given order. Grouped, it ungroups, reopens,
// restores the model's sort column ascending, and regroups with every group closed. Returns
// whether the reopen succeeded.
bool ContactListView::getDBSortFilter(const QString &column, const QString &direction)
{
    WaitCursor wait;
    contactGrid->setUpdatesEnabled(false);
    gridQuery.disableControls();
    Busy = true;
    bool result = false;
    // Runs on every exit path. Ungrouped, it selects the query's current record, which is 1-based
    // RecNo, so RecNo 1 is row 0; an inactive query clears the selection.
    auto finish = [&] {
        gridQuery.enableControls();
        Busy = false;
        contactGrid->setUpdatesEnabled(true);
        if (!Grouped)
            selectRow(gridQuery.Active() ? gridQuery.RecNo() - 1 : -1);
    };
    // An empty database name counts as no connection; the shown message and finish run before
    // returning false.
    if (gridQuery.databaseName().isEmpty()) {
        platform::ShowError(QStringLiteral("# Contactlistframe - GetDBSortFilter\r\nKeine Verbindung zur Datenbank, "
                                           "Operation kann nicht ausgeführt werden!"));
        finish();
        return false;
    }
    try {
        if (!Grouped) {
            result = setSQLFilter(column, direction);
            fillGrid();
        } else {
            try {
                ungroupGrid();
            } catch (const std::exception &e) {
                platform::ShowError(QStringLiteral("# Contactlistframe - GetDBSortFilter\r\n") + platform::describeException(e)
                                    + QStringLiteral("\r\nOperation kann nicht ausgeführt werden!"));
                finish();
                return false;
            }
            // With a GroupColumn that names no grid field, the list is left ungrouped and the
            // result stays false.
            const int field = ContactListFieldOf(GroupColumn);
            if (field >= 0) {
                // The model's sort column is read before the new query is set, then reapplied
                // ascending before grouping, so the groups come back sorted on the same column.
                const int sortColumn = model->sortColumn();
                if (setSQLFilter(column, direction)) {
                    model->setQuery(&gridQuery);
                    SortDirection = QStringLiteral("ASC");
                    SelectedId = -1;
                    model->sortGrouped(sortColumn, Qt::AscendingOrder);
                    groupGrid(field);
                    previewTimer.start();
                    result = true;
                }
            }
        }
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactlistframe - GetDBSortFilter\r\n") + platform::describeException(e)
                            + QStringLiteral("\r\nOperation kann nicht ausgeführt werden!"));
        result = false;
    }
    finish();
    return result;
}

// SortColumn and SortDirection change only after Open succeeds. A failure shows the error and
// returns false, possibly after the query was already closed.
bool ContactListView::setSQLFilter(const QString &column, const QString &direction)
{
    try {
        gridQuery.Close();
        // The filter condition is used only while a letter is chosen; with no letter the statement
        // lists every contact.
        gridQuery.SQL = ListStatement(FilterLetter.isEmpty() ? QString() : FilterCondition, column, direction);
        gridQuery.Open();
        postStatus();
        SortColumn = column;
        SortDirection = direction;
        return true;
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactlistframe - GetDBSortFilter - SetSQLFilter\r\n") + platform::describeException(e)
                            + QStringLiteral("\r\nOperation kann nicht ausgeführt werden!"));
        return false;
    }
}

// ----------------------------------------------------------------- grouping

void ContactListView::toGroup(const QString &column, bool force)
{
    if (!force && !gridQuery.Active()) {
        platform::ShowError(QStringLiteral(
            "# Contactlistframe - ToGroup\r\nAufgabe kann nicht ausgeführt werden.\r\nKeine Verbindung zur Datenbank!"));
        return;
    }
    WaitCursor wait;
    contactGrid->setUpdatesEnabled(false);
    gridQuery.disableControls();
    Busy = true;
    auto finish = [&] {
        gridQuery.enableControls();
        Busy = false;
        contactGrid->setUpdatesEnabled(true);
    };
    // Regrouping by another column ungroups first. If that throws, the error is shown and the old
    // grouping stays.
    if (Grouped) {
        if (column == GroupColumn) {
            finish();
            return;
        }
        try {
            ungroupGrid();
        } catch (const std::exception &e) {
            platform::ShowError(QStringLiteral("# Contactlistframe - ToGroup (onUngroup)\r\n") + platform::describeException(e));
            finish();
            return;
        }
    }
    // A name that is no grid field leaves the query untouched.
    const int field = ContactListFieldOf(column);
    if (field >= 0) {
        try {
            gridQuery.Close();
            gridQuery.SQL = AllContactsStatement();
            gridQuery.Open();
            // The in-memory sort is reset to grid column 1 ascending before the new rows are
            // handed to the model.
            model->sortGrouped(1, Qt::AscendingOrder);
            model->setQuery(&gridQuery);
            postStatus();
            FilterLetter.clear();
            FilterCondition.clear();
            SortDirection = QStringLiteral("ASC");
            SortColumn = QStringLiteral("contbez");
            SelectedId = -1;
            captionLabel->setCaption(QStringLiteral("Kontakte (alle)"));
            letters->setDown(0);
            sizeColumns();
            groupGrid(field);
            // Grouped and GroupColumn are set only after groupGrid has run, so an exception during
            // the reopen leaves them unset.
            Grouped = true;
            GroupColumn = column;
        } catch (const std::exception &e) {
            platform::ShowError(QStringLiteral("# Contactlistframe - ToGroup\r\n") + platform::describeException(e));
        }
    }
    finish();
}

// Does nothing unless grouped, and refuses with a message when the query is inactive. Otherwise it
// ungroups and reopens all contacts with default sort and no filter.
void ContactListView::noGroup()
{
    if (!Grouped)
        return;
    if (!gridQuery.Active()) {
        platform::ShowError(QStringLiteral(
            "# Contactlistframe - NoGroup\r\nAufgabe kann nicht ausgeführt werden.\r\nKeine Verbindung zur Datenbank!"));
        return;
    }
    WaitCursor wait;
    gridQuery.disableControls();
    contactGrid->setUpdatesEnabled(false);
    Busy = true;
    try {
        FilterLetter.clear();
        FilterCondition.clear();
        SortDirection = QStringLiteral("ASC");
        SortColumn = QStringLiteral("contbez");
        SelectedId = -1;
        // If ungrouping throws, Grouped stays true, and the selection step after the catch is
        // skipped.
        ungroupGrid();
        Grouped = false;
        GroupColumn.clear();
        gridQuery.Close();
        gridQuery.SQL = AllContactsStatement();
        gridQuery.Open();
        fillGrid();
        postStatus();
        captionLabel->setCaption(QStringLiteral("Kontakte (alle)"));
        letters->setDown(0);
        // Column 0 is contbez again once the node column is gone, matching the reset SortColumn.
        contactGrid->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactlistframe - NoGroup\r\n") + platform::describeException(e));
    }
    gridQuery.enableControls();
    Busy = false;
    contactGrid->setUpdatesEnabled(true);
    sizeColumns();
    // Selection runs only after controls are enabled again, from the query's current record.
    if (!Grouped)
        selectRow(gridQuery.Active() ? gridQuery.RecNo() - 1 : -1);
}

// Groups the model by the field, applies the grouped header look, closes every group, and points
// the sort indicator at the model's sort column.
void ContactListView::groupGrid(int field)
{
    const QString column = ContactListFieldName(field);
    model->group(field, GroupHeaderPrefix(column));
    setGroupedLook(true);
    // Rows are found by id only among open groups' rows, so callers reopen groups themselves
    // afterwards, by header text.
    model->closeAll();
    const int sortColumn = model->sortColumn();
    contactGrid->horizontalHeader()->setSortIndicator(sortColumn, model->sortOrder());
}

void ContactListView::ungroupGrid()
{
    // Every group is opened before ungrouping.
    model->openAll();
    model->ungroup();
    setGroupedLook(false);
}

// Column meanings change between layouts, since grouped column 0 is the node column. Any moved
// sections are put back in logical order, and moving is allowed only ungrouped.
void ContactListView::setGroupedLook(bool grouped)
{
    QHeaderView *header = contactGrid->horizontalHeader();
    // Moved columns go back to their places: the model's columns change meaning.
    for (int logical = 0; logical < ContactListFieldCount; ++logical) {
        const int visual = header->visualIndex(logical);
        // Each move here is made while the callers hold Busy, so onGridColumnMoved shows nothing
        // for it.
        if (visual != logical)
            header->moveSection(visual, logical);
    }
    header->setSectionsMovable(!grouped);
    if (grouped) {
        header->setSectionResizeMode(0, QHeaderView::Fixed);
        header->resizeSection(0, kNodeWidth);
    } else {
        header->setSectionResizeMode(0, QHeaderView::Interactive);
    }
    // idColumn is ContactListFieldCount - 1 in both layouts, so the same column is hidden again
    // after each switch.
    contactGrid->setColumnHidden(model->idColumn(), true);
}

// ----------------------------------------------------------------- refresh

void ContactListView::gridRefresh(int mode, int id)
{
    if (!gridQuery.Active()) {
        platform::ShowError(QStringLiteral(
            "# Contactlistframe - GridRefresh\r\nKeine Verbindung zur Datenbank!\r\nAnzeige kann nicht aktualisiert werden."));
        return;
    }
    WaitCursor wait;
    contactGrid->setUpdatesEnabled(false);
    const int rowBefore = currentRow();
    gridQuery.disableControls();
    Busy = true;
    SelectedId = -1;
    // groupedRowAfterRefresh sets this only on the grouped path. Otherwise, including after an
    // exception, the selection follows the query's current record.
    int selectAfter = -2; // -2: follow the data set
    try {
        QStringList openGroups;
        const int sortColumn = model->sortColumn();
        const Qt::SortOrder sortOrder = model->sortOrder();
        // Open groups and sort are captured before ungrouping, because ungroupGrid opens every
        // group.
        if (Grouped) {
            openGroups = model->openHeaders();
            ungroupGrid();
        }
        gridQuery.Close();
        gridQuery.Open();
        if (Grouped) {
            model->setQuery(&gridQuery);
            model->sortGrouped(sortColumn, sortOrder);
            groupGrid(ContactListFieldOf(GroupColumn));
            openLastNodes(openGroups);
            selectAfter = groupedRowAfterRefresh(mode, id, rowBefore);
            previewTimer.start();
        } else {
            fillGrid();
            moveQueryAfterRefresh(mode, id, rowBefore);
        }
        postStatus();
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactlistframe - GridRefresh\r\n") + platform::describeException(e)
                            + QStringLiteral("\r\nAnzeige kann nicht aktualisiert werden."));
    }
    gridQuery.enableControls();
    Busy = false;
    contactGrid->setUpdatesEnabled(true);
    if (selectAfter != -2)
        selectRow(selectAfter);
    else
        selectRow(gridQuery.Active() && gridQuery.RecordCount() > 0 ? gridQuery.RecNo() - 1 : -1);
}

// Grouped: the row to select after a refresh, and the id it holds.
// mode 0 selects `id`, mode 1 keeps the row when it still holds `id`, mode 2
// keeps the position.
int ContactListView::groupedRowAfterRefresh(int mode, int id, int previousRow)
{
    int row = -1;
    if (mode == 0) {
        row = searchRow(id);
    } else if (mode == 1) {
        if (!model->isHeader(previousRow) && model->idAt(previousRow) == QString::number(id))
            row = previousRow;
        else
            row = searchRow(id);
    }
    if (row < 0)
        row = previousRow;
    if (row >= model->rowCount())
        row = model->rowCount() - 1;
    // Modes 0 and 1 take id as the selection even when no row holds it. Mode 2 reads the chosen
    // row's id, and a header row or a row out of range gives -1.
    if (mode == 0 || mode == 1) {
        SelectedId = id;
    } else {
        bool ok = false;
        const int selected = model->idAt(row).toInt(&ok);
        SelectedId = ok ? selected : -1;
    }
    return row;
}

// Ungrouped: the database row to make current after a refresh (modes as above).
void ContactListView::moveQueryAfterRefresh(int mode, int id, int previousRow)
{
    const int count = gridQuery.RecordCount();
    if (mode == 0) {
        if (!gridQuery.locate(QStringLiteral("id"), id, true))
            gridQuery.setRecNo(previousRow + 1);
    } else if (mode == 1) {
        if (previousRow >= 0 && model->idAt(previousRow) == QString::number(id))
            gridQuery.setRecNo(previousRow + 1);
        else if (!gridQuery.locate(QStringLiteral("id"), id, true))
            gridQuery.setRecNo(previousRow + 1);
    } else {
        // Mode 2 clamps the old row into 0 to count - 1. previousRow 12 with 10 records gives
        // RecNo 10, and -1 gives RecNo 1; with no records the clamp yields RecNo 0.
        gridQuery.setRecNo(std::min(std::max(previousRow, 0), count - 1) + 1);
    }
    // The scroll events did not fire when the row stayed the current one.
    if (count > 0)
        onQueryScrolled();
}

// Looks among the visible rows first. If the id is not there, it searches the closed groups too,
// which may open the group that holds it.
int ContactListView::searchRow(int id)
{
    const int row = searchRow_DBID(id);
    return row > 0 || (row == 0 && model->idAt(0) == QString::number(id)) ? row : searchRowOnNode(id);
}

// Only visible rows are searched, and header rows are skipped. A row inside a closed group is not
// found here.
int ContactListView::searchRow_DBID(int id)
{
    try {
        const QString key = QString::number(id);
        for (int r = 0; r < model->rowCount(); ++r)
            if (!model->isHeader(r) && model->idAt(r) == key)
                return r;
        return -1;
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactlistframe - GridRefresh - SearchRow_DBID\r\n") + platform::describeException(e));
        return -1;
    }
}

// Opens every group to find the header over the id's row. It then closes all and reopens the
// earlier open groups plus that one, and searches again, because row numbers change with the open
// groups.
int ContactListView::searchRowOnNode(int id)
{
    try {
        QStringList keep = model->openHeaders();
        model->openAll();
        const int row = searchRow_DBID(id);
        if (row >= 0) {
            const int header = model->headerOf(row);
            if (header >= 0 && !keep.contains(model->headerText(header)))
                keep << model->headerText(header);
        }
        model->closeAll();
        openLastNodes(keep);
        return searchRow_DBID(id);
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactlistframe - GridRefresh - SearchRowOnNode\r\n") + platform::describeException(e));
        return -1;
    }
}

void ContactListView::openLastNodes(const QStringList &headers)
{
    try {
        model->openHeaders(headers);
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactlistframe - GridRefresh - OpenLastNodes\r\n") + platform::describeException(e));
    }
}

// ----------------------------------------------------------------- grid, query

void ContactListView::fillGrid()
{
    model->setQuery(&gridQuery);
    if (!Grouped && !gridQuery.controlsDisabled())
        selectRow(gridQuery.Active() && gridQuery.RecordCount() > 0 ? gridQuery.RecNo() - 1 : -1);
}

// Posts the record count to the status panel, with 0 for an inactive or empty query; without a
// message sink nothing is posted.
void ContactListView::postStatus()
{
    if (!messages_)
        return;
    const int count = gridQuery.Active() ? gridQuery.RecordCount() : 0;
    messages_->post(kMsgStatusPanel, count < 1 ? 0 : count, 1);
}

// Columns are sized to their contents plus 10, capped at 250: content 60 wide gives 70, content
// 300 gives 250. The node column is then pinned to its width.
void ContactListView::sizeColumns()
{
    contactGrid->resizeColumnsToContents();
    QHeaderView *header = contactGrid->horizontalHeader();
    // One very long label must not push every other column out of sight.
    // (The frame may not be laid out yet, so the limit is fixed.)
    constexpr int widest = 250;
    for (int c = 0; c < ContactListFieldCount; ++c)
        if (!(Grouped && c == 0))
            header->resizeSection(c, std::min(widest, header->sectionSize(c) + 10));
    if (Grouped)
        header->resizeSection(0, kNodeWidth);
    // The names (contact, street) take the spare width of a wider window;
    // postcode, town and category keep theirs.
    for (int c = 0; c < model->columnCount(); ++c)
        header->setSectionResizeMode(c, QHeaderView::Interactive);
    // columnOfField maps the two name fields to their columns in either layout, so stretching
    // follows them when grouping moves them.
    for (int field : {FieldContbez, FieldStr})
        header->setSectionResizeMode(model->columnOfField(field), QHeaderView::Stretch);
}

int ContactListView::currentRow() const
{
    const QModelIndex current = contactGrid->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// Selects a whole row while syncing_ blocks the row-change handler. Grouped, it targets column 1
// because column 0 is the node column. A row out of range clears the selection.
void ContactListView::selectRow(int row)
{
    syncing_ = true;
    if (row >= 0 && row < model->rowCount()) {
        const QModelIndex index = model->index(row, Grouped ? 1 : 0);
        contactGrid->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        contactGrid->scrollTo(index);
    } else {
        contactGrid->selectionModel()->clear();
    }
    syncing_ = false;
}

// Ungrouped only: reads the current record's id, or -1 when inactive, at eof or on a read failure,
// then restarts the preview delay.
void ContactListView::onQueryScrolled()
{
    if (Grouped)
        return;
    try {
        SelectedId = gridQuery.Active() && !gridQuery.eof() ? gridQuery.fieldByName(QStringLiteral("id")).asInteger() : -1;
    } catch (const std::exception &) {
        SelectedId = -1;
    }
    previewTimer.start();
}

void ContactListView::onQueryScrolling()
{
    if (!Grouped)
        previewTimer.stop();
}

// Ignored while Busy. Ungrouped, it moves the query to the row, whose scroll events then update
// SelectedId and the preview. Grouped, it reads the id from the model and restarts the preview.
void ContactListView::onGridRowChanged(int row)
{
    if (Busy)
        return;
    if (!Grouped) {
        gridQuery.setRecNo(row + 1);
        return;
    }
    previewTimer.stop();
    readSelectedFromRow(row, "# Contactlistframe - RowChanging\r\n");
    previewTimer.start();
}

// SelectedId becomes -1 for a header row, an empty id cell, or text that is no integer; the last
// case also shows an error under the given heading.
void ContactListView::readSelectedFromRow(int row, const char *heading)
{
    if (model->isHeader(row)) {
        SelectedId = -1;
        return;
    }
    const QString id = model->idAt(row);
    if (id.isEmpty()) {
        SelectedId = -1;
        return;
    }
    bool ok = false;
    const int value = id.toInt(&ok);
    if (!ok) {
        platform::ShowError(QString::fromUtf8(heading) + QStringLiteral("EConvertError / '") + id
                            + QStringLiteral("' ist kein gültiger Integerwert"));
        SelectedId = -1;
        return;
    }
    SelectedId = value;
}

// Opening a group inserts rows below its header, so SelectedId is read again from whatever row is
// now current.
void ContactListView::expandGroup(int row)
{
    if (Busy)
        return;
    previewTimer.stop();
    model->setOpen(row, true);
    readSelectedFromRow(currentRow(), "# Contactlistframe - OnExpandNode\r\n");
}

// Row -1 means no cell was hit; any row posts the edit message without an id, leaving the handler
// to use the current selection.
void ContactListView::onGridDoubleClicked(int row)
{
    if (row >= 0 && messages_)
        messages_->post(kMsgEditSelectedContact, 0, 0);
}

// A column move by the user shows its old and new visual positions; moves made while Busy or
// syncing are ignored.
void ContactListView::onGridColumnMoved(int fromIndex, int toIndex)
{
    if (Busy || syncing_)
        return;
    platform::ShowInformation(QStringLiteral("From: %1 To: %2").arg(fromIndex).arg(toIndex));
}

void ContactListView::setCallFinder(ContactCallFinder *finder)
{
    previewCalls_->setFinder(finder);
}

// Stops the timer and calls forget on the asker before drawing. Without a finder or a call-log
// folder, the card is drawn in one call that is given the folder. Otherwise the card is drawn
// first, its lines are kept, and the worker is asked for its calls.
void ContactListView::onPreviewTimeout()
{
    previewTimer.stop();
    previewCalls_->forget();
    if (!previewCalls_->finder() || callLogFolder_.isEmpty()) {
        fillContactCard(previewLabel, connection_, SelectedId, callLogFolder_);
        return;
    }
    // The card at once; its calls when the worker has found them.
    const std::optional<ContactCardRead> read = fillContactCard(previewLabel, connection_, SelectedId);
    // When no card could be read, no calls are asked for.
    if (!read)
        return;
    previewCard_ = previewLabel->lines();
    previewCalls_->ask(callLogFolder_, ContactForCalls(read->card.contbez, read->numbers), kCardCalls);
}

} // namespace viewer
