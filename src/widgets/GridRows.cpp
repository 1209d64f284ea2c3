/*
 * Appends one row to the model unless some row's cell in `column` is already empty; a null model
 * does nothing.
 */
#include "widgets/GridRows.h"

#include <QAbstractItemModel>

namespace widgets {

void EnsureEmptyRow(QAbstractItemModel *grid, int column)
{
    if (!grid)
        return;
    const int rows = grid->rowCount();
    for (int r = 0; r < rows; ++r)
        if (grid->data(grid->index(r, column)).toString().isEmpty())
            return;
    grid->insertRows(rows, 1);
}

} // namespace widgets
