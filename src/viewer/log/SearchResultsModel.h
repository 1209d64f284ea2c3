#pragma once
// The list of calls the search found, newest first: day and time, then the
// caller, in one cell of two lines.
#include "viewer/log/CallSearch.h"

#include <QAbstractTableModel>

namespace viewer {

class SearchResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void clear();
    void append(const std::vector<SearchHit> &hits);
    const SearchHit *hit(int row) const;
    static QString callerText(const SearchHit &hit);

private:
    std::vector<SearchHit> hits_;
};

} // namespace viewer
