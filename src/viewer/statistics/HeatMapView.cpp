/*
 * Paints a 7-by-24 grid of weekday and hour counts, shading each cell between the palette's Base
 * and Highlight colours in proportion to the largest count. cellRect is the one source of
 * geometry, used by painting, tooltip and click hit-testing and the keyboard tooltip. setCurrent
 * clamps the current cell and rewrites the accessible description, so setCounts calls it again to
 * refresh the figure that is read out.
 */
#include "viewer/statistics/HeatMapView.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

namespace viewer {
namespace {

const char *const kDayNames[7] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};

} // namespace

HeatMapView::HeatMapView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Anrufe nach Wochentag und Stunde"));
    setCurrent(0, 0);
}

void HeatMapView::setCounts(const Grid &counts)
{
    counts_ = counts;
    max_ = 0;
    // max_ is the largest cell over the whole week; an all-zero grid leaves it 0, and paintEvent
    // then shades every cell as empty.
    for (const auto &row : counts_)
        max_ = std::max(max_, *std::max_element(row.begin(), row.end()));
    setCurrent(day_, hour_);
    update();
}

QString HeatMapView::cellText(int day, int hour) const
{
    const int n = counts_[size_t(day)][size_t(hour)];
    // Day 0, hour 8 with 3 calls reads "Mo 08-09 Uhr: 3 Anrufe"; hour 23 ends at "24".
    return QStringLiteral("%1 %2-%3 Uhr: %4")
        .arg(QLatin1String(kDayNames[day]))
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(hour + 1, 2, 10, QLatin1Char('0'))
        .arg(n == 1 ? QStringLiteral("1 Anruf") : QStringLiteral("%1 Anrufe").arg(n));
}

int HeatMapView::labelWidth() const { return fontMetrics().horizontalAdvance(QStringLiteral("Mo")) + 8; }

QSize HeatMapView::sizeHint() const
{
    const int h = fontMetrics().height();
    return {labelWidth() + 24 * (h + 4), (7 + 1) * (h + 4)};
}

QSize HeatMapView::minimumSizeHint() const
{
    const int h = fontMetrics().height();
    return {labelWidth() + 24 * 8, (7 + 1) * (h / 2 + 4)};
}

QRect HeatMapView::cellRect(int day, int hour) const
{
    const int left = labelWidth();
    // A top band of one font height plus a margin is kept for the hour labels.
    const int top = fontMetrics().height() + 4;
    // Fractional cell sizes, truncated at each edge, let the cells tile with no gaps: with 239
    // pixels for 24 hours, hour 0 covers offsets 0 to 8 and hour 1 starts at 9.
    const double w = double(width() - left - 1) / 24;
    const double h = double(height() - top - 1) / 7;
    return QRect(QPoint(left + int(hour * w), top + int(day * h)),
                 QPoint(left + int((hour + 1) * w) - 1, top + int((day + 1) * h) - 1));
}

bool HeatMapView::cellAt(const QPoint &pos, int &day, int &hour) const
{
    // Scans all 168 cells; positions over the labels match none.
    for (int d = 0; d < 7; ++d)
        for (int h = 0; h < 24; ++h)
            if (cellRect(d, h).contains(pos)) {
                day = d;
                hour = h;
                return true;
            }
    return false;
}

void HeatMapView::setCurrent(int day, int hour)
{
    day_ = std::clamp(day, 0, 6);
    hour_ = std::clamp(hour, 0, 23);
    setAccessibleDescription(cellText(day_, hour_));
    update();
}

void HeatMapView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette pal = palette();
    const QColor empty = pal.color(QPalette::Base);
    const QColor full = pal.color(QPalette::Highlight);
    p.setPen(pal.color(QPalette::Text));
    for (int h = 0; h < 24; h += 3) {
        const QRect r = cellRect(0, h);
        // Every third hour gets a label three cells wide, so a two-digit number fits.
        p.drawText(QRect(r.left(), 0, r.width() * 3, fontMetrics().height() + 2), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(h));
    }
    for (int d = 0; d < 7; ++d) {
        const QRect first = cellRect(d, 0);
        p.setPen(pal.color(QPalette::Text));
        p.drawText(QRect(0, first.top(), labelWidth() - 4, first.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QLatin1String(kDayNames[d]));
        for (int h = 0; h < 24; ++h) {
            const int n = counts_[size_t(d)][size_t(h)];
            // Linear interpolation: a cell holding half of max_ gets the colour midway between
            // Base and Highlight.
            const double t = max_ > 0 ? double(n) / max_ : 0.0;
            const QColor c = QColor::fromRgbF(float(empty.redF() + (full.redF() - empty.redF()) * t),
                                              float(empty.greenF() + (full.greenF() - empty.greenF()) * t),
                                              float(empty.blueF() + (full.blueF() - empty.blueF()) * t));
            const QRect r = cellRect(d, h);
            p.fillRect(r, c);
            p.setPen(pal.color(QPalette::Mid));
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
    }
    if (hasFocus()) {
        QPen pen(pal.color(QPalette::Text), 2);
        p.setPen(pen);
        p.drawRect(cellRect(day_, hour_).adjusted(1, 1, -1, -1));
    }
}

bool HeatMapView::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(e);
        int d = 0, h = 0;
        if (cellAt(help->pos(), d, h))
            QToolTip::showText(help->globalPos(), cellText(d, h), this, cellRect(d, h));
        else
            QToolTip::hideText();
        // The event is consumed even off the grid, so no other tooltip handling runs.
        return true;
    }
    return QWidget::event(e);
}

void HeatMapView::keyPressEvent(QKeyEvent *e)
{
    int d = day_, h = hour_;
    switch (e->key()) {
    case Qt::Key_Left: --h; break;
    case Qt::Key_Right: ++h; break;
    case Qt::Key_Up: --d; break;
    case Qt::Key_Down: ++d; break;
    default: QWidget::keyPressEvent(e); return;
    }
    // setCurrent clamps the cell, so the arrow keys stop at the grid's edges instead of wrapping.
    setCurrent(d, h);
    // A key press has no pointer position, so the tooltip is anchored at the cell's lower-left
    // corner.
    QToolTip::showText(mapToGlobal(cellRect(day_, hour_).bottomLeft()), cellText(day_, hour_), this);
}

void HeatMapView::mousePressEvent(QMouseEvent *e)
{
    int d = 0, h = 0;
    // A click outside the cells keeps the current cell; the event still goes on to QWidget.
    if (cellAt(e->position().toPoint(), d, h))
        setCurrent(d, h);
    QWidget::mousePressEvent(e);
}

} // namespace viewer
