/*
 * Turns a plain Return or Enter keypress on an item view into the view's doubleClicked signal for
 * its current index, so slots connected to double clicks also serve the keyboard. The filter
 * object is parented to the view and is destroyed with it.
 */
#include "widgets/EnterKey.h"

#include <QAbstractItemView>
#include <QKeyEvent>

namespace widgets {

namespace {

class EnterFilter : public QObject {
public:
    explicit EnterFilter(QAbstractItemView *view) : QObject(view), view_(view) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != view_ || event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // The keypad modifier is masked so numeric-pad Enter counts; with any other modifier the
        // key goes on to the view.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        const QModelIndex current = view_->currentIndex();
        if (!current.isValid())
            return false;
        emit view_->doubleClicked(current);
        // Consuming the key keeps the view from also handling it.
        return true;
    }

private:
    QAbstractItemView *view_;
};

} // namespace

void EnterActsAsDoubleClick(QAbstractItemView *view)
{
    view->installEventFilter(new EnterFilter(view));
}

} // namespace widgets
