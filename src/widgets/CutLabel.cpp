/*
 * Shows a caption in a QLabel either in full, with the label sized to it, or cut from the end with
 * "..." so it fits the label's content width. setCaption stores the full caption in caption_, and
 * updateShown rebuilds the shown text from it whenever the caption, the auto-size switch, the size
 * or the font changes.
 */
#include "widgets/CutLabel.h"

#include <QEvent>
#include <QFontMetrics>

namespace widgets {

QString CutCaption(const QString &caption, int width, const std::function<int(const QString &)> &textWidth)
{
    if (textWidth(caption) <= width)
        return caption;
    static const QString dots = QStringLiteral("...");
    // Drops one character per step. For "Kontakte" in a label that fits "Kont..." but not
    // "Konta...", this returns at keep 4.
    for (qsizetype keep = caption.size() - 1; keep >= 0; --keep) {
        const QString shortened = caption.left(keep) + dots;
        // The size test is true only at keep 0, so "..." is returned even when it is wider than
        // the label.
        if (shortened.size() <= dots.size() || textWidth(shortened) <= width)
            return shortened;
    }
    // Reached only for an empty caption whose measured width still exceeds `width`, as with a
    // negative width.
    return dots;
}

} // namespace widgets

CutLabel::CutLabel(QWidget *parent) : QLabel(parent)
{
    // The shown text must never widen the label on its own.
    setMinimumWidth(0);
    // Ignored lets layouts give the label less room than its text needs; setAutoSize switches it
    // to Preferred so the full text's size hint counts.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void CutLabel::setCaption(const QString &caption)
{
    caption_ = caption;
    updateShown();
}

void CutLabel::setAutoSize(bool on)
{
    autoSize_ = on;
    setSizePolicy(on ? QSizePolicy::Preferred : QSizePolicy::Ignored, QSizePolicy::Preferred);
    updateShown();
}

void CutLabel::resizeEvent(QResizeEvent *e)
{
    QLabel::resizeEvent(e);
    updateShown();
}

void CutLabel::changeEvent(QEvent *e)
{
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        updateShown();
}

void CutLabel::updateShown()
{
    if (autoSize_) {
        setText(caption_);
        adjustSize();
        return;
    }
    const QFontMetrics fm(font());
    // A positive indent is taken once; QLabel's default indent of -1 takes nothing.
    const int available = contentsRect().width() - 2 * margin() - indent() * (indent() > 0 ? 1 : 0);
    setText(widgets::CutCaption(caption_, available,
                                [&fm](const QString &t) { return fm.horizontalAdvance(t); }));
}
