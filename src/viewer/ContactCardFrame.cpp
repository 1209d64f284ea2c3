#include "ContactCardFrame.h"

#include "ContactDataView.h"
#include "ContactFilter.h"
#include "ContactViewParts.h"
#include "ViewerMessages.h"

#include "platform/Exceptions.h"
#include "platform/FormMessages.h"
#include "platform/MessageBox.h"
#include "widgets/CutLabel.h"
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

constexpr int kCardHeight = 165;

// One card: its band colour by row (or the selection colour), the template's
// text in black with navy links, wrapped to the cell.
class CardDelegate : public QStyledItemDelegate {
public:
    explicit CardDelegate(QObject *parent) : QStyledItemDelegate(parent), images_{ContactCardPicture(16)} {}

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
        const QColor band = index.row() % 2 == 0 ? QColor(0xFF, 0xF4, 0xBC) : QColor(0xFE, 0xFF, 0xD5);
        const bool selected = option.state & QStyle::State_Selected;
        p->fillRect(option.rect, selected ? QColor(0xB6, 0xCA, 0xEA) : band);
        if (index.data().toString().isEmpty())
            return;
        p->save();
        p->setClipRect(option.rect);
        p->setPen(Qt::black);
        document(option, index).paint(p, QPointF(option.rect.left() + kPad, option.rect.top() + kPad));
        p->restore();
    }

    static constexpr int kPad = 3;

private:
    QList<QPixmap> images_;
};

} // namespace

Tcontactcardframe::Tcontactcardframe(TAdsConnection *connection, platform::FormMessages *messages, QWidget *parent)
    : QFrame(parent), connection_(connection), messages_(messages)
{
    setObjectName(QStringLiteral("contactCards"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    CL1 = AddCaptionBar(this, outer);

    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    DBAdvStringGrid1 = new QTableView(this);
    DBAdvStringGrid1->setObjectName(QStringLiteral("DBAdvStringGrid1"));
    model = new ContactCardModel(this);
    DBAdvStringGrid1->setModel(model);
    DBAdvStringGrid1->setItemDelegate(new CardDelegate(DBAdvStringGrid1));
    // The card's labels and values share 165 pixels and a tab stop at 70.
    QFont cardFont = DBAdvStringGrid1->font();
    cardFont.setPointSize(8);
    DBAdvStringGrid1->setFont(cardFont);
    DBAdvStringGrid1->horizontalHeader()->hide();
    DBAdvStringGrid1->verticalHeader()->hide();
    DBAdvStringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBAdvStringGrid1->verticalHeader()->setDefaultSectionSize(kCardHeight);
    DBAdvStringGrid1->horizontalHeader()->setDefaultSectionSize(250);
    DBAdvStringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBAdvStringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    DBAdvStringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBAdvStringGrid1->setStyleSheet(QStringLiteral("QTableView { gridline-color: silver; }"));
    DBAdvStringGrid1->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    DBAdvStringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DBAdvStringGrid1->viewport()->installEventFilter(this);
    DBAdvStringGrid1->installEventFilter(this);
    DBAdvStringGrid1->viewport()->setMouseTracking(true);
    body->addWidget(DBAdvStringGrid1, 1);
    letters = new LetterBar(this);
    body->addWidget(letters);
    outer->addLayout(body, 1);

    connect(letters, &LetterBar::letterClicked, this, &Tcontactcardframe::AdvToolButton1Click);
    connect(DBAdvStringGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        // Only a double click on the selected card edits it.
        if (index == DBAdvStringGrid1->currentIndex() && model->recordOf(index) >= 0 && messages_)
            messages_->post(WMMODIFYSELECTEDDATA, 0, 0);
    });
}

bool Tcontactcardframe::DBConnect()
{
    Connecting = true;
    WaitCursor wait;
    FilterLetter.clear();
    FilterCondition.clear();
    CL1->setCaption(QStringLiteral("Kontakte (alle)"));
    bool ok = true;
    try {
        GridQuery.Close();
        GridQuery.SetConnection(connection_);
        GridQuery.SQL = AllContactsStatement();
        GridQuery.Open();
        fillGrid();
        if (GridQuery.Active())
            postStatus();
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactcardframe - DBConnect\r\n") + platform::describeException(e));
        ok = false;
    }
    letters->setDown(0);
    Connecting = false;
    DBAdvStringGrid1Resize();
    return ok;
}

void Tcontactcardframe::DBDisconnect()
{
    try {
        GridQuery.Close();
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactcardframe - DBDisconnect\r\n") + platform::describeException(e));
    }
}

void Tcontactcardframe::DBAdvStringGrid1Resize()
{
    if (Connecting)
        return;
    const int width = DBAdvStringGrid1->width();
    const int columns = CardColumnsForWidth(width);
    DBAdvStringGrid1->setUpdatesEnabled(false);
    const int record = model->recordOf(DBAdvStringGrid1->currentIndex());
    const bool changed = columns != model->cardColumns();
    model->setCardColumns(columns);
    const int columnWidth = CardColumnWidth(width, columns);
    for (int c = 0; c < columns; ++c)
        DBAdvStringGrid1->setColumnWidth(c, columnWidth);
    if (changed && GridQuery.Active())
        fillGrid();
    if (changed)
        selectRecord(record);
    DBAdvStringGrid1->setUpdatesEnabled(true);
}

void Tcontactcardframe::AdvToolButton1Click(int tag)
{
    letters->setDown(tag);
    SetLetterFilter(tag);
}

void Tcontactcardframe::SetLetterFilter(int tag)
{
    ApplyLetterButton(tag, QStringLiteral("contbez"), FilterLetter, FilterCondition);
    GetDBSortFilter();
    UpdateCaption();
}

void Tcontactcardframe::UpdateCaption() { CL1->setCaption(CardCaption(FilterLetter)); }

bool Tcontactcardframe::GetDBSortFilter()
{
    WaitCursor wait;
    DBAdvStringGrid1->setUpdatesEnabled(false);
    GridQuery.DisableControls();
    bool result = false;
    if (!GridQuery.DatabaseName().isEmpty()) {
        result = SetSQLFilter();
        fillGrid();
    } else {
        platform::ShowError(QStringLiteral("# Contactcardframe - GetDBSortFilter\r\nKeine Verbindung zur Datenbank, "
                                           "Operation kann nicht ausgeführt werden!"));
    }
    GridQuery.EnableControls();
    DBAdvStringGrid1->setUpdatesEnabled(true);
    return result;
}

bool Tcontactcardframe::SetSQLFilter()
{
    try {
        GridQuery.Close();
        GridQuery.SQL = CardStatement(FilterLetter.isEmpty() ? QString() : FilterCondition);
        GridQuery.Open();
        postStatus();
        return true;
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactcardframe - GetDBSortFilter - SetSQLFilter\r\n") + platform::describeException(e)
                            + QStringLiteral("\r\nOperation kann nicht ausgeführt werden!"));
        return false;
    }
}

void Tcontactcardframe::fillGrid()
{
    model->setRecords(GridQuery);
    selectRecord(GridQuery.Active() && GridQuery.RecordCount() > 0 ? GridQuery.RecNo() - 1 : -1);
}

void Tcontactcardframe::selectRecord(int record)
{
    const QModelIndex index = model->indexOfRecord(record);
    if (index.isValid()) {
        DBAdvStringGrid1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        DBAdvStringGrid1->scrollTo(index);
    } else {
        DBAdvStringGrid1->selectionModel()->clear();
    }
}

void Tcontactcardframe::postStatus()
{
    if (!messages_)
        return;
    const int count = GridQuery.Active() ? GridQuery.RecordCount() : 0;
    messages_->post(WMSTATUSPANEL, count < 1 ? 0 : count, 1);
}

int Tcontactcardframe::SelectedContactId() const
{
    const QModelIndex current = DBAdvStringGrid1->currentIndex();
    if (!current.isValid() || !DBAdvStringGrid1->selectionModel()->isSelected(current))
        return -1;
    return CardContactId(current.data().toString());
}

void Tcontactcardframe::GridRefresh(int id)
{
    if (!GridQuery.Active()) {
        platform::ShowError(QStringLiteral(
            "# Contactcardframe - GridRefresh\r\nKeine Verbindung zur Datenbank!\r\nAnzeige kann nicht aktualisiert werden."));
        return;
    }
    WaitCursor wait;
    DBAdvStringGrid1->setUpdatesEnabled(false);
    GridQuery.DisableControls();
    try {
        GridQuery.Close();
        GridQuery.Open();
        model->setRecords(GridQuery);
        if (!GridQuery.Locate(QStringLiteral("id"), id, true) && GridQuery.RecordCount() > 0)
            GridQuery.First();
        selectRecord(GridQuery.RecordCount() > 0 ? GridQuery.RecNo() - 1 : -1);
        postStatus();
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# Contactcardframe - GridRefresh\r\n") + platform::describeException(e)
                            + QStringLiteral("\r\nAnzeige kann nicht aktualisiert werden."));
    }
    GridQuery.EnableControls();
    DBAdvStringGrid1->setUpdatesEnabled(true);
}

void Tcontactcardframe::DBAdvStringGrid1AnchorClick(const QModelIndex &cell, const QString &href)
{
    try {
        if (cell.isValid())
            DBAdvStringGrid1->selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
        if (!GridQuery.Active() || href.isEmpty())
            return;
        bool ok = false;
        const int id = href.toInt(&ok);
        if (!ok)
            return;
        Tcomviewdataform form(connection_, this);
        form.setContactId(id);
        form.setCallLogFolder(callLogFolder_);
        numberWindow_ = &form;
        form.exec();
        numberWindow_ = nullptr;
    } catch (...) {
        numberWindow_ = nullptr;
    }
}

bool Tcontactcardframe::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DBAdvStringGrid1 && event->type() == QEvent::Resize) {
        DBAdvStringGrid1Resize();
        return false;
    }
    if (watched != DBAdvStringGrid1->viewport())
        return false;
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseMove) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint pos = mouse->position().toPoint();
        const QModelIndex index = DBAdvStringGrid1->indexAt(pos);
        QString href;
        if (model->recordOf(index) >= 0) {
            QStyleOptionViewItem option;
            option.initFrom(DBAdvStringGrid1);
            option.rect = DBAdvStringGrid1->visualRect(index);
            option.font = DBAdvStringGrid1->font();
            const auto *delegate = static_cast<CardDelegate *>(DBAdvStringGrid1->itemDelegate());
            href = delegate->document(option, index)
                       .anchorAt(QPointF(pos - option.rect.topLeft()) - QPointF(CardDelegate::kPad, CardDelegate::kPad));
        }
        if (event->type() == QEvent::MouseMove) {
            DBAdvStringGrid1->viewport()->setCursor(href.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
        } else if (mouse->button() == Qt::LeftButton && !href.isEmpty()) {
            DBAdvStringGrid1AnchorClick(index, href);
            return true;
        }
    }
    return false;
}

} // namespace viewer
