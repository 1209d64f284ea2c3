/*
 * Wraps a MiniHtmlDocument in a widget. Setters hand the value to the document and call
 * textChanged, which refreshes the layout hints, resizes the height to the text when auto-sizing
 * is on, and repaints. The document's width follows the widget's width minus kMargin on each side,
 * and every widget point is shifted by that margin before the document is asked about links. A
 * link click is reported only when a left press and its release hit the same href.
 */
#include "HtmlLabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

HtmlLabel::HtmlLabel(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    doc_.setDefaultFont(font());
    doc_.setWidth(width() - 2 * kMargin);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void HtmlLabel::setLines(const QStringList &lines)
{
    lines_ = lines;
    // MiniHtmlTokens drops CR and LF, so the separators never show.
    doc_.setHtml(lines.join(QStringLiteral("\r\n")));
    textChanged();
}

void HtmlLabel::setHtml(const QString &text)
{
    // Splitting on the same separator keeps lines() in step with the HTML.
    lines_ = text.split(QStringLiteral("\r\n"));
    doc_.setHtml(text);
    textChanged();
}

// Goes through the markup, so text inside Z tags is left out and BR, HR, closing P and IND become
// line breaks and tabs.
QString HtmlLabel::plainText() const { return MiniHtmlPlainText(doc_.html()); }

void HtmlLabel::setImages(const QList<QPixmap> &images)
{
    doc_.setImages(images);
    textChanged();
}

void HtmlLabel::setLinkColor(const QColor &color)
{
    doc_.setLinkColor(color);
    update();
}

void HtmlLabel::setAutoSizing(bool on)
{
    autoSizing_ = on;
    textChanged();
}

void HtmlLabel::setWordWrap(bool on)
{
    wordWrap_ = on;
    doc_.setWordWrap(on);
    textChanged();
}

void HtmlLabel::textChanged()
{
    updateGeometry();
    if (autoSizing_) {
        // heightForWidth lays out a copy, so doc_ keeps its current layout.
        const int h = heightForWidth(width());
        if (h != height())
            resize(width(), h);
    }
    update();
}

QString HtmlLabel::anchorAt(const QPoint &pos) const
{
    return doc_.anchorAt(QPointF(pos) - QPointF(kMargin, kMargin));
}

QRect HtmlLabel::anchorRect(const QString &href) const
{
    for (const auto &f : doc_.fragments())
        if (f.href == href)
            return f.rect.translated(kMargin, kMargin).toAlignedRect();
    return {};
}

QSize HtmlLabel::sizeHint() const
{
    return QSize(int(doc_.idealWidth()) + 2 * kMargin, int(std::ceil(doc_.height())) + 2 * kMargin);
}

QSize HtmlLabel::minimumSizeHint() const
{
    // Unwrapped text needs its whole width: a scroll box around it scrolls.
    const int w = wordWrap_ ? 0 : int(std::ceil(doc_.idealWidth())) + 2 * kMargin;
    // Auto-sizing makes the height of the text at the current width the minimum height; otherwise
    // there is no minimum height.
    return autoSizing_ ? QSize(w, heightForWidth(width())) : QSize(w, 0);
}

int HtmlLabel::heightForWidth(int width) const
{
    // A copy is laid out at the probed width so doc_'s width stays as it is. A width of 2 *
    // kMargin or less turns wrapping off in the copy.
    MiniHtmlDocument probe = doc_;
    probe.setWidth(width - 2 * kMargin);
    return int(std::ceil(probe.height())) + 2 * kMargin;
}

void HtmlLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Fragments without a valid colour are painted with this pen.
    p.setPen(palette().color(QPalette::WindowText));
    doc_.paint(&p, QPointF(kMargin, kMargin));
}

void HtmlLabel::resizeEvent(QResizeEvent *)
{
    doc_.setWidth(width() - 2 * kMargin);
    if (autoSizing_) {
        const int h = int(std::ceil(doc_.height())) + 2 * kMargin;
        // The resize sends another resizeEvent, which stops because the height then matches.
        if (h != height())
            resize(width(), h);
    }
}

void HtmlLabel::mouseMoveEvent(QMouseEvent *e)
{
    setCursor(anchorAt(e->position().toPoint()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(e);
}

void HtmlLabel::mousePressEvent(QMouseEvent *e)
{
    // Only a left press on a link is remembered; any other press goes to the base class so parents
    // still receive it.
    pressed_ = e->button() == Qt::LeftButton ? anchorAt(e->position().toPoint()) : QString();
    if (pressed_.isEmpty())
        QWidget::mousePressEvent(e);
}

void HtmlLabel::mouseReleaseEvent(QMouseEvent *e)
{
    const QString href = anchorAt(e->position().toPoint());
    // The release must land on the same href as the press, so dragging off a link cancels the
    // click.
    const bool clicked = e->button() == Qt::LeftButton && !href.isEmpty() && href == pressed_;
    pressed_.clear();
    if (clicked)
        emit anchorClicked(href);
    else
        QWidget::mouseReleaseEvent(e);
}

void HtmlLabel::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::FontChange) {
        // Changing the document's font forces a new layout and size.
        doc_.setDefaultFont(font());
        textChanged();
    }
    QWidget::changeEvent(e);
}

bool HtmlLabel::event(QEvent *e)
{
    // Shows the link target as the tooltip. With link hints on, the event is consumed even off a
    // link, so the widget's own toolTip is not shown.
    if (e->type() == QEvent::ToolTip && linkHints_) {
        auto *help = static_cast<QHelpEvent *>(e);
        const QString href = anchorAt(help->pos());
        if (href.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), href, this);
        return true;
    }
    return QWidget::event(e);
}
