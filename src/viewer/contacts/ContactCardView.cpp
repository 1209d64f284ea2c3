/*
 * Shows the contacts of one database query as a grid of address cards and keeps the grid in step
 * with that query. Connecting, a letter filter or a refresh reopens gridQuery and hands it to the
 * model through fillGrid. Selection then follows the query's current record. An event filter
 * drives the layout: grid resizes refit the columns, viewport paints grow the visible rows, and
 * mouse moves and releases are hit-tested against the same card document the delegate paints.
 * Connecting must be true while dbConnect runs, so that resizes during the connect do not fit
 * columns over a half-opened query.
 */
#include "viewer/contacts/ContactCardView.h"

#include <algorithm>
#include <cmath>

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
#include "widgets/MiniHtml.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace viewer {

namespace {

// Starting and minimum row height; fitShownCardHeights only ever raises a row above it.
constexpr int kCardHeight = 165;

// One card: its band colour by row (or the selection colour), the template's
// text in black with navy links, wrapped to the cell.
class CardDelegate : public QStyledItemDelegate {
public:
    // The picture list is built once per delegate and handed to each document, so the card
    // template's image reference finds its picture.
    explicit CardDelegate(QObject *parent) : QStyledItemDelegate(parent), images_{ContactCardPicture(16)} {}

    // Builds the card's layout for one cell. The same construction is used for painting, for
    // measuring row heights and for hit-testing links, so all three agree on where text and links
    // lie; the width is the cell width less the padding on both sides.
    MiniHtmlDocument document(const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        MiniHtmlDocument doc;
        doc.setDefaultFont(option.font);
        doc.setImages(images_);
        doc.setLinkColor(QColor(0, 0, 0x80));
        doc.setTextColor(Qt::black);
        doc.setWordWrap(true);
        doc.setWidth(option.rect.width() - 2 * kPad);
        doc.setHtml(index.data().toString());
        return doc;
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Rows alternate between two band colours by row parity; a selected cell gets the
        // selection colour instead of its band.
        const QColor band = index.row() % 2 == 0 ? QColor(0xFF, 0xF4, 0xBC) : QColor(0xFE, 0xFF, 0xD5);
        const bool selected = option.state & QStyle::State_Selected;
        p->fillRect(option.rect, selected ? QColor(0xB6, 0xCA, 0xEA) : band);
        // Empty cells, such as the unused cells after the last record in the final row, get only
        // the background.
        if (index.data().toString().isEmpty())
            return;
        p->save();
        // Clipping keeps a card whose text is taller than its row from drawing into the cell
        // below.
        p->setClipRect(option.rect);
        p->setPen(Qt::black);
        // The text starts kPad pixels in from the cell's top left; the hit test in eventFilter
        // subtracts the same offset.
        document(option, index).paint(p, QPointF(option.rect.left() + kPad, option.rect.top() + kPad));
        p->restore();
    }

    // Inner padding of a card in pixels, used for drawing, measuring and hit-testing alike.
    static constexpr int kPad = 3;

private:
    QList<QPixmap> images_;
};

} // namespace

ContactCardView::ContactCardView(DatabaseConnection *connection, platform::FormMessages *messages, QWidget *parent)
    : QFrame(parent), connection_(connection), messages_(messages)
{
    setObjectName(QStringLiteral("contactCards"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    captionLabel = AddCaptionBar(this, outer);

    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    contactGrid = new QTableView(this);
    contactGrid->setObjectName(QStringLiteral("DBAdvStringGrid1"));
    model = new ContactCardModel(this);
    contactGrid->setModel(model);
    // The hint's text is recomputed from the current FilterLetter each time, so it follows the
    // active letter filter.
    new widgets::EmptyViewHint(contactGrid, [this] { return EmptyContactsAdvice(FilterLetter); });
    widgets::EnterActsAsDoubleClick(contactGrid);
    contactGrid->setTabKeyNavigation(false);
    contactGrid->setItemDelegate(new CardDelegate(contactGrid));
    // The card's labels and values share 165 pixels and a tab stop at 70.
    QFont cardFont = contactGrid->font();
    cardFont.setPointSize(8);
    contactGrid->setFont(cardFont);
    contactGrid->horizontalHeader()->hide();
    contactGrid->verticalHeader()->hide();
    // Rows start at kCardHeight and are changed only by fitShownCardHeights, never by the user.
    contactGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    contactGrid->verticalHeader()->setDefaultSectionSize(kCardHeight);
    contactGrid->horizontalHeader()->setDefaultSectionSize(250);
    contactGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    contactGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
    contactGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    contactGrid->setStyleSheet(QStringLiteral("QTableView { gridline-color: silver; }"));
    contactGrid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // No horizontal scrolling, because fitCardColumns sizes the columns to fill the grid's width
    // exactly.
    contactGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport filter receives paints and mouse events; the filter on the grid itself receives
    // its resizes.
    contactGrid->viewport()->installEventFilter(this);
    contactGrid->installEventFilter(this);
    // Without mouse tracking the viewport sees no moves while no button is held, and the link
    // cursor would never appear.
    contactGrid->viewport()->setMouseTracking(true);
    body->addWidget(contactGrid, 1);
    letters = new LetterBar(this);
    body->addWidget(letters);
    outer->addLayout(body, 1);

    connect(letters, &LetterBar::letterClicked, this, &ContactCardView::onLetterClicked);
    connect(contactGrid, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        // Only a double click on the selected card edits it.
        if (index == contactGrid->currentIndex() && model->recordOf(index) >= 0 && messages_)
            messages_->post(kMsgEditSelectedContact, 0, 0);
    });
}

bool ContactCardView::dbConnect()
{
    // While Connecting is set, fitCardColumns returns at once; the call at the end of this method
    // does the fitting once the query is in place.
    Connecting = true;
    WaitCursor wait;
    // Any letter filter is cleared, so a new connection always starts with all contacts.
    FilterLetter.clear();
    FilterCondition.clear();
    captionLabel->setCaption(QStringLiteral("Kontakte (alle)"));
    bool ok = true;
    try {
        // The query is closed first because its connection and SQL are replaced before it is
        // opened again.
        gridQuery.Close();
        gridQuery.setConnection(connection_);
        gridQuery.SQL = AllContactsStatement();
        gridQuery.Open();
        fillGrid();
        // The record count is posted only for an open query; a failure is caught below and makes
        // the method return false.
        if (gridQuery.Active())
            postStatus();
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactcardframe - DBConnect\r\n") + platform::describeException(e));
        ok = false;
    }
    // The letter bar is set back to tag 0 even after a failure, matching the cleared filter.
    letters->setDown(0);
    Connecting = false;
    fitCardColumns();
    return ok;
}

void ContactCardView::dbDisconnect()
{
    try {
        gridQuery.Close();
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactcardframe - DBDisconnect\r\n") + platform::describeException(e));
    }
}

void ContactCardView::fitCardColumns()
{
    // Skipped during dbConnect, which calls this method itself when it has finished.
    if (Connecting)
        return;
    const int width = contactGrid->width();
    // Example: a grid 800 pixels wide gives (800 - 19) div 250 = 3 columns; anything narrower than
    // 269 pixels still gives 1.
    const int columns = CardColumnsForWidth(width);
    contactGrid->setUpdatesEnabled(false);
    // The selected record is taken before the column count changes, because the same record lands
    // at a different row and column afterwards.
    const int record = model->recordOf(contactGrid->currentIndex());
    const bool changed = columns != model->cardColumns();
    model->setCardColumns(columns);
    const int columnWidth = CardColumnWidth(width, columns);
    for (int c = 0; c < columns; ++c)
        contactGrid->setColumnWidth(c, columnWidth);
    // The query is handed to the model again only when the column count actually changed. fillGrid
    // selects the query's current record, and selectRecord then puts back the card that was
    // selected before.
    if (changed && gridQuery.Active())
        fillGrid();
    if (changed)
        selectRecord(record);
    contactGrid->setUpdatesEnabled(true);
}

void ContactCardView::fitShownCardHeights()
{
    // Only the rows on screen are measured: a hundred thousand cards would
    // take too long, and rows grow as they scroll into view.
    const int first = contactGrid->rowAt(0);
    if (first < 0)
        return;
    // rowAt returns a negative value below the last row, when the cards end above the viewport's
    // bottom; the last row is measured instead.
    int last = contactGrid->rowAt(contactGrid->viewport()->height() - 1);
    if (last < 0)
        last = model->rowCount() - 1;
    const auto *delegate = static_cast<CardDelegate *>(contactGrid->itemDelegate());
    for (int row = first; row <= last; ++row) {
        int needed = kCardHeight;
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            // Empty trailing cells have no document and keep the row at its current measure.
            if (index.data().toString().isEmpty())
                continue;
            QStyleOptionViewItem option;
            option.rect = contactGrid->visualRect(index);
            option.font = contactGrid->font();
            // Document height plus the padding above and below, plus 2 pixels. Example: a document
            // 170.4 pixels high needs 170.4 + 6 + 2 = 178.4, rounded up to 179, which beats the
            // standard 165.
            const qreal height = delegate->document(option, index).height() + 2 * CardDelegate::kPad + 2;
            needed = std::max(needed, int(std::ceil(height)));
        }
        // This runs on every viewport paint, and changing a row height triggers another paint.
        // Setting only changed heights lets that second pass find nothing to do, so the cycle
        // ends.
        if (contactGrid->rowHeight(row) != needed)
            contactGrid->setRowHeight(row, needed);
    }
}

void ContactCardView::onLetterClicked(int tag)
{
    // The clicked letter's button is shown pressed before the query is rebuilt.
    letters->setDown(tag);
    setLetterFilter(tag);
}

void ContactCardView::setLetterFilter(int tag)
{
    // Derives FilterLetter and FilterCondition from the tag against the contbez column; the query
    // is then reopened and the caption updated from the new letter.
    ApplyLetterButton(tag, QStringLiteral("contbez"), FilterLetter, FilterCondition);
    getDBSortFilter();
    updateCaption();
}

void ContactCardView::updateCaption() { captionLabel->setCaption(CardCaption(FilterLetter)); }

bool ContactCardView::getDBSortFilter()
{
    WaitCursor wait;
    contactGrid->setUpdatesEnabled(false);
    gridQuery.disableControls();
    bool result = false;
    // Without a database name nothing is reopened and false is returned. Otherwise the grid is
    // refilled even when the filter failed, so a query left closed shows as an empty grid.
    if (!gridQuery.databaseName().isEmpty()) {
        result = setSQLFilter();
        fillGrid();
    } else {
        platform::ShowError(QStringLiteral("# Contactcardframe - GetDBSortFilter\r\nKeine Verbindung zur Datenbank, "
                                           "Operation kann nicht ausgeführt werden!"));
    }
    gridQuery.enableControls();
    contactGrid->setUpdatesEnabled(true);
    return result;
}

bool ContactCardView::setSQLFilter()
{
    try {
        gridQuery.Close();
        // An empty FilterLetter means no condition, so every contact is listed.
        gridQuery.SQL = CardStatement(FilterLetter.isEmpty() ? QString() : FilterCondition);
        gridQuery.Open();
        postStatus();
        return true;
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactcardframe - GetDBSortFilter - SetSQLFilter\r\n") + platform::describeException(e)
                            + QStringLiteral("\r\nOperation kann nicht ausgeführt werden!"));
        return false;
    }
}

void ContactCardView::fillGrid()
{
    model->setRecords(gridQuery);
    // RecNo counts from 1 and the model's records from 0, so RecNo 1 selects record 0; a closed or
    // empty query clears the selection.
    selectRecord(gridQuery.Active() && gridQuery.RecordCount() > 0 ? gridQuery.RecNo() - 1 : -1);
}

void ContactCardView::selectRecord(int record)
{
    // For a negative or out-of-range record the index is invalid and the selection is cleared
    // instead.
    const QModelIndex index = model->indexOfRecord(record);
    if (index.isValid()) {
        contactGrid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        // Scrolling brings the selected card into view after a refill or a change in column count.
        contactGrid->scrollTo(index);
    } else {
        contactGrid->selectionModel()->clear();
    }
}

void ContactCardView::postStatus()
{
    if (!messages_)
        return;
    // A closed query counts as 0 records.
    const int count = gridQuery.Active() ? gridQuery.RecordCount() : 0;
    messages_->post(kMsgStatusPanel, count < 1 ? 0 : count, 1);
}

int ContactCardView::SelectedContactId() const
{
    const QModelIndex current = contactGrid->currentIndex();
    // A current index that is no longer selected, for example after selectRecord cleared the
    // selection, yields -1 just like no index at all.
    if (!current.isValid() || !contactGrid->selectionModel()->isSelected(current))
        return -1;
    // The id is parsed from the link in the card's own text; a card without one gives -1.
    return CardContactId(current.data().toString());
}

void ContactCardView::gridRefresh(int id)
{
    // Nothing is reopened on an inactive query; the error is shown and the grid stays as it is.
    if (!gridQuery.Active()) {
        platform::ShowError(QStringLiteral(
            "# Contactcardframe - GridRefresh\r\nKeine Verbindung zur Datenbank!\r\nAnzeige kann nicht aktualisiert werden."));
        return;
    }
    WaitCursor wait;
    contactGrid->setUpdatesEnabled(false);
    gridQuery.disableControls();
    try {
        gridQuery.Close();
        // Reopening with the same SQL keeps the current letter filter and picks up changed rows.
        gridQuery.Open();
        model->setRecords(gridQuery);
        // The query's cursor is moved to the contact with this id. If no such contact is left, the
        // cursor falls back to the first record, and the selection follows wherever it ends up.
        if (!gridQuery.locate(QStringLiteral("id"), id, true) && gridQuery.RecordCount() > 0)
            gridQuery.First();
        selectRecord(gridQuery.RecordCount() > 0 ? gridQuery.RecNo() - 1 : -1);
        postStatus();
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactcardframe - GridRefresh\r\n") + platform::describeException(e)
                            + QStringLiteral("\r\nAnzeige kann nicht aktualisiert werden."));
    }
    gridQuery.enableControls();
    contactGrid->setUpdatesEnabled(true);
}

void ContactCardView::onCardLinkClicked(const QModelIndex &cell, const QString &href)
{
    try {
        if (cell.isValid())
            contactGrid->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
        if (!gridQuery.Active() || href.isEmpty())
            return;
        bool ok = false;
        // The link target is the contact id as text; anything that is not a whole number is
        // ignored.
        const int id = href.toInt(&ok);
        if (!ok)
            return;
        ContactDetailsWindow form(connection_, this);
        form.setContactId(id);
        form.setCallLogFolder(callLogFolder_);
        form.setCallFinder(callFinder_);
        // The pointer refers to the local dialog only while exec runs, and is reset afterwards.
        // The catch also resets it on any exception, which is swallowed here.
        numberWindow_ = &form;
        form.exec();
        numberWindow_ = nullptr;
    } catch (...) {
        numberWindow_ = nullptr;
    }
}

bool ContactCardView::eventFilter(QObject *watched, QEvent *event)
{
    // Returning false lets the grid handle its resize normally after the columns are refitted.
    if (watched == contactGrid && event->type() == QEvent::Resize) {
        fitCardColumns();
        return false;
    }
    if (watched != contactGrid->viewport())
        return false;
    if (event->type() == QEvent::Paint) {
        // Rows are grown before the viewport paints them, and the paint itself still proceeds.
        fitShownCardHeights();
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseMove) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint pos = mouse->position().toPoint();
        const QModelIndex index = contactGrid->indexAt(pos);
        QString href;
        // Only cells holding a record are hit-tested; empty cells and points outside the cells
        // give no link.
        if (model->recordOf(index) >= 0) {
            QStyleOptionViewItem option;
            option.initFrom(contactGrid);
            option.rect = contactGrid->visualRect(index);
            option.font = contactGrid->font();
            const auto *delegate = static_cast<CardDelegate *>(contactGrid->itemDelegate());
            // The point is converted to the document's coordinates: relative to the cell, less the
            // padding the delegate paints with.
            href = delegate->document(option, index)
                       .anchorAt(QPointF(pos - option.rect.topLeft()) - QPointF(CardDelegate::kPad, CardDelegate::kPad));
        }
        if (event->type() == QEvent::MouseMove) {
            contactGrid->viewport()->setCursor(href.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
        } else if (mouse->button() == Qt::LeftButton && !href.isEmpty()) {
            onCardLinkClicked(index, href);
            // A left release on a link is consumed, so the table does not also handle the click.
            return true;
        }
    }
    return false;
}

} // namespace viewer
