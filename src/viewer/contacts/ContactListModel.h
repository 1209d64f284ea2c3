#pragma once
// The rows of the contact list grid. Ungrouped it shows the query's rows as
// they came (the database sorts); grouped it keeps its own copy arranged in
// groups of equal category, postcode or town, each with a header row that
// opens and closes, a node column in front, and sorts in memory.
#include <QAbstractTableModel>
#include <QStringList>
#include <QStringView>

#include <array>
#include <vector>

class DatabaseQuery;

namespace viewer {

// The list's fields in grid order; the id column is hidden.
enum ContactListField { FieldContbez, FieldStr, FieldPlz, FieldOrt, FieldKatbez, FieldId, ContactListFieldCount };
QString ContactListFieldName(int field);
// -1 for a name that is no grid field.
int ContactListFieldOf(const QString &name);

struct ContactListRow {
    std::array<QString, ContactListFieldCount> field;
};

class ContactListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Roles {
        // Header rows: the row's text as mini-HTML ("<B>Ort: Berlin</B>").
        MiniHtmlRole = Qt::UserRole + 1,
        // Node column: 0 none, 1 closed group, 2 open group, 3 data row in a group.
        NodeRole,
    };

    explicit ContactListModel(QObject *parent = nullptr);

    // Shows the rows of an open query without copying them; they are read
    // when shown. After the query is closed the rows read as empty until
    // the next setQuery. Grouped, they are grouped again (all closed).
    void setQuery(const DatabaseQuery *query);
    // Shows rows of its own (no query).
    void setRows(std::vector<ContactListRow> rows);
    int dataRowCount() const { return int(rowCount_); }
    // The text of a field of data row r (in the source's order).
    QStringView fieldText(int r, int field) const;

    // Groups by a field, every group closed; the grouped field leaves the
    // columns and a node column comes first.
    void group(int field, const QString &headerPrefix);
    void ungroup();
    bool grouped() const { return groupField_ >= 0; }
    int groupField() const { return groupField_; }
    // The field a grid column shows (-1 for the node column).
    int fieldOfColumn(int column) const;
    int columnOfField(int field) const;
    int idColumn() const { return ContactListFieldCount - 1; }

    bool isHeader(int row) const;
    // The id cell of a row; empty for a header row or a row out of range.
    QString idAt(int row) const;
    QString headerText(int row) const;
    bool isOpen(int row) const;
    void setOpen(int row, bool open);
    void openAll();
    void closeAll();
    QStringList openHeaders() const;
    // Opens every group whose header text is in the list.
    void openHeaders(const QStringList &texts);
    // The header row of the group that holds a data row; -1 if none.
    int headerOf(int row) const;

    // Grouped: sorts each group's rows by a grid column in memory.
    void sortGrouped(int column, Qt::SortOrder order);
    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Group {
        QString value;
        std::vector<int> rows;
        bool open = false;
    };
    struct Entry {
        int group;
        int row; // -1: the group's header
    };
    void rebuildEntries();
    void sortGroupRows();

    void resetSource();
    QString dataRowId(int r) const;

    const DatabaseQuery *query_ = nullptr;
    int queryColumns_[ContactListFieldCount] = {};
    std::vector<ContactListRow> rows_;
    size_t rowCount_ = 0;
    int groupField_ = -1;
    QString headerPrefix_;
    std::vector<Group> groups_;
    std::vector<Entry> entries_;
    int sortColumn_ = 1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

} // namespace viewer
