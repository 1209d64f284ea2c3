#include "HtmlLabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

THTMLStaticText::THTMLStaticText(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    doc_.setDefaultFont(font());
    doc_.setWidth(width() - 2 * kMargin);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void THTMLStaticText::setLines(const QStringList &lines)
{
    lines_ = lines;
    doc_.setHtml(lines.join(QStringLiteral("\r\n")));
    textChanged();
}

void THTMLStaticText::setHtml(const QString &text)
{
    lines_ = text.split(QStringLiteral("\r\n"));
    doc_.setHtml(text);
    textChanged();
}

QString THTMLStaticText::plainText() const { return MiniHtmlPlainText(doc_.html()); }

void THTMLStaticText::setImages(const QList<QPixmap> &images)
{
    doc_.setImages(images);
    textChanged();
}

void THTMLStaticText::setLinkColor(const QColor &color)
{
    doc_.setLinkColor(color);
    update();
}

void THTMLStaticText::setAutoSizing(bool on)
{
    autoSizing_ = on;
    textChanged();
}

void THTMLStaticText::setWordWrap(bool on)
{
    wordWrap_ = on;
    doc_.setWordWrap(on);
    textChanged();
}

void THTMLStaticText::textChanged()
{
    updateGeometry();
    if (autoSizing_) {
        const int h = heightForWidth(width());
        if (h != height())
            resize(width(), h);
    }
    update();
}

QString THTMLStaticText::anchorAt(const QPoint &pos) const
{
    return doc_.anchorAt(QPointF(pos) - QPointF(kMargin, kMargin));
}

QRect THTMLStaticText::anchorRect(const QString &href) const
{
    for (const auto &f : doc_.fragments())
        if (f.href == href)
            return f.rect.translated(kMargin, kMargin).toAlignedRect();
    return {};
}

QSize THTMLStaticText::sizeHint() const
{
    return QSize(int(doc_.idealWidth()) + 2 * kMargin, int(std::ceil(doc_.height())) + 2 * kMargin);
}

QSize THTMLStaticText::minimumSizeHint() const
{
    // Unwrapped text needs its whole width: a scroll box around it scrolls.
    const int w = wordWrap_ ? 0 : int(std::ceil(doc_.idealWidth())) + 2 * kMargin;
    return autoSizing_ ? QSize(w, heightForWidth(width())) : QSize(w, 0);
}

int THTMLStaticText::heightForWidth(int width) const
{
    MiniHtmlDocument probe = doc_;
    probe.setWidth(width - 2 * kMargin);
    return int(std::ceil(probe.height())) + 2 * kMargin;
}

void THTMLStaticText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    doc_.paint(&p, QPointF(kMargin, kMargin));
}

void THTMLStaticText::resizeEvent(QResizeEvent *)
{
    doc_.setWidth(width() - 2 * kMargin);
    if (autoSizing_) {
        const int h = int(std::ceil(doc_.height())) + 2 * kMargin;
        if (h != height())
            resize(width(), h);
    }
}

void THTMLStaticText::mouseMoveEvent(QMouseEvent *e)
{
    setCursor(anchorAt(e->position().toPoint()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(e);
}

void THTMLStaticText::mousePressEvent(QMouseEvent *e)
{
    pressed_ = e->button() == Qt::LeftButton ? anchorAt(e->position().toPoint()) : QString();
    if (pressed_.isEmpty())
        QWidget::mousePressEvent(e);
}

void THTMLStaticText::mouseReleaseEvent(QMouseEvent *e)
{
    const QString href = anchorAt(e->position().toPoint());
    const bool clicked = e->button() == Qt::LeftButton && !href.isEmpty() && href == pressed_;
    pressed_.clear();
    if (clicked)
        emit anchorClicked(href);
    else
        QWidget::mouseReleaseEvent(e);
}

void THTMLStaticText::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::FontChange) {
        doc_.setDefaultFont(font());
        textChanged();
    }
    QWidget::changeEvent(e);
}

bool THTMLStaticText::event(QEvent *e)
{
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
