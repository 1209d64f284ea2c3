#pragma once
// The address cards as a grid in cell mode: each cell one record of the
// query in the query's order, filled into the twelve-line card template,
// as many cards per row as there are columns.
#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <vector>

class DatabaseQuery;

namespace viewer {

// The card template; "<#column>" stands for the record's value.
QStringList ContactCardTemplate();
// The template filled with a record (column name -> value); values are quoted.
QString FillCardTemplate(const QStringList &lines, const std::function<QString(const QString &column)> &value);
// The contact id in a card's text ("<A href=\"" up to the next quote); -1 if none.
int CardContactId(const QString &cardText);
// Card columns for a grid width: (width - 19) div 250, at least 1.
int CardColumnsForWidth(int gridWidth);
int CardColumnWidth(int gridWidth, int columns);

class ContactCardModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ContactCardModel(QObject *parent = nullptr);

    // Shows the records of an open query, read when shown (empty once it is closed).
    void setRecords(const DatabaseQuery &query);
    void setCardColumns(int columns);
    int cardColumns() const { return columns_; }
    int recordCount() const;
    QModelIndex indexOfRecord(int record) const;
    int recordOf(const QModelIndex &index) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QStringList template_;
    QStringList fields_;
    const DatabaseQuery *query_ = nullptr;
    std::vector<int> columns_of_;
    int records_ = 0;
    int columns_ = 1;
};

} // namespace viewer
