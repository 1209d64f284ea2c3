#pragma once
// Colour schemes and placement of the alert window, kept apart from the
// widget so the settings' effect can be checked without a display.
#include <QColor>
#include <QRect>
#include <QSize>
#include <QtGlobal>
#include <cstdint>

// A colour stored the Windows way: 0x00BBGGRR.
QColor WinColor(uint32_t value);

// Each pair runs from the top to the bottom of its area. Flat colours have
// the same value at both ends.
struct AlertColors {
    QColor windowFrom, windowTo;
    QColor captionFrom, captionTo;
    QColor hoverFrom, hoverTo;
    QColor downFrom, downTo;

    bool operator==(const AlertColors &) const = default;
};

// The scheme of the setting WND_COLOR (0 "Blau", 1 "Silber", 2 "Olive",
// 3 "Classic"). False for any other value; `out` is then left alone.
bool AlertColorScheme(int wndColor, AlertColors &out);

// The corner of the setting WND_POS: 0 top left, 1 top right, 2 bottom left,
// anything else bottom right.
Qt::Corner AlertCorner(int wndPos);

// Where a popup of `size` goes in `area`, `marginX`/`marginY` away from the
// corner's two edges.
QRect AlertGeometry(const QRect &area, QSize size, Qt::Corner corner, int marginX, int marginY);
