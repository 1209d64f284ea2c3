/*
 * Draws every picture of the viewer with QPainter rather than loading image files, and hands them
 * out as icons cached by number. drawn prepares a transparent antialiased pixmap and runs a
 * drawing callback, which badge and the two pictograms use. LogImage and ActionImage build each
 * requested number at 16 and 32 pixels, put both sizes in one QIcon and keep it for later calls.
 */
#include "viewer/log/ViewerImages.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace viewer {

namespace {

// A transparent square of `size` pixels; `paint` draws on a 16-unit grid
// when `grid16`, else in pixels.
template <class Paint>
QPixmap drawn(int size, bool grid16, Paint paint)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (grid16)
        p.scale(size / 16.0, size / 16.0);
    paint(p);
    p.end();
    return pm;
}

QPixmap badge(int size, const QColor &fill, const QString &glyph, int glyphPixels)
{
    return drawn(size, false, [&](QPainter &p) {
        p.setPen(fill.darker(140));
        p.setBrush(fill);
        // The half-pixel inset puts the one-pixel border on pixel centres so antialiasing keeps it
        // sharp, and the size-1 extent keeps it inside the pixmap.
        p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), 3, 3);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(glyphPixels);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        // The glyph is centred in the whole square, and glyphPixels sets its height apart from
        // size so callers can shrink wide texts.
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph);
    });
}

QPixmap printer(int size)
{
    return drawn(size, true, [](QPainter &p) {
        p.setPen(QColor(0x40, 0x40, 0x40));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(0x70, 0x80, 0x90));
        p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 10.5, 7, 4));
    });
}

QPixmap speaker(int size)
{
    return drawn(size, true, [](QPainter &p) {
        QPainterPath path;
        path.moveTo(2, 6);
        path.lineTo(5, 6);
        path.lineTo(9, 2);
        path.lineTo(9, 14);
        path.lineTo(5, 10);
        path.lineTo(2, 10);
        path.closeSubpath();
        p.setPen(QColor(0x30, 0x30, 0x30));
        p.setBrush(QColor(0x60, 0x70, 0x80));
        p.drawPath(path);
        p.setBrush(Qt::NoBrush);
        // Qt angles are in sixteenths of a degree, so both arcs run from -60 to +60 degrees and
        // open to the right of the cone.
        p.drawArc(QRectF(8, 5, 4, 6), -60 * 16, 120 * 16);
        p.drawArc(QRectF(8, 3, 7, 10), -60 * 16, 120 * 16);
    });
}

QIcon icon(const QPixmap &small, const QPixmap &large)
{
    // Both sizes go into one icon so Qt can pick the pixmap that fits the size requested.
    QIcon i(small);
    i.addPixmap(large);
    return i;
}

} // namespace

QIcon LogImage(int index)
{
    // Each number is drawn only once; later calls return the cached icon.
    static QHash<int, QIcon> cache;
    if (auto it = cache.find(index); it != cache.end())
        return *it;
    auto build = [index](int size) {
        // The glyph is 13/16 of the badge: 13 pixels at size 16 and 26 at size 32, with integer
        // division.
        const int g = size * 13 / 16;
        switch (index) {
        case 0: return badge(size, QColor(0x2e, 0x7d, 0x32), QStringLiteral("☎"), g);
        case 1: return badge(size, QColor(0x45, 0x5a, 0x64), QStringLiteral("℻"), g);
        case 2: return badge(size, QColor(0x15, 0x65, 0xc0), QStringLiteral("01"), size * 8 / 16);
        case 4: return speaker(size);
        case 5: return badge(size, QColor(0x6a, 0x1b, 0x9a), QStringLiteral("☏"), g);
        // Index 3, and any number not listed, gets the grey question-mark badge.
        default: return badge(size, QColor(0x9e, 0x9e, 0x9e), QStringLiteral("?"), g);
        }
    };
    const QIcon i = icon(build(16), build(32));
    cache.insert(index, i);
    return i;
}

QIcon ActionImage(int index)
{
    static QHash<int, QIcon> cache;
    if (auto it = cache.find(index); it != cache.end())
        return *it;
    auto build = [index](int size) {
        // Action glyphs are 11/16 of the badge, 11 pixels at 16 and 22 at 32. Some cases add or
        // subtract a few pixels for wide or thin symbols.
        const int g = size * 11 / 16;
        switch (index) {
        case 0: return badge(size, QColor(0xb7, 0x1c, 0x1c), QStringLiteral("✖"), g);      // close
        case 2: return badge(size, QColor(0x54, 0x6e, 0x7a), QStringLiteral("⚙"), g + 2);  // settings
        case 3: return printer(size);
        case 4: return badge(size, QColor(0x00, 0x79, 0x6b), QStringLiteral("↗"), g);      // export
        case 5: return badge(size, QColor(0xc6, 0x28, 0x28), QStringLiteral("✖"), g);      // delete log
        case 6: return badge(size, QColor(0x2e, 0x7d, 0x32), QStringLiteral("✚"), g);      // new contact
        case 7: return badge(size, QColor(0xc6, 0x28, 0x28), QStringLiteral("−"), g + 2);  // delete contact
        case 8: return badge(size, QColor(0x15, 0x65, 0xc0), QStringLiteral("✎"), g);      // edit contact
        case 9: return badge(size, QColor(0xef, 0x6c, 0x00), QStringLiteral("❚❚"), g - 3); // pause monitor
        case 10: return badge(size, QColor(0x2e, 0x7d, 0x32), QStringLiteral("▶"), g);     // start monitor
        case 11: return badge(size, QColor(0x6d, 0x4c, 0x41), QStringLiteral("■"), g);     // end monitor
        default: return badge(size, QColor(0x9e, 0x9e, 0x9e), QStringLiteral("?"), g);
        }
    };
    const QIcon i = icon(build(16), build(32));
    cache.insert(index, i);
    return i;
}

} // namespace viewer
