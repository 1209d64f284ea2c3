#include "widgets/AlertWindow.h"

#include "MiniHtml.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace {

constexpr int kCaptionHeight = 20;
constexpr int kButtonSize = 16;
constexpr int kImageSize = 24;
constexpr int kPadding = 6;

QLinearGradient verticalGradient(const QColor &from, const QColor &to, qreal top, qreal bottom)
{
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    return g;
}

// Light text on a dark caption, dark text on a light one.
QColor captionTextColor(const AlertColors &c)
{
    const int lightness = (c.captionFrom.lightness() + c.captionTo.lightness()) / 2;
    return lightness < 170 ? QColor(Qt::white) : QColor(Qt::black);
}

// Where `to` differs from `from` in one word of shown text only (no markup,
// entity or white space in or next to the change): that word in each.
// Nothing else in the two texts differs.
bool oneWordChanged(const QString &from, const QString &to, QString &oldWord, QString &newWord)
{
    auto plain = [](QChar c) {
        return c != QLatin1Char('<') && c != QLatin1Char('>') && c != QLatin1Char('&') && c != QLatin1Char(';')
            && !c.isSpace();
    };
    const qsizetype shorter = std::min(from.size(), to.size());
    qsizetype start = 0;
    while (start < shorter && from[start] == to[start])
        ++start;
    if (start == from.size() && start == to.size())
        return false;
    qsizetype fromEnd = from.size(), toEnd = to.size();
    while (fromEnd > start && toEnd > start && from[fromEnd - 1] == to[toEnd - 1]) {
        --fromEnd;
        --toEnd;
    }
    const auto allPlain = [&](const QString &s, qsizetype begin, qsizetype end) {
        return std::all_of(s.begin() + begin, s.begin() + end, plain);
    };
    if (!allPlain(from, start, fromEnd) || !allPlain(to, start, toEnd))
        return false;
    // The whole word: the parts before and after are the same in both.
    while (start > 0 && plain(from[start - 1]))
        --start;
    while (fromEnd < from.size() && plain(from[fromEnd])) {
        ++fromEnd;
        ++toEnd;
    }
    if (fromEnd == start || toEnd == start)
        return false;
    // Text, not a tag's name or attribute.
    for (qsizetype i = start - 1; i >= 0; --i) {
        if (from[i] == QLatin1Char('<'))
            return false;
        if (from[i] == QLatin1Char('>'))
            break;
    }
    oldWord = from.mid(start, fromEnd - start);
    newWord = to.mid(start, toEnd - start);
    return true;
}

} // namespace

// --- AlertTextView --------------------------------------------------------

AlertTextView::AlertTextView(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    layOut();
}

void AlertTextView::setHtml(const QString &miniHtml)
{
    html_ = MiniHtmlToRichText(miniHtml);
    layOut();
}

QString AlertTextView::shownText() const { return doc_->toPlainText(); }

void AlertTextView::layOut()
{
    const qreal width = this->width();
    auto found = std::find_if(texts_.begin(), texts_.end(), [&](const LaidOutText &t) {
        return t.width == width && t.html == html_;
    });
    // Set when only a band of the shown text changed.
    QRectF changedBand;
    if (found == texts_.end()) {
        // The next caller's text differs from a kept one in the number or
        // name only: that word is replaced in place and only its line is
        // laid out again, instead of the whole document. The shown text
        // first: then only that line is painted again.
        auto changes = [&](LaidOutText &t, QRectF *band) {
            return t.width == width && !t.elided && changeWord(t, band);
        };
        if (!texts_.empty() && texts_.front().doc.get() == doc_ && changes(texts_.front(), &changedBand))
            found = texts_.begin();
        for (auto t = texts_.rbegin(); t != texts_.rend() && found == texts_.end(); ++t) {
            if (t->doc.get() != doc_ && changes(*t, nullptr))
                found = std::prev(t.base());
        }
    }
    if (found == texts_.end()) {
        if (texts_.size() < kLaidOutTexts)
            texts_.emplace_back();
        found = texts_.end() - 1; // the least recently shown is laid out anew
        layOutText(*found, width);
    }
    std::rotate(texts_.begin(), found, found + 1);
    const LaidOutText &shown = texts_.front();
    doc_ = shown.doc.get();
    fullText_ = shown.fullText;
    elided_ = shown.elided;
    const QString tip = elided_ ? fullText_ : QString();
    if (toolTip() != tip)
        setToolTip(tip);
    if (changedBand.isEmpty())
        update();
    else
        update(changedBand.toAlignedRect());
}

bool AlertTextView::changeWord(LaidOutText &text, QRectF *changedBand)
{
    QString oldWord, newWord;
    if (!oneWordChanged(text.html, html_, oldWord, newWord))
        return false;
    const qsizetype at = text.fullText.indexOf(oldWord);
    if (at < 0 || text.fullText.indexOf(oldWord, at + 1) >= 0)
        return false;
    QAbstractTextDocumentLayout *layout = text.doc->documentLayout();
    const QRectF before = layout->blockBoundingRect(text.doc->findBlock(int(at)));
    // One edit block: the cursor moves measure nothing and the line is laid
    // out once, at its end.
    QTextCursor cursor(text.doc.get());
    cursor.beginEditBlock();
    cursor.setPosition(int(at) + 1);
    const QTextCharFormat format = cursor.charFormat();
    cursor.setPosition(int(at));
    cursor.setPosition(int(at + oldWord.size()), QTextCursor::KeepAnchor);
    cursor.insertText(newWord, format);
    cursor.endEditBlock();
    text.html = html_;
    text.fullText.replace(at, oldWord.size(), newWord);
    elide(text);
    if (changedBand) {
        // The line's band across the view; when the line got taller or
        // lower, the lines below it moved too: nothing is set, all is
        // painted.
        const QRectF after = layout->blockBoundingRect(text.doc->findBlock(int(at)));
        *changedBand = after.top() == before.top() && after.height() == before.height()
            ? QRectF(0, before.top(), text.width, before.height())
            : QRectF();
    }
    return true;
}

void AlertTextView::layOutText(LaidOutText &text, qreal width)
{
    // A new document: the text goes in before the document has a layout,
    // so it is laid out once, when all is in place.
    text.doc = std::make_unique<QTextDocument>();
    QTextDocument &doc = *text.doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(font());
    // Each line on one line: a long caller name would otherwise wrap and push
    // the link out of the window, or be cut hard at its edge.
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    doc.setDefaultTextOption(option);
    // Edits in place (ellipsis, changed word) are never undone: no undo
    // history that grows with every call.
    doc.setUndoRedoEnabled(false);
    doc.setTextWidth(width);
    doc.setHtml(html_);
    // Each line a block of its own, so that changing a word lays out its
    // line alone; and each block keeps its shaped text, so that a paint
    // does not shape it again.
    QTextCursor separator(&doc);
    while (!(separator = doc.find(QString(QChar::LineSeparator), separator)).isNull())
        separator.insertBlock(separator.blockFormat(), separator.charFormat());
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        block.layout()->setCacheEnabled(true);
    // With its layout in place the text is laid out at once, so the lines
    // can be measured for the ellipsis.
    doc.documentLayout();
    text.html = html_;
    text.width = width;
    text.fullText = doc.toPlainText();
    elide(text);
}

void AlertTextView::elide(LaidOutText &text)
{
    QTextDocument &doc = *text.doc;
    const qreal width = text.width;
    text.elided = false;
    const QString ellipsis(QChar(0x2026));
    const qreal room = width;
    for (QTextBlock block = doc.begin(); room > 0 && block.isValid(); block = block.next()) {
        // Lines are cut from the last so earlier positions stay valid.
        QTextLayout *layout = block.layout();
        for (int i = layout->lineCount() - 1; i >= 0; --i) {
            const QTextLine line = layout->lineAt(i);
            if (line.naturalTextWidth() <= room)
                continue;
            int end = line.textStart() + line.textLength();
            const QString blockText = block.text();
            while (end > line.textStart()
                   && (blockText[end - 1] == QChar::LineSeparator || blockText[end - 1].isSpace()))
                --end;
            QTextCursor cursor(block);
            const int keep = line.xToCursor(room - ellipsisWidth() - 2);
            cursor.setPosition(block.position() + keep);
            cursor.setPosition(block.position() + end, QTextCursor::KeepAnchor);
            QTextCharFormat format = cursor.charFormat();
            cursor.insertText(ellipsis, format);
            text.elided = true;
        }
    }
}

qreal AlertTextView::ellipsisWidth()
{
    if (ellipsisWidth_ < 0)
        ellipsisWidth_ = QFontMetricsF(font()).horizontalAdvance(QChar(0x2026));
    return ellipsisWidth_;
}

QString AlertTextView::anchorAt(const QPoint &pos) const
{
    return doc_->documentLayout()->anchorAt(pos);
}

void AlertTextView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    if (auto *window = qobject_cast<AlertWindow *>(parentWidget()); window && testAttribute(Qt::WA_OpaquePaintEvent))
        window->paintBackground(p, geometry());
    p.setClipRect(rect());
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette = palette();
    ctx.palette.setColor(QPalette::Text, Qt::black);
    // Only the lines in the part to paint are drawn.
    ctx.clip = event->rect();
    doc_->documentLayout()->draw(&p, ctx);
}

void AlertTextView::resizeEvent(QResizeEvent *)
{
    layOut();
}

void AlertTextView::mousePressEvent(QMouseEvent *e)
{
    pressedAnchor_ = e->button() == Qt::LeftButton ? anchorAt(e->position().toPoint()) : QString();
}

void AlertTextView::mouseReleaseEvent(QMouseEvent *e)
{
    // A click is press and release on the same link.
    const QString pressed = std::exchange(pressedAnchor_, QString());
    if (e->button() == Qt::LeftButton && !pressed.isEmpty() && anchorAt(e->position().toPoint()) == pressed)
        emit linkActivated(pressed);
}

void AlertTextView::mouseMoveEvent(QMouseEvent *e)
{
    if (anchorAt(e->position().toPoint()).isEmpty())
        unsetCursor();
    else
        setCursor(Qt::PointingHandCursor);
}

void AlertTextView::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::FontChange || e->type() == QEvent::PaletteChange) {
        // Every text kept was laid out in the old font and link colour:
        // none is used again.
        for (LaidOutText &text : texts_)
            text.width = -1;
        ellipsisWidth_ = -1;
        layOut();
    }
    QWidget::changeEvent(e);
}

// --- AlertButton ----------------------------------------------------------

AlertButton::AlertButton(Glyph glyph, QWidget *parent) : QToolButton(parent), glyph_(glyph)
{
    setAutoRaise(true);
    setFixedSize(kButtonSize, kButtonSize);
    setFocusPolicy(Qt::NoFocus);
}

void AlertButton::setColors(const AlertColors &colors)
{
    colors_ = colors;
    update();
}

void AlertButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isEnabled() && (isDown() || underMouse())) {
        const bool down = isDown();
        p.setPen(QPen(colors_.captionTo.darker(140), 1));
        p.setBrush(down ? verticalGradient(colors_.downFrom, colors_.downTo, 0, height())
                        : verticalGradient(colors_.hoverFrom, colors_.hoverTo, 0, height()));
        p.drawRoundedRect(r, 2, 2);
    }
    QColor ink = captionTextColor(colors_);
    if (isDown() || underMouse())
        ink = Qt::black;
    if (!isEnabled())
        ink.setAlpha(90);
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(ink);
    const QPointF c = r.center();
    switch (glyph_) {
    case Glyph::Previous:
        p.drawPolygon(QPolygonF({c + QPointF(2, -4), c + QPointF(2, 4), c + QPointF(-3, 0)}));
        break;
    case Glyph::Next:
        p.drawPolygon(QPolygonF({c + QPointF(-2, -4), c + QPointF(-2, 4), c + QPointF(3, 0)}));
        break;
    case Glyph::Close:
        p.drawLine(c + QPointF(-3.5, -3.5), c + QPointF(3.5, 3.5));
        p.drawLine(c + QPointF(-3.5, 3.5), c + QPointF(3.5, -3.5));
        break;
    case Glyph::Delete:
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(c.x() - 3, c.y() - 2.5, 6, 7));
        p.drawLine(c + QPointF(-4.5, -4), c + QPointF(4.5, -4));
        break;
    }
}

// --- AlertWindow -------------------------------------------------------

AlertWindow::AlertWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // A popup about a call must not take the keyboard from the user's work.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Lurvik"));
    QFont f = font();
    f.setPointSize(8);
    setFont(f);
    resize(popupSize_);

    previousButton_ = new AlertButton(AlertButton::Glyph::Previous, this);
    previousButton_->setObjectName(QStringLiteral("previousButton"));
    previousButton_->setToolTip(QStringLiteral("vorhegehende Meldung"));
    nextButton_ = new AlertButton(AlertButton::Glyph::Next, this);
    nextButton_->setObjectName(QStringLiteral("nextButton"));
    nextButton_->setToolTip(QStringLiteral("nächste Meldung"));
    deleteButton_ = new AlertButton(AlertButton::Glyph::Delete, this);
    deleteButton_->setObjectName(QStringLiteral("deleteButton"));
    deleteButton_->setToolTip(QStringLiteral("Meldung löschen"));
    deleteButton_->hide();
    closeButton_ = new AlertButton(AlertButton::Glyph::Close, this);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    closeButton_->setToolTip(QStringLiteral("Infofenster schließen"));

    pagerLabel_ = new QLabel(this);
    pagerLabel_->setObjectName(QStringLiteral("pagerLabel"));
    pagerLabel_->setTextFormat(Qt::PlainText);
    imageLabel_ = new QLabel(this);
    imageLabel_->setObjectName(QStringLiteral("imageLabel"));
    imageLabel_->setFixedSize(kImageSize, kImageSize);
    textView_ = new AlertTextView(this);
    textView_->setObjectName(QStringLiteral("textView"));
    // The window and the text draw every pixel of their own: a new message
    // repaints the text alone, over its part of the window's background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    textView_->setAttribute(Qt::WA_OpaquePaintEvent);

    connect(previousButton_, &QToolButton::clicked, this, &AlertWindow::previousMessage);
    connect(nextButton_, &QToolButton::clicked, this, &AlertWindow::nextMessage);
    connect(closeButton_, &QToolButton::clicked, this, &QWidget::hide);
    connect(deleteButton_, &QToolButton::clicked, this, [this] {
        if (active_ < 0)
            return;
        const int index = active_;
        emit deleteMessage(index);
        removeMessage(index);
    });
    connect(textView_, &AlertTextView::linkActivated, this, [this](const QString &href) {
        if (active_ >= 0)
            emit anchorClicked(active_, href);
    });

    hideTimer_.setSingleShot(true);
    connect(&hideTimer_, &QTimer::timeout, this, &QWidget::hide);
    fadeTimer_.setInterval(10);
    connect(&fadeTimer_, &QTimer::timeout, this, &AlertWindow::fadeTick);

    AlertColorScheme(0, colors_);
    images_ = defaultImages();
    setColors(colors_);
    layoutChildren();
    refresh();
}

AlertWindow::~AlertWindow() = default;

int AlertWindow::addMessage(const QString &text, int imageIndex, int tag)
{
    messages_.append(AlertMessage{text, imageIndex, tag});
    if (active_ < 0)
        active_ = 0;
    changed();
    return messageCount() - 1;
}

int AlertWindow::addMessage(const QStringList &lines, int imageIndex, int tag)
{
    return addMessage(lines.join(QStringLiteral("\r\n")), imageIndex, tag);
}

void AlertWindow::removeMessage(int index)
{
    if (index < 0 || index >= messageCount())
        return;
    messages_.removeAt(index);
    // The shown message stays shown when an earlier one goes.
    if (index < active_ || active_ >= messageCount())
        --active_;
    if (active_ < 0 && !messages_.isEmpty())
        active_ = 0;
    changed();
}

void AlertWindow::clearMessages()
{
    messages_.clear();
    active_ = -1;
    changed();
}

void AlertWindow::setMessageText(int index, const QString &text)
{
    if (index < 0 || index >= messageCount() || messages_[index].text == text)
        return;
    messages_[index].text = text;
    if (index == active_)
        changed();
}

void AlertWindow::setMessageTag(int index, int tag)
{
    if (index >= 0 && index < messageCount())
        messages_[index].tag = tag;
}

int AlertWindow::indexOfTag(int tag) const
{
    for (int i = 0; i < messageCount(); ++i) {
        if (messages_[i].tag == tag)
            return i;
    }
    return -1;
}

void AlertWindow::beginUpdate() { ++updateDepth_; }

void AlertWindow::endUpdate()
{
    if (updateDepth_ == 0)
        return;
    if (--updateDepth_ == 0 && dirty_)
        refresh();
}

void AlertWindow::setActiveMessage(int index)
{
    if (messages_.isEmpty())
        return;
    index = std::clamp(index, 0, messageCount() - 1);
    if (index == active_)
        return;
    active_ = index;
    changed();
}

void AlertWindow::nextMessage() { setActiveMessage(active_ + 1); }
void AlertWindow::previousMessage() { setActiveMessage(active_ - 1); }
void AlertWindow::firstMessage() { setActiveMessage(0); }
void AlertWindow::lastMessage() { setActiveMessage(messageCount() - 1); }

QString AlertWindow::positionText() const
{
    // Two numbers in order; any other text of the format is kept.
    const int values[2] = {active_ + 1, messageCount()};
    QString out;
    int used = 0;
    for (qsizetype i = 0; i < positionFormat_.size(); ++i) {
        if (used < 2 && positionFormat_[i] == QLatin1Char('%') && i + 1 < positionFormat_.size()
            && positionFormat_[i + 1] == QLatin1Char('d')) {
            out += QString::number(values[used++]);
            ++i;
        } else {
            out += positionFormat_[i];
        }
    }
    return out;
}

void AlertWindow::setPositionFormat(const QString &format)
{
    positionFormat_ = format;
    changed();
}

void AlertWindow::setAutoHide(bool on)
{
    autoHide_ = on;
    if (!on)
        hideTimer_.stop();
    else if (isVisible())
        startHideCountdown();
}

void AlertWindow::setDisplayTime(int ms) { displayTime_ = std::max(0, ms); }

void AlertWindow::startHideCountdown()
{
    hideTimer_.start(displayTime_);
}

void AlertWindow::setCorner(Qt::Corner corner)
{
    corner_ = corner;
    if (isVisible())
        placeOnScreen();
}

void AlertWindow::setMargins(int x, int y)
{
    marginX_ = x;
    marginY_ = y;
    if (isVisible())
        placeOnScreen();
}

void AlertWindow::setPopupSize(QSize size)
{
    popupSize_ = size;
    resize(size);
    if (isVisible())
        placeOnScreen();
}

void AlertWindow::placeOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    setGeometry(AlertGeometry(screen->availableGeometry(), popupSize_, corner_, marginX_, marginY_));
}

void AlertWindow::setFadeIn(int from, int to, int step, int intervalMs)
{
    fadeFrom_ = std::clamp(from, 0, 255);
    fadeTo_ = std::clamp(to, 0, 255);
    fadeStep_ = step;
    fadeTimer_.setInterval(std::max(1, intervalMs));
}

void AlertWindow::fadeTick()
{
    if (fadeStep_ <= 0 || fadeValue_ >= fadeTo_)
        fadeValue_ = fadeTo_;
    else
        fadeValue_ = std::min(fadeTo_, fadeValue_ + fadeStep_);
    setWindowOpacity(fadeValue_ / 255.0);
    if (fadeValue_ == fadeTo_)
        fadeTimer_.stop();
}

void AlertWindow::setVisible(bool visible)
{
    if (visible) {
        const bool appearing = !isVisible();
        placeOnScreen();
        if (appearing) {
            fadeValue_ = fadeFrom_;
            setWindowOpacity(fadeValue_ / 255.0);
            if (fadeValue_ != fadeTo_)
                fadeTimer_.start();
        }
        if (autoHide_)
            startHideCountdown();
    } else {
        fadeTimer_.stop();
        hideTimer_.stop();
    }
    QWidget::setVisible(visible);
}

void AlertWindow::setColors(const AlertColors &colors)
{
    colors_ = colors;
    QPalette pal = pagerLabel_->palette();
    pal.setColor(QPalette::WindowText, captionTextColor(colors_));
    pagerLabel_->setPalette(pal);
    for (AlertButton *b : {previousButton_, nextButton_, deleteButton_, closeButton_})
        b->setColors(colors_);
    background_ = QPixmap();
    update();
}

QLinearGradient AlertWindow::windowGradient() const
{
    return verticalGradient(colors_.windowFrom, colors_.windowTo, 0, height());
}

QLinearGradient AlertWindow::captionGradient() const
{
    return verticalGradient(colors_.captionFrom, colors_.captionTo, 0, kCaptionHeight);
}

void AlertWindow::setImages(const QList<QPixmap> &images)
{
    images_ = images;
    shownImage_ = kNoImageShownYet;
    changed();
}

QList<QPixmap> AlertWindow::defaultImages()
{
    struct Badge {
        QColor color;
        QChar glyph;
    };
    const Badge badges[] = {
        {QColor(0x2E, 0x8B, 0x3C), QChar(0x260E)}, // telephone
        {QColor(0x2A, 0x5D, 0xB0), QChar(0x2709)}, // fax
        {QColor(0x6A, 0x4C, 0x9C), QChar(0x2328)}, // data
        {QColor(0x70, 0x70, 0x70), QLatin1Char('?')},
        {QColor(0xB0, 0x40, 0x30), QLatin1Char('!')},
        {QColor(0xC0, 0x78, 0x10), QChar(0x260E)}, // fax or telephone
    };
    QList<QPixmap> images;
    for (const Badge &b : badges) {
        QPixmap pm(kImageSize, kImageSize);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(b.color.darker(150), 1));
        p.setBrush(verticalGradient(b.color.lighter(130), b.color, 0, kImageSize));
        p.drawEllipse(QRectF(0.5, 0.5, kImageSize - 1, kImageSize - 1));
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(15);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, kImageSize, kImageSize), Qt::AlignCenter, QString(b.glyph));
        images.append(pm);
    }
    return images;
}

void AlertWindow::setDeleteButtonVisible(bool visible)
{
    deleteButton_->setVisible(visible);
    layoutChildren();
}

void AlertWindow::changed()
{
    if (updateDepth_ > 0)
        dirty_ = true;
    else
        refresh();
}

void AlertWindow::refresh()
{
    dirty_ = false;
    const AlertMessage *shown = active_ >= 0 ? &messages_[active_] : nullptr;
    textView_->setHtml(shown ? shown->text : QString());
    // Each part repaints itself when it changes: a new message in an open
    // window redraws the text, not the caption's buttons and background.
    int image = shown ? shown->imageIndex : -1;
    if (image < 0 || image >= images_.size() || images_[image].isNull())
        image = -1;
    if (image != shownImage_) {
        shownImage_ = image;
        if (image >= 0)
            imageLabel_->setPixmap(images_[image]);
        else
            imageLabel_->clear();
    }
    previousButton_->setEnabled(active_ > 0);
    nextButton_->setEnabled(active_ >= 0 && active_ < messageCount() - 1);
    deleteButton_->setEnabled(shown != nullptr);
    const QString position = positionText();
    if (position != pagerLabel_->text()) {
        pagerLabel_->setText(position);
        layoutChildren(); // the pager text's width moves the next button
    }
    emit contentChanged();
}

void AlertWindow::layoutChildren()
{
    const int top = (kCaptionHeight - kButtonSize) / 2;
    previousButton_->move(4, top);
    pagerLabel_->setGeometry(4 + kButtonSize + 2, 0, 70, kCaptionHeight);
    pagerLabel_->adjustSize();
    pagerLabel_->setFixedHeight(kCaptionHeight);
    nextButton_->move(pagerLabel_->geometry().right() + 3, top);
    int right = width() - 4 - kButtonSize;
    closeButton_->move(right, top);
    if (deleteButton_->isVisible()) {
        right -= kButtonSize + 2;
        deleteButton_->move(right, top);
    }
    imageLabel_->move(kPadding + 2, kCaptionHeight + kPadding + 2);
    const int textLeft = kPadding + 2 + kImageSize + kPadding + 2;
    textView_->setGeometry(textLeft, kCaptionHeight + kPadding, width() - textLeft - kPadding,
                           height() - kCaptionHeight - 2 * kPadding);
}

void AlertWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintBackground(p, rect());
}

void AlertWindow::paintBackground(QPainter &p, const QRect &area)
{
    // Gradients and frame change only with the size or the scheme: drawn
    // once, then copied for every paint.
    const qreal ratio = devicePixelRatioF();
    if (background_.isNull() || background_.size() != size() * ratio) {
        background_ = QPixmap(size() * ratio);
        background_.setDevicePixelRatio(ratio);
        QPainter b(&background_);
        b.fillRect(rect(), windowGradient());
        b.fillRect(QRect(0, 0, width(), kCaptionHeight), captionGradient());
        b.setPen(colors_.captionTo);
        b.setBrush(Qt::NoBrush);
        b.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    p.drawPixmap(QPointF(0, 0), background_,
                 QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
}

void AlertWindow::resizeEvent(QResizeEvent *)
{
    background_ = QPixmap();
    layoutChildren();
}
