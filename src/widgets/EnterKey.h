#pragma once
// Return or Enter on a grid's current cell does what a double click on it
// does (open the selected contact, say), so the grid needs no mouse.
class QAbstractItemView;

namespace widgets {

void EnterActsAsDoubleClick(QAbstractItemView *view);

} // namespace widgets
