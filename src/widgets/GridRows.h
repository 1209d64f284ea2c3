#pragma once
// EnsureEmptyRow: the rule by which grids get a row to write into.
class QAbstractItemModel;

namespace widgets {

// Looks at the cells of `column` from the first row down; when none is
// empty, appends one row. Callers then write into the last row.
void EnsureEmptyRow(QAbstractItemModel *grid, int column);

} // namespace widgets
