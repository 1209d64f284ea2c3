#include "widgets/EmptyViewHint.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QEvent>

namespace widgets {

EmptyViewHint::EmptyViewHint(QAbstractItemView *view, std::function<QString()> text)
    : QLabel(view->viewport()), view_(view), text_(std::move(text))
{
    setObjectName(QStringLiteral("emptyViewHint"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setForegroundRole(QPalette::PlaceholderText);
    // Clicks and the wheel still reach the view beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    view->viewport()->installEventFilter(this);
    if (QAbstractItemModel *model = view->model()) {
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(model, signal, this, &EmptyViewHint::refresh);
        connect(model, &QAbstractItemModel::modelReset, this, &EmptyViewHint::refresh);
        connect(model, &QAbstractItemModel::layoutChanged, this, &EmptyViewHint::refresh);
    }
    refresh();
}

void EmptyViewHint::refresh()
{
    const bool empty = !view_->model() || view_->model()->rowCount() == 0;
    if (empty) {
        setText(text_());
        // Some air on both sides; the whole height for a long text.
        const QRect area = parentWidget()->rect();
        const int margin = fontMetrics().averageCharWidth() * 3;
        setGeometry(area.adjusted(margin, 0, -margin, 0));
    }
    setVisible(empty);
}

bool EmptyViewHint::eventFilter(QObject *watched, QEvent *event)
{
    // Only the viewport (the parent) is watched; compared without touching
    // the view, which may be half destroyed by then.
    if (watched == parent() && event->type() == QEvent::Resize)
        refresh();
    return QLabel::eventFilter(watched, event);
}

} // namespace widgets
