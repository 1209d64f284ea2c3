/*
 * Shows the contact list as a table fed by a database query, with an HTML preview pane below it
 * and a letter bar beside it, and lets the user filter by letter, sort by clicking headers and
 * group rows under collapsible headers. In the flat mode the query's current record and the
 * table's selected row are kept in step (record numbers start at 1, rows at 0), and the query's
 * scroll callbacks pick SelectedId. In the grouped mode the model holds and sorts the rows itself,
 * and the id is read from the selected row. Reloads disable updates and query controls and set
 * Busy so the row handlers ignore the rebuild. SelectedId feeds the preview, which timer T1
 * renders half a second after the selection stops changing; counts and double clicks reach the
 * main window as posted messages.
 */
#include "ContactListFrame.h"

#include "ContactDataView.h"
#include "ContactFilter.h"
#include "ContactViewParts.h"
#include "ViewerMessages.h"

#include "platform/Exceptions.h"
#include "platform/FormMessages.h"
#include "platform/MessageBox.h"
#include "widgets/CutLabel.h"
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

// Width of the node column while grouped; sizeColumns and setGroupedLook both force column 0 back
// to it.
constexpr int kNodeWidth = 20;
// Horizontal offset for the node drawing: the box and tree line are centred at left + 6 + 2, so 8
// pixels into the cell.
constexpr int kNodeIndent = 12;

// Group header rows: a gradient from #FFAD55 to white across the whole row
// with the bold header text in navy; the node column draws the open/close
// box and the tree lines in silver.
class ContactListDelegate : public QStyledItemDelegate {
public:
    explicit ContactListDelegate(QTableView *view) : QStyledItemDelegate(view), view_(view) {}

    // Node cells are painted by hand, header rows as one gradient band, and every other cell by
    // the default delegate.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QVariant node = index.data(ContactListModel::NodeRole);
        // Only column 0 carries NodeRole, so a valid NodeRole value there means a box or tree line
        // is drawn instead of text.
        if (index.column() == 0 && node.isValid()) {
            paintNode(p, option, node.toInt());
            return;
        }
        const QString html = index.data(ContactListModel::MiniHtmlRole).toString();
        const auto *model = static_cast<const ContactListModel *>(index.model());
        // Header rows have no real cells: column 1 paints the whole band and the other columns
        // paint nothing, so nothing shows through under it.
        if (model->isHeader(index.row())) {
            if (index.column() != 1)
                return; // the header cell of column 1 covers the row
            // The band runs from column 1's left edge to the viewport's right edge, not just the
            // cell width, so the header text is never clipped by column 1's size.
            const QRect row(option.rect.left(), option.rect.top(),
                            view_->viewport()->width() - option.rect.left(), option.rect.height());
            QLinearGradient g(row.topLeft(), row.topRight());
            g.setColorAt(0, QColor(0xFF, 0xAD, 0x55));
            g.setColorAt(1, Qt::white);
            p->fillRect(row, g);
            // A translucent selection blue is laid over the gradient so a selected header still
            // shows its gradient.
            if (option.state & QStyle::State_Selected)
                p->fillRect(row, QColor(0xB6, 0xCA, 0xEA, 160));
            MiniHtmlDocument doc;
            doc.setDefaultFont(option.font);
            doc.setTextColor(QColor(0, 0, 0x80));
            doc.setHtml(html);
            p->save();
            p->setPen(QColor(0, 0, 0x80));
            // The text is centred vertically: for a 26-pixel row and a 16-pixel document it starts
            // 5 pixels below the top.
            doc.paint(p, QPointF(row.left() + 3, row.top() + (row.height() - doc.height()) / 2));
            p->restore();
            return;
        }
        QStyledItemDelegate::paint(p, option, index);
    }

private:
    // Node 3 draws a vertical line with a horizontal stub to the right; nodes 1 and 2 draw an
    // 8-pixel box with a horizontal bar, and node 1 also gets a vertical bar, making a plus. Other
    // values leave just the base fill.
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

Tcontactlistframe::Tcontactlistframe(TAdsConnection *connection, platform::FormMessages *messages, QWidget *parent)
    : QFrame(parent), connection_(connection), messages_(messages)
{
    setObjectName(QStringLiteral("contactList"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The caption bar sits above the table and shows the filter and sort state through
    // UpdateCaption.
    CL1 = AddCaptionBar(this, outer);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    RzSplitter1 = new QSplitter(Qt::Vertical, this);
    RzSplitter1->setObjectName(QStringLiteral("RzSplitter1"));
    DBAdvStringGrid1 = new QTableView(RzSplitter1);
    DBAdvStringGrid1->setObjectName(QStringLiteral("DBAdvStringGrid1"));
    model = new ContactListModel(this);
    DBAdvStringGrid1->setModel(model);
    DBAdvStringGrid1->setItemDelegate(new ContactListDelegate(DBAdvStringGrid1));
    DBAdvStringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBAdvStringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBAdvStringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBAdvStringGrid1->setWordWrap(false);
    DBAdvStringGrid1->verticalHeader()->hide();
    DBAdvStringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height of the font height plus 6 pixels, so all rows look alike whatever
    // their content.
    DBAdvStringGrid1->verticalHeader()->setDefaultSectionSize(DBAdvStringGrid1->fontMetrics().height() + 6);
    QHeaderView *header = DBAdvStringGrid1->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(0, Qt::AscendingOrder);
    header->setSectionsClickable(true);
    header->setStretchLastSection(true);
    // The loop reads ContactListFieldCount entries from this array, so it must hold at least that
    // many widths.
    const int widths[] = {116, 71, 25, 80, 25, 32};
    for (int c = 0; c < ContactListFieldCount; ++c)
        header->resizeSection(c, widths[c]);
    QPalette gp = DBAdvStringGrid1->palette();
    gp.setColor(QPalette::Highlight, QColor(0xB6, 0xCA, 0xEA));
    gp.setColor(QPalette::HighlightedText, Qt::black);
    DBAdvStringGrid1->setPalette(gp);

    previewBox = new QScrollArea(RzSplitter1);
    previewBox->setWidgetResizable(true);
    previewBox->setBackgroundRole(QPalette::Base);
    HTMLStaticText1 = new THTMLStaticText;
    HTMLStaticText1->setObjectName(QStringLiteral("HTMLStaticText1"));
    HTMLStaticText1->setAutoFillBackground(true);
    QPalette hp = HTMLStaticText1->palette();
    hp.setColor(QPalette::Window, Qt::white);
    HTMLStaticText1->setPalette(hp);
    HTMLStaticText1->setImages({ContactCardPicture(24)});
    previewBox->setWidget(HTMLStaticText1);
    RzSplitter1->addWidget(DBAdvStringGrid1);
    RzSplitter1->addWidget(previewBox);
    // Only the grid grows when the splitter is resized; the preview keeps its height.
    RzSplitter1->setStretchFactor(0, 1);
    RzSplitter1->setStretchFactor(1, 0);
    RzSplitter1->setSizes({300, 150});
    body->addWidget(RzSplitter1, 1);

    letters = new LetterBar(this);
    body->addWidget(letters);
    outer->addLayout(body, 1);

    // T1 repeats, but T1Timer stops it on its first tick, so each start or restart gives one
    // preview render 500 ms later. A fast scroll keeps restarting it and renders only the last
    // row.
    T1.setInterval(500);
    T1.setSingleShot(false);
    connect(&T1, &QTimer::timeout, this, &Tcontactlistframe::T1Timer);

    // In the flat mode every open or scroll of the query updates SelectedId and restarts the
    // preview timer; BeforeScroll stops it so the record being left is not previewed.
    GridQuery.AfterOpen = [this](TAdsQuery &) { GridQueryAfterScroll(); };
    GridQuery.AfterScroll = [this](TAdsQuery &) { GridQueryAfterScroll(); };
    GridQuery.BeforeScroll = [this](TAdsQuery &) { GridQueryBeforeScroll(); };

    connect(letters, &LetterBar::letterClicked, this, &Tcontactlistframe::AdvToolButton1Click);
    connect(header, &QHeaderView::sectionClicked, this, &Tcontactlistframe::SortByHeader);
    connect(header, &QHeaderView::sectionMoved, this,
            [this](int, int oldVisual, int newVisual) { DBAdvStringGrid1ColumnMoved(oldVisual, newVisual); });
    // selectRow sets syncing_ while it moves the selection itself, so only the user's row changes
    // reach the query.
    connect(DBAdvStringGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (!syncing_ && current.isValid())
                    DBAdvStringGrid1RowChanging(current.row());
            });
    connect(DBAdvStringGrid1, &QTableView::clicked, this, [this](const QModelIndex &index) {
        // Clicks on column 0 of a header row toggle the group. Opening goes through
        // DBAdvStringGrid1ExpandNode so it obeys Busy and re-reads the selection.
        if (Grouped && index.column() == 0 && model->isHeader(index.row())) {
            if (model->isOpen(index.row()))
                model->setOpen(index.row(), false); // ContractNode does nothing more
            else
                DBAdvStringGrid1ExpandNode(index.row());
        }
    });
    connect(DBAdvStringGrid1, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { DBAdvStringGrid1DblClickCell(index.row()); });
}

Tcontactlistframe::~Tcontactlistframe()
{
    T1.stop();
    // These callbacks capture this; clearing them keeps any later query event from running them
    // against a frame being destroyed.
    GridQuery.AfterOpen = nullptr;
    GridQuery.AfterScroll = nullptr;
    GridQuery.BeforeScroll = nullptr;
}

// ----------------------------------------------------------------- connection

bool Tcontactlistframe::DBConnect(const QString &groupColumn)
{
    WaitCursor wait;
    // Connecting resets filter, sort, selection and grouping to the defaults that match the
    // unfiltered list sorted by contbez.
    FilterLetter.clear();
    FilterCondition.clear();
    SortDirection = QStringLiteral("ASC");
    SortColumn = QStringLiteral("contbez");
    SelectedId = -1;
    Grouped = false;
    GroupColumn.clear();
    Busy = false;
    // The id column stays in the model for lookups but is never shown.
    DBAdvStringGrid1->setColumnHidden(model->idColumn(), true);
    CL1->setCaption(QStringLiteral("Kontakte (alle)"));
    DBAdvStringGrid1->setUpdatesEnabled(false);
    bool ok = true;
    try {
        GridQuery.Close();
        GridQuery.SetConnection(connection_);
        // With a group column the empty list is opened first; ToGroup then loads all contacts
        // itself. force skips its check that the query is active.
        GridQuery.SQL = groupColumn.isEmpty() ? AllContactsStatement() : NoContactsStatement();
        GridQuery.Open();
        fillGrid();
        sizeColumns();
        if (GridQuery.Active())
            postStatus();
        if (!groupColumn.isEmpty())
            ToGroup(groupColumn, true);
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactlistframe - DBConnect\r\n") + platform::describeException(e));
        ok = false;
    }
    DBAdvStringGrid1->setUpdatesEnabled(true);
    // The letter bar is reset to button 0, matching the cleared filter.
    letters->setDown(0);
    return ok;
}

void Tcontactlistframe::DBDisconnect()
{
    try {
        // The timer stops before the query closes, so no preview render runs against a closed
        // query.
        T1.stop();
        GridQuery.Close();
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactlistframe - DBDisconnect\r\n") + platform::describeException(e));
    }
}

// ----------------------------------------------------------------- filter, sort

void Tcontactlistframe::AdvToolButton1Click(int tag)
{
    letters->setDown(tag);
    SetLetterFilter(tag);
}

void Tcontactlistframe::SetLetterFilter(int tag)
{
    // ApplyLetterButton gets the button tag and the sort and filter fields. The list is then
    // reloaded with SortColumn and SortDirection, and the caption is rebuilt from the filter
    // letter and sort column.
    ApplyLetterButton(tag, SortColumn, FilterLetter, FilterCondition);
    GetDBSortFilter(SortColumn, SortDirection);
    UpdateCaption();
}

void Tcontactlistframe::UpdateCaption() { CL1->setCaption(ListCaption(FilterLetter, SortColumn)); }

void Tcontactlistframe::SortByHeader(int column)
{
    QHeaderView *header = DBAdvStringGrid1->horizontalHeader();
    WaitCursor wait;
    // Flat mode sorts in the database by reloading the query. Grouped mode sorts the rows the
    // model already holds.
    if (!Grouped) {
        QString field;
        try {
            field = ContactListFieldName(model->fieldOfColumn(column));
        } catch (const std::exception &e) {
            platform::ShowError(QStringLiteral("# Contactlistframe - CanSort\r\n") + platform::describeException(e)
                                + QStringLiteral("\r\nAufgabe kann nicht ausgeführt werden!"));
            return;
        }
        // An empty field name means the column has no sortable database field, and the click is
        // ignored.
        if (field.isEmpty())
            return;
        try {
            if (SortByField(field))
                header->setSortIndicator(column, SortDirection != QLatin1String("ASC") ? Qt::DescendingOrder
                                                                                        : Qt::AscendingOrder);
        } catch (const std::exception &e) {
            platform::ShowError(QStringLiteral("# Contactlistframe - CanSort\r\n") + platform::describeException(e)
                                + QStringLiteral("\r\nOperation kann nicht ausgeführt werden!"));
        }
        return;
    }
    // Column 0 is the node column while grouped and has no field.
    if (column == 0)
        return;
    const int field = model->fieldOfColumn(column);
    if (field < 0)
        return;
    SortColumn = ContactListFieldName(field);
    // Each click reverses the model's current order: if it is descending, the new order is
    // ascending and SortDirection becomes ASC.
    const bool descending = model->sortOrder() == Qt::DescendingOrder;
    SortDirection = descending ? QStringLiteral("ASC") : QStringLiteral("DESC");
    Busy = true;
    // Open groups are remembered by header text and reopened after the sort, because the sort
    // rebuilds the header rows.
    const QStringList open = model->openHeaders();
    model->sortGrouped(column, descending ? Qt::AscendingOrder : Qt::DescendingOrder);
    model->openHeaders(open);
    Busy = false;
    header->setSortIndicator(column, model->sortOrder());
}

bool Tcontactlistframe::SortByField(const QString &field)
{
    // Clicking the column already sorted ascending gives DESC; any other case, including a new
    // column, gives ASC. For example, contbez ASC becomes contbez DESC, and a click on another
    // column gives that column ASC.
    const QString direction =
        field == SortColumn && SortDirection == QLatin1String("ASC") ? QStringLiteral("DESC") : QStringLiteral("ASC");
    return GetDBSortFilter(field, direction);
}

bool Tcontactlistframe::GetDBSortFilter(const QString &column, const QString &direction)
{
    WaitCursor wait;
    DBAdvStringGrid1->setUpdatesEnabled(false);
    GridQuery.DisableControls();
    Busy = true;
    bool result = false;
    // Every exit runs finish, so controls, Busy and updates are always restored. In the flat mode
    // it also moves the selection to the query's current record, or clears it when the query is
    // closed.
    auto finish = [&] {
        GridQuery.EnableControls();
        Busy = false;
        DBAdvStringGrid1->setUpdatesEnabled(true);
        if (!Grouped)
            selectRow(GridQuery.Active() ? GridQuery.RecNo() - 1 : -1);
    };
    // An empty database name on the query is taken as no connection, and nothing is reloaded.
    if (GridQuery.DatabaseName().isEmpty()) {
        platform::ShowError(QStringLiteral("# Contactlistframe - GetDBSortFilter\r\nKeine Verbindung zur Datenbank, "
                                           "Operation kann nicht ausgeführt werden!"));
        finish();
        return false;
    }
    try {
        if (!Grouped) {
            result = SetSQLFilter(column, direction);
            fillGrid();
        } else {
            try {
                // Grouped data is first taken apart, then reloaded with the new sort and filter,
                // then grouped again on GroupColumn.
                ungroupGrid();
            } catch (const std::exception &e) {
                platform::ShowError(QStringLiteral("# Contactlistframe - GetDBSortFilter\r\n") + platform::describeException(e)
                                    + QStringLiteral("\r\nOperation kann nicht ausgeführt werden!"));
                finish();
                return false;
            }
            const int field = ContactListFieldOf(GroupColumn);
            if (field >= 0) {
                // The model's sort column is read before the reload and used again afterwards,
                // with the order reset to ascending.
                const int sortColumn = model->sortColumn();
                if (SetSQLFilter(column, direction)) {
                    model->setQuery(&GridQuery);
                    SortDirection = QStringLiteral("ASC");
                    SelectedId = -1;
                    model->sortGrouped(sortColumn, Qt::AscendingOrder);
                    groupGrid(field);
                    // In the grouped mode GridQueryAfterScroll does nothing, so the preview timer
                    // is started here instead.
                    T1.start();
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

bool Tcontactlistframe::SetSQLFilter(const QString &column, const QString &direction)
{
    try {
        GridQuery.Close();
        // FilterCondition is used only while a filter letter is set; with no letter the statement
        // has no condition.
        GridQuery.SQL = ListStatement(FilterLetter.isEmpty() ? QString() : FilterCondition, column, direction);
        GridQuery.Open();
        postStatus();
        // The sort state changes only after the new statement opened, so a failed statement leaves
        // the previous SortColumn and SortDirection.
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

void Tcontactlistframe::ToGroup(const QString &column, bool force)
{
    // force lets DBConnect group a query that has only just been set up.
    if (!force && !GridQuery.Active()) {
        platform::ShowError(QStringLiteral(
            "# Contactlistframe - ToGroup\r\nAufgabe kann nicht ausgeführt werden.\r\nKeine Verbindung zur Datenbank!"));
        return;
    }
    WaitCursor wait;
    DBAdvStringGrid1->setUpdatesEnabled(false);
    GridQuery.DisableControls();
    Busy = true;
    auto finish = [&] {
        GridQuery.EnableControls();
        Busy = false;
        DBAdvStringGrid1->setUpdatesEnabled(true);
    };
    if (Grouped) {
        // Grouping again on the current column does nothing.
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
    const int field = ContactListFieldOf(column);
    if (field >= 0) {
        try {
            GridQuery.Close();
            // Grouping always loads all contacts, so the letter filter and database sort are reset
            // below to match that list.
            GridQuery.SQL = AllContactsStatement();
            GridQuery.Open();
            // Grouped rows start sorted ascending on column 1 before the groups are built.
            model->sortGrouped(1, Qt::AscendingOrder);
            model->setQuery(&GridQuery);
            postStatus();
            FilterLetter.clear();
            FilterCondition.clear();
            SortDirection = QStringLiteral("ASC");
            SortColumn = QStringLiteral("contbez");
            SelectedId = -1;
            CL1->setCaption(QStringLiteral("Kontakte (alle)"));
            letters->setDown(0);
            sizeColumns();
            groupGrid(field);
            // Grouped and GroupColumn are set only after the grouping succeeded; an exception
            // above leaves them as they were.
            Grouped = true;
            GroupColumn = column;
        } catch (const std::exception &e) {
            platform::ShowError(QStringLiteral("# Contactlistframe - ToGroup\r\n") + platform::describeException(e));
        }
    }
    finish();
}

void Tcontactlistframe::NoGroup()
{
    // Ungrouping a flat list does nothing.
    if (!Grouped)
        return;
    if (!GridQuery.Active()) {
        platform::ShowError(QStringLiteral(
            "# Contactlistframe - NoGroup\r\nAufgabe kann nicht ausgeführt werden.\r\nKeine Verbindung zur Datenbank!"));
        return;
    }
    WaitCursor wait;
    GridQuery.DisableControls();
    DBAdvStringGrid1->setUpdatesEnabled(false);
    Busy = true;
    try {
        FilterLetter.clear();
        FilterCondition.clear();
        SortDirection = QStringLiteral("ASC");
        SortColumn = QStringLiteral("contbez");
        SelectedId = -1;
        // The grid is taken apart while Grouped is still true, and only then is the flat list
        // reloaded.
        ungroupGrid();
        Grouped = false;
        GroupColumn.clear();
        GridQuery.Close();
        GridQuery.SQL = AllContactsStatement();
        GridQuery.Open();
        // fillGrid does not select a row while the query's controls are disabled; the selection is
        // made at the end, after they are enabled again.
        fillGrid();
        postStatus();
        CL1->setCaption(QStringLiteral("Kontakte (alle)"));
        letters->setDown(0);
        DBAdvStringGrid1->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactlistframe - NoGroup\r\n") + platform::describeException(e));
    }
    GridQuery.EnableControls();
    Busy = false;
    DBAdvStringGrid1->setUpdatesEnabled(true);
    sizeColumns();
    // Moves the table selection to the query's current record; with the query closed the selection
    // is cleared.
    if (!Grouped)
        selectRow(GridQuery.Active() ? GridQuery.RecNo() - 1 : -1);
}

void Tcontactlistframe::groupGrid(int field)
{
    const QString column = ContactListFieldName(field);
    // The model builds the header rows for the field, each header text starting with the prefix
    // for that column.
    model->group(field, GroupHeaderPrefix(column));
    setGroupedLook(true);
    // New groups start collapsed, and the sort indicator shows the model's current sort.
    model->closeAll();
    const int sortColumn = model->sortColumn();
    DBAdvStringGrid1->horizontalHeader()->setSortIndicator(sortColumn, model->sortOrder());
}

void Tcontactlistframe::ungroupGrid()
{
    // Every group is opened before ungrouping so that no rows stay hidden in the flat list.
    model->openAll();
    model->ungroup();
    setGroupedLook(false);
}

void Tcontactlistframe::setGroupedLook(bool grouped)
{
    QHeaderView *header = DBAdvStringGrid1->horizontalHeader();
    // Moved columns go back to their places: the model's columns change meaning.
    for (int logical = 0; logical < ContactListFieldCount; ++logical) {
        const int visual = header->visualIndex(logical);
        if (visual != logical)
            header->moveSection(visual, logical);
    }
    header->setSectionsMovable(!grouped);
    // While grouped, column 0 is the fixed-width node column; ungrouped it can be resized again.
    if (grouped) {
        header->setSectionResizeMode(0, QHeaderView::Fixed);
        header->resizeSection(0, kNodeWidth);
    } else {
        header->setSectionResizeMode(0, QHeaderView::Interactive);
    }
    DBAdvStringGrid1->setColumnHidden(model->idColumn(), true);
}

// ----------------------------------------------------------------- refresh

void Tcontactlistframe::GridRefresh(int mode, int id)
{
    if (!GridQuery.Active()) {
        platform::ShowError(QStringLiteral(
            "# Contactlistframe - GridRefresh\r\nKeine Verbindung zur Datenbank!\r\nAnzeige kann nicht aktualisiert werden."));
        return;
    }
    WaitCursor wait;
    DBAdvStringGrid1->setUpdatesEnabled(false);
    // The row selected before the refresh is the fallback when the id cannot be found, and it is
    // the row kept in mode 2.
    const int r0 = currentRow();
    GridQuery.DisableControls();
    Busy = true;
    SelectedId = -1;
    // -2 means no row was chosen here, and the selection follows the query's current record. -1 is
    // a valid choice: it clears the selection.
    int selectAfter = -2; // -2: follow the data set
    try {
        QStringList openGroups;
        const int sortColumn = model->sortColumn();
        const Qt::SortOrder sortOrder = model->sortOrder();
        if (Grouped) {
            // Open groups are saved by header text, because reopening the query rebuilds every
            // header row.
            openGroups = model->openHeaders();
            ungroupGrid();
        }
        GridQuery.Close();
        GridQuery.Open();
        if (Grouped) {
            model->setQuery(&GridQuery);
            model->sortGrouped(sortColumn, sortOrder);
            groupGrid(ContactListFieldOf(GroupColumn));
            OpenLastNodes(openGroups);
            int row = -1;
            // Mode 0 looks the id up. Mode 1 keeps the old row if it still holds that id. Other
            // modes keep the position: with r0 = 5 and 5 rows left, the row becomes 4.
            if (mode == 0) {
                row = SearchRow(id);
            } else if (mode == 1) {
                if (!model->isHeader(r0) && model->idAt(r0) == QString::number(id))
                    row = r0;
                else
                    row = SearchRow(id);
            }
            if (row < 0)
                row = r0;
            if (mode == 2 && row >= model->rowCount())
                row = model->rowCount() - 1;
            if (row >= model->rowCount())
                row = model->rowCount() - 1;
            selectAfter = row;
            // Modes 0 and 1 select the given id; other modes take the id of the row that ended up
            // selected, or -1 for a header row.
            if (mode == 0 || mode == 1) {
                SelectedId = id;
            } else {
                bool ok = false;
                const int selected = model->idAt(row).toInt(&ok);
                SelectedId = ok ? selected : -1;
            }
            T1.start();
        } else {
            fillGrid();
            const int count = GridQuery.RecordCount();
            if (mode == 0) {
                // A missing id falls back to the old row; record numbers start at 1, so row r0 is
                // record r0 + 1.
                if (!GridQuery.Locate(QStringLiteral("id"), id, true))
                    GridQuery.SetRecNo(r0 + 1);
            } else if (mode == 1) {
                if (r0 >= 0 && model->idAt(r0) == QString::number(id))
                    GridQuery.SetRecNo(r0 + 1);
                else if (!GridQuery.Locate(QStringLiteral("id"), id, true))
                    GridQuery.SetRecNo(r0 + 1);
            } else {
                // The old position is clamped into the records: r0 = -1 with 3 records gives
                // record 1, and r0 = 7 gives record 3.
                GridQuery.SetRecNo(std::min(std::max(r0, 0), count - 1) + 1);
            }
            // The scroll events did not fire when the row stayed the current one.
            if (count > 0)
                GridQueryAfterScroll();
        }
        postStatus();
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactlistframe - GridRefresh\r\n") + platform::describeException(e)
                            + QStringLiteral("\r\nAnzeige kann nicht aktualisiert werden."));
    }
    GridQuery.EnableControls();
    Busy = false;
    DBAdvStringGrid1->setUpdatesEnabled(true);
    if (selectAfter != -2)
        selectRow(selectAfter);
    else
        selectRow(GridQuery.Active() && GridQuery.RecordCount() > 0 ? GridQuery.RecNo() - 1 : -1);
}

int Tcontactlistframe::SearchRow(int id)
{
    const int row = SearchRow_DBID(id);
    // A visible row is used at once. Otherwise the contact may be in a closed group, and
    // SearchRowOnNode opens that group and searches again.
    return row > 0 || (row == 0 && model->idAt(0) == QString::number(id)) ? row : SearchRowOnNode(id);
}

int Tcontactlistframe::SearchRow_DBID(int id)
{
    try {
        const QString key = QString::number(id);
        // Header rows are skipped, and the first contact row whose id text equals the key wins.
        for (int r = 0; r < model->rowCount(); ++r)
            if (!model->isHeader(r) && model->idAt(r) == key)
                return r;
        return -1;
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactlistframe - GridRefresh - SearchRow_DBID\r\n") + platform::describeException(e));
        return -1;
    }
}

int Tcontactlistframe::SearchRowOnNode(int id)
{
    try {
        QStringList keep = model->openHeaders();
        // All groups are opened so the contact can be found, its header is added to the groups to
        // reopen, and then only those groups are opened again. The final search then finds the
        // contact in its open group.
        model->openAll();
        const int row = SearchRow_DBID(id);
        if (row >= 0) {
            const int header = model->headerOf(row);
            if (header >= 0 && !keep.contains(model->headerText(header)))
                keep << model->headerText(header);
        }
        model->closeAll();
        OpenLastNodes(keep);
        return SearchRow_DBID(id);
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactlistframe - GridRefresh - SearchRowOnNode\r\n") + platform::describeException(e));
        return -1;
    }
}

void Tcontactlistframe::OpenLastNodes(const QStringList &headers)
{
    try {
        model->openHeaders(headers);
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactlistframe - GridRefresh - OpenLastNodes\r\n") + platform::describeException(e));
    }
}

// ----------------------------------------------------------------- grid, query

void Tcontactlistframe::fillGrid()
{
    model->setQuery(&GridQuery);
    // Not while controls are disabled: the caller of the reload selects the row itself when it is
    // done.
    if (!Grouped && !GridQuery.ControlsDisabled())
        selectRow(GridQuery.Active() && GridQuery.RecordCount() > 0 ? GridQuery.RecNo() - 1 : -1);
}

void Tcontactlistframe::postStatus()
{
    if (!messages_)
        return;
    const int count = GridQuery.Active() ? GridQuery.RecordCount() : 0;
    // Sends the record count to the status panel; a closed or empty query reports 0.
    messages_->post(WMSTATUSPANEL, count < 1 ? 0 : count, 1);
}

void Tcontactlistframe::sizeColumns()
{
    // Columns are first fitted to their contents, then given 10 pixels of padding and capped: 80
    // becomes 90, and 300 becomes 250.
    DBAdvStringGrid1->resizeColumnsToContents();
    QHeaderView *header = DBAdvStringGrid1->horizontalHeader();
    // One very long label must not push every other column out of sight.
    // (The frame may not be laid out yet, so the limit is fixed.)
    constexpr int widest = 250;
    for (int c = 0; c < ContactListFieldCount; ++c)
        if (!(Grouped && c == 0))
            header->resizeSection(c, std::min(widest, header->sectionSize(c) + 10));
    // The node column is left out of the fitting and set back to its fixed width.
    if (Grouped)
        header->resizeSection(0, kNodeWidth);
}

int Tcontactlistframe::currentRow() const
{
    const QModelIndex current = DBAdvStringGrid1->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void Tcontactlistframe::selectRow(int row)
{
    syncing_ = true;
    if (row >= 0 && row < model->rowCount()) {
        // While grouped, the current index goes to column 1 so it does not sit in the node column.
        const QModelIndex index = model->index(row, Grouped ? 1 : 0);
        DBAdvStringGrid1->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        DBAdvStringGrid1->scrollTo(index);
    } else {
        DBAdvStringGrid1->selectionModel()->clear();
    }
    syncing_ = false;
}

void Tcontactlistframe::GridQueryAfterScroll()
{
    // In the grouped mode the query cursor does not follow the selection, so SelectedId comes from
    // the rows instead.
    if (Grouped)
        return;
    try {
        // At Eof, with a closed query or when reading the id fails, nothing is selected, and the
        // preview is rendered for -1.
        SelectedId = GridQuery.Active() && !GridQuery.Eof() ? GridQuery.FieldByName(QStringLiteral("id")).AsInteger() : -1;
    } catch (const std::exception &) {
        SelectedId = -1;
    }
    T1.start();
}

void Tcontactlistframe::GridQueryBeforeScroll()
{
    if (!Grouped)
        T1.stop();
}

void Tcontactlistframe::DBAdvStringGrid1RowChanging(int row)
{
    // Row changes made while the model is rebuilt are ignored.
    if (Busy)
        return;
    if (!Grouped) {
        // In the flat mode the query cursor is moved; its scroll callbacks then update SelectedId
        // and restart the preview timer.
        GridQuery.SetRecNo(row + 1);
        return;
    }
    T1.stop();
    readSelectedFromRow(row, "# Contactlistframe - RowChanging\r\n");
    T1.start();
}

void Tcontactlistframe::readSelectedFromRow(int row, const char *heading)
{
    // A header row or an empty id selects nothing. An id that is not a number shows an error under
    // the given heading and also selects nothing.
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

void Tcontactlistframe::DBAdvStringGrid1ExpandNode(int row)
{
    if (Busy)
        return;
    T1.stop();
    model->setOpen(row, true);
    readSelectedFromRow(currentRow(), "# Contactlistframe - OnExpandNode\r\n");
}

void Tcontactlistframe::DBAdvStringGrid1DblClickCell(int row)
{
    // Posted to the main window, which does the editing; a click outside any row gives no message.
    if (row >= 0 && messages_)
        messages_->post(WMMODIFYSELECTEDDATA, 0, 0);
}

void Tcontactlistframe::DBAdvStringGrid1ColumnMoved(int fromIndex, int toIndex)
{
    // Busy covers the column moves made by setGroupedLook, and syncing_ covers the frame's own
    // selection changes, so only a move by the user goes on.
    if (Busy || syncing_)
        return;
    platform::ShowInformation(QStringLiteral("From: %1 To: %2").arg(fromIndex).arg(toIndex));
}

void Tcontactlistframe::T1Timer()
{
    // Stopping first makes each start of T1 give exactly one render. The preview is built for
    // SelectedId, which may be -1.
    T1.stop();
    SetHTMLStaticText(HTMLStaticText1, connection_, SelectedId, callLogFolder_);
}

} // namespace viewer
