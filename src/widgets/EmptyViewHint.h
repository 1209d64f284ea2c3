#pragma once
// A line of advice in the middle of an item view that has no rows, saying
// what to do to fill it ("Noch keine Kontakte ..."). Hidden once a row exists.
#include <QLabel>

#include <functional>

class QAbstractItemView;

namespace widgets {

class EmptyViewHint : public QLabel {
    Q_OBJECT
public:
    // The text is asked for each time the view becomes empty, so it may
    // depend on the view's state (a filter, say).
    EmptyViewHint(QAbstractItemView *view, std::function<QString()> text);

    // Shows or hides the hint for the model's current row count.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractItemView *view_;
    std::function<QString()> text_;
};

} // namespace widgets
