/*
 * Paints a six-week month grid starting on Monday, with a week-number column on the left, a title
 * bar with previous and next buttons, and a today line below the grid. month_ is the first of the
 * shown month, selected_ the chosen day, and markers_ maps dates to tooltip hints. Clicks, keys
 * and the today line go through showMonth, which only changes the shown month and repaints, or
 * chooseDay, which also selects and emits daySelected. The geometry helpers are shared by
 * painting, hit-testing and tooltips, so a change to the layout constants moves all three
 * together.
 */
#include "widgets/EventCalendar.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace widgets {

namespace {

// Index 0 is Monday, matching the column order that starts at firstShownDay.
const char *const kDayNames[7] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
const char *const kMonthNames[12] = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                                     "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
constexpr int kTitleHeight = 24;
constexpr int kRows = 6;
constexpr int kColumns = 8; // week number + seven days

} // namespace

EventCalendar::EventCalendar(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setDate(QDate::currentDate());
}

QSize EventCalendar::sizeHint() const
{
    // 8 columns of 25 px plus a 2 px border give 202; the title (24) plus 8 rows of 19 (day names,
    // six weeks, today line) plus 4 give 180.
    return {kColumns * 25 + 2, kTitleHeight + (kRows + 2) * 19 + 4};
}

QSize EventCalendar::minimumSizeHint() const { return {kColumns * 20, kTitleHeight + (kRows + 2) * 15}; }

void EventCalendar::setDate(const QDate &date)
{
    if (!date.isValid())
        return;
    selected_ = date;
    showMonth(date);
}

void EventCalendar::showMonth(const QDate &anyDayOfMonth)
{
    month_ = QDate(anyDayOfMonth.year(), anyDayOfMonth.month(), 1);
    update();
}

void EventCalendar::clearMarkers()
{
    markers_.clear();
    update();
}

void EventCalendar::addMarker(const QDate &date, const QString &hint)
{
    // QHash::insert replaces the hint of a date that already has one.
    markers_.insert(date, hint);
    update();
}

QString EventCalendar::titleText() const
{
    // month() is 1 to 12 here because the constructor's setDate always stores a valid month_.
    return QString::fromUtf8(kMonthNames[month_.month() - 1]) + u' ' + QString::number(month_.year());
}

QString EventCalendar::todayText()
{
    return QStringLiteral("Heute: ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
}

QDate EventCalendar::firstShownDay() const
{
    // The Monday on or before the first of the month.
    return month_.addDays(1 - month_.dayOfWeek());
}

// At least 1, so the divisions in dateAt never divide by zero; a width of 202 gives 25.
int EventCalendar::cellWidth() const { return std::max(1, (width() - 2) / kColumns); }

// The title and 4 px are removed and the rest is split into 8 rows; a height of 180 gives 19.
int EventCalendar::cellHeight() const { return std::max(1, (height() - kTitleHeight - 4) / (kRows + 2)); }

// The grid starts below the title and the row of day names.
int EventCalendar::gridTop() const { return kTitleHeight + cellHeight(); }

QRect EventCalendar::dayRect(const QDate &date) const
{
    const qint64 offset = firstShownDay().daysTo(date);
    if (offset < 0 || offset >= kRows * 7)
        return {};
    // Column 0 is the week number, so days start at column 1. Offset 10 gives row 1, column 4, the
    // second Thursday.
    const int row = int(offset / 7), col = int(offset % 7) + 1;
    return {1 + col * cellWidth(), gridTop() + row * cellHeight(), cellWidth(), cellHeight()};
}

QDate EventCalendar::dateAt(const QPoint &pos) const
{
    // This is the inverse of dayRect. With 25 px cells, x 104 gives column 4, and in row 1 that is
    // firstShownDay plus 10 days.
    const int col = (pos.x() - 1) / cellWidth();
    const int y = pos.y() - gridTop();
    if (pos.x() < 1 || col < 1 || col >= kColumns || y < 0)
        return {};
    const int row = y / cellHeight();
    // Points in the today line or below belong to no day.
    if (row >= kRows)
        return {};
    return firstShownDay().addDays(row * 7 + col - 1);
}

QRect EventCalendar::previousMonthRect() const { return {2, 2, kTitleHeight - 4, kTitleHeight - 4}; }

QRect EventCalendar::nextMonthRect() const
{
    return {width() - kTitleHeight + 2, 2, kTitleHeight - 4, kTitleHeight - 4};
}

QRect EventCalendar::todayRect() const
{
    // The row directly below the six weeks.
    return {1, gridTop() + kRows * cellHeight(), width() - 2, cellHeight()};
}

void EventCalendar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette pal = palette();
    p.fillRect(rect(), pal.base());

    // Title with the month buttons.
    const QRect title(0, 0, width(), kTitleHeight);
    QLinearGradient g(title.topLeft(), title.bottomLeft());
    g.setColorAt(0, QColor(0x5b, 0x7f, 0xbf));
    g.setColorAt(1, QColor(0x2f, 0x4f, 0x8f));
    p.fillRect(title, g);
    p.setPen(Qt::white);
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(title, Qt::AlignCenter, titleText());
    p.drawText(previousMonthRect(), Qt::AlignCenter, QStringLiteral("◀"));
    p.drawText(nextMonthRect(), Qt::AlignCenter, QStringLiteral("▶"));

    // Day names and week numbers.
    const int cw = cellWidth(), ch = cellHeight();
    QFont small = font();
    p.setFont(small);
    p.setPen(pal.color(QPalette::Text));
    for (int d = 0; d < 7; ++d)
        p.drawText(QRect(1 + (d + 1) * cw, kTitleHeight, cw, ch), Qt::AlignCenter, QString::fromLatin1(kDayNames[d]));
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawLine(1, gridTop() - 1, width() - 2, gridTop() - 1);
    p.drawLine(1 + cw - 1, gridTop(), 1 + cw - 1, gridTop() + kRows * ch);
    const QDate first = firstShownDay();
    for (int r = 0; r < kRows; ++r)
        p.drawText(QRect(1, gridTop() + r * ch, cw - 2, ch), Qt::AlignCenter,
                   QString::number(first.addDays(r * 7).weekNumber()));

    const QDate today = QDate::currentDate();
    // All 42 shown days lie inside dayRect's range, so no cell here is empty.
    for (int i = 0; i < kRows * 7; ++i) {
        const QDate day = first.addDays(i);
        const QRect cell = dayRect(day);
        const bool inMonth = day.month() == month_.month();
        if (day == selected_)
            p.fillRect(cell.adjusted(1, 1, -1, -1), pal.highlight());
        QFont f = font();
        const bool marked = markers_.contains(day);
        f.setBold(marked);
        p.setFont(f);
        QColor text = day == selected_ ? pal.color(QPalette::HighlightedText)
                      : inMonth        ? pal.color(QPalette::Text)
                                       : QColor(0xa0, 0xa0, 0xa0);
        // A marked day that is not selected gets blue instead of the normal or greyed text colour;
        // the selected day keeps the highlight text colour.
        if (marked && day != selected_)
            text = inMonth ? QColor(0x1f, 0x3f, 0x9f) : QColor(0x80, 0x90, 0xc0);
        p.setPen(text);
        p.drawText(cell, Qt::AlignCenter, QString::number(day.day()));
        if (marked) {
            // The event marker: a small triangle in the cell's corner.
            const QPoint tr = cell.topRight();
            // A 5 px triangle in the cell's top-right corner.
            const QPoint pts[3] = {tr + QPoint(-6, 1), tr + QPoint(-1, 1), tr + QPoint(-1, 6)};
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xe0, 0x40, 0x20));
            p.drawPolygon(pts, 3);
            p.setBrush(Qt::NoBrush);
        }
        // Today's outline is drawn after the number so it lies on top of it.
        if (day == today) {
            p.setPen(QColor(0xc0, 0x00, 0x00));
            p.drawRect(cell.adjusted(1, 1, -2, -2));
        }
    }

    p.setFont(bold);
    p.setPen(pal.color(QPalette::Text));
    p.drawLine(1, todayRect().top(), width() - 2, todayRect().top());
    p.drawText(todayRect(), Qt::AlignCenter, todayText());
}

void EventCalendar::chooseDay(const QDate &date)
{
    // Invalid dates from dateAt, such as clicks on the title or the day-name row, are ignored.
    if (!date.isValid())
        return;
    selected_ = date;
    // Choosing a day outside the shown month also switches the grid to that month.
    if (date.year() != month_.year() || date.month() != month_.month())
        showMonth(date);
    update();
    // The signal is emitted even when the same day is chosen again, as with Return on the
    // selection.
    emit daySelected(date);
}

void EventCalendar::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint pos = e->position().toPoint();
    // The buttons and the today line are tested before the grid; a click elsewhere in the title
    // yields an invalid date from dateAt.
    if (previousMonthRect().contains(pos))
        showMonth(month_.addMonths(-1));
    else if (nextMonthRect().contains(pos))
        showMonth(month_.addMonths(1));
    else if (todayRect().contains(pos))
        chooseDay(QDate::currentDate());
    else
        chooseDay(dateAt(pos));
}

void EventCalendar::keyPressEvent(QKeyEvent *e)
{
    int step = 0;
    switch (e->key()) {
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Right: step = 1; break;
    // Arrow keys move the selection by days or weeks and may cross months through chooseDay; page
    // keys change only the shown month and leave the selection as it is.
    case Qt::Key_Up: step = -7; break;
    case Qt::Key_Down: step = 7; break;
    case Qt::Key_PageUp:
        showMonth(month_.addMonths(-1));
        return;
    case Qt::Key_PageDown:
        showMonth(month_.addMonths(1));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        chooseDay(selected_);
        return;
    default:
        // Unhandled keys go to the base class so Tab and others keep working.
        QWidget::keyPressEvent(e);
        return;
    }
    chooseDay(selected_.addDays(step));
}

bool EventCalendar::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(e);
        const QDate day = dateAt(help->pos());
        // Passing the cell's rect hides the tooltip once the cursor leaves that day.
        if (day.isValid() && markers_.contains(day))
            QToolTip::showText(help->globalPos(), markers_.value(day), this, dayRect(day));
        else
            QToolTip::hideText();
        // The event is always consumed, so the base class never shows the widget's own toolTip.
        return true;
    }
    return QWidget::event(e);
}

} // namespace widgets
