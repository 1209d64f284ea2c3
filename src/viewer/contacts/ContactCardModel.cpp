/*
 * Shows the records of a query as cards in a grid-shaped table model. Each card is the card
 * template with its <#field> placeholders filled from the record's columns. setRecords keeps a
 * pointer to the query and resolves each field name to a column index once. Record r sits at row r
 * / columns and column r % columns, and cells past the last record stay empty and cannot be
 * selected. CardContactId reads the contact id back from a card's link.
 */
#include "viewer/contacts/ContactCardModel.h"

#include "shared/ServiceTexts.h"
#include "shared/Dataset.h"

#include <QRegularExpression>

namespace viewer {

QStringList ContactCardTemplate()
{
    // The last line's link carries <#id>, which CardContactId later reads back from the filled
    // text.
    return {QStringLiteral("<FONTsize='4'><Z>.</Z></FONT>"),
            QStringLiteral("<IMG src=\"idx:0\" align=\"middle\"> <IND x=\"25\"><B><#contbez></B><BR>"),
            QStringLiteral("<FONTsize='4'><Z>.</Z></FONT>"),
            QStringLiteral("<IND x=\"5\"><B>Anrede:</B><IND x=\"70\"><#anrede><BR>"),
            QStringLiteral("<IND x=\"5\"><B>Titel:</B><IND x=\"70\"><#titel><BR>"),
            QStringLiteral("<IND x=\"5\"><B>Vorname:</B><IND x=\"70\"><#vname><BR>"),
            QStringLiteral("<IND x=\"5\"><B>Name:</B><IND x=\"70\"><#name><BR>"),
            QStringLiteral("<IND x=\"5\"><B>Firma:</B><IND x=\"70\"><#firma><BR>"),
            QStringLiteral("<IND x=\"5\"><B>Straße:</B><IND x=\"70\"><#str><BR>"),
            QStringLiteral("<IND x=\"5\"><B>PLZ:</B><IND x=\"70\"><#plz><BR>"),
            QStringLiteral("<IND x=\"5\"><B>Ort:</B><IND x=\"70\"><#ort> <#zusatz><BR>"),
            QStringLiteral("<P align=\"right\"><A href=\"<#id>\"><B>Kommunikationsdaten</B></A></P>")};
}

QString FillCardTemplate(const QStringList &lines, const std::function<QString(const QString &)> &value)
{
    // Placeholder names are letters and underscores only: "<#contbez>" captures "contbez". The
    // expression is built once for all calls.
    static const QRegularExpression placeholder(QStringLiteral("<#([A-Za-z_]+)>"));
    QString text = lines.join(QStringLiteral("\r\n"));
    QString out;
    out.reserve(text.size() + 200);
    qsizetype last = 0;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        // Each value is HTML-quoted before it is inserted. The text between placeholders is copied
        // unchanged.
        out += HtmlQuote(value(m.captured(1)));
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// Returns -1 when there is no link, no closing quote or no integer. A card holding <A href="42">
// gives 42.
int CardContactId(const QString &cardText)
{
    const QString start = QStringLiteral("<A href=\"");
    const qsizetype i = cardText.indexOf(start);
    if (i < 0)
        return -1;
    const qsizetype from = i + start.size();
    const qsizetype end = cardText.indexOf(QLatin1Char('"'), from);
    if (end < 0)
        return -1;
    bool ok = false;
    const int id = cardText.mid(from, end - from).toInt(&ok);
    return ok ? id : -1;
}

// A width of 769 gives (769 - 19) / 250 = 3 columns. Any width below 519 gives 1.
int CardColumnsForWidth(int gridWidth) { return std::max(1, (gridWidth - 19) / 250); }

// columns is raised to 1 to avoid dividing by zero. A width of 769 with 3 columns gives 250.
int CardColumnWidth(int gridWidth, int columns) { return (gridWidth - 19) / std::max(1, columns); }

ContactCardModel::ContactCardModel(QObject *parent) : QAbstractTableModel(parent), template_(ContactCardTemplate())
{
    // The order of this list is the order of columns_of_, which setRecords builds from it.
    fields_ = {QStringLiteral("id"),  QStringLiteral("anrede"), QStringLiteral("titel"), QStringLiteral("vname"),
               QStringLiteral("name"), QStringLiteral("firma"), QStringLiteral("contbez"), QStringLiteral("str"),
               QStringLiteral("plz"), QStringLiteral("ort"),    QStringLiteral("zusatz"), QStringLiteral("katbez")};
}

void ContactCardModel::setRecords(const DatabaseQuery &query)
{
    beginResetModel();
    // The model keeps only a pointer, so the query has to outlive it or be reset through
    // setRecords.
    query_ = &query;
    columns_of_.clear();
    records_ = query.Active() ? query.RecordCount() : 0;
    for (const QString &f : fields_)
        columns_of_.push_back(query.fieldIndex(f));
    endResetModel();
}

int ContactCardModel::recordCount() const
{
    // A query closed behind the model's back shows nothing.
    return query_ && query_->Active() ? std::min(records_, query_->RecordCount()) : 0;
}

void ContactCardModel::setCardColumns(int columns)
{
    // Zero or negative counts become 1. An unchanged count skips the reset, so views keep their
    // state.
    columns = std::max(1, columns);
    if (columns == columns_)
        return;
    beginResetModel();
    columns_ = columns;
    endResetModel();
}

QModelIndex ContactCardModel::indexOfRecord(int record) const
{
    if (record < 0 || record >= recordCount())
        return {};
    // With 3 columns, record 7 lies at row 2, column 1.
    return index(record / columns_, record % columns_);
}

int ContactCardModel::recordOf(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    const int record = index.row() * columns_ + index.column();
    // With 7 records and 3 columns, cell (2, 2) would be record 8 and gives -1.
    return record < recordCount() ? record : -1;
}

int ContactCardModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // The row count is a rounded-up division: 7 records in 3 columns need 3 rows.
    return (recordCount() + columns_ - 1) / columns_;
}

int ContactCardModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : columns_; }

QVariant ContactCardModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    const int record = recordOf(index);
    if (record < 0)
        return QString();
    return FillCardTemplate(template_, [&](const QString &column) {
        const qsizetype i = fields_.indexOf(column);
        if (i < 0 || columns_of_[size_t(i)] < 0)
            return QString();
        const QVariant v = query_->Value(record, columns_of_[size_t(i)]);
        // A null value shows as empty text rather than as the variant's conversion.
        return v.isNull() ? QString() : v.toString();
    });
}

Qt::ItemFlags ContactCardModel::flags(const QModelIndex &index) const
{
    // A cell without a card cannot be selected.
    return recordOf(index) < 0 ? Qt::NoItemFlags : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace viewer
