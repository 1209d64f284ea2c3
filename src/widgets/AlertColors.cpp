/*
 * Turns numeric alert settings into Qt values. WinColor unpacks a packed colour whose lowest byte
 * is red, followed by green and then blue. AlertColorScheme fills an AlertColors with gradient
 * pairs from one of four fixed schemes. AlertCorner and AlertGeometry place a box of a given size
 * in a corner of an area, inset by margins.
 */
#include "AlertColors.h"

#include <array>

// E.g. 0x123456 gives red 0x56, green 0x34 and blue 0x12; the top byte is ignored.
QColor WinColor(uint32_t value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

namespace {

struct Scheme {
    uint32_t window[2], caption[2], hover[2], down[2];
};

const std::array<Scheme, 4> kSchemes = {{
    {{16440004, 16105376}, {14059353, 9841920}, {14483455, 6013175}, {557032, 8182519}},
    {{16249843, 15128792}, {12560296, 9731196}, {14483455, 6013175}, {557032, 8182519}},
    {{15004146, 11197146}, {7310968, 5800032}, {14483455, 6013175}, {557032, 8182519}},
    {{16777215, 13226453}, {13160660, 9211278}, {13811126, 13811126}, {11899525, 11899525}},
}};

} // namespace

bool AlertColorScheme(int wndColor, AlertColors &out)
{
    // A number outside 0 to 3 returns false and leaves out unchanged.
    if (wndColor < 0 || wndColor >= int(kSchemes.size()))
        return false;
    const Scheme &s = kSchemes[size_t(wndColor)];
    out.windowFrom = WinColor(s.window[0]);
    out.windowTo = WinColor(s.window[1]);
    out.captionFrom = WinColor(s.caption[0]);
    out.captionTo = WinColor(s.caption[1]);
    out.hoverFrom = WinColor(s.hover[0]);
    out.hoverTo = WinColor(s.hover[1]);
    out.downFrom = WinColor(s.down[0]);
    out.downTo = WinColor(s.down[1]);
    return true;
}

Qt::Corner AlertCorner(int wndPos)
{
    // Any value other than 0, 1 or 2 gives the bottom right corner.
    switch (wndPos) {
    case 0: return Qt::TopLeftCorner;
    case 1: return Qt::TopRightCorner;
    case 2: return Qt::BottomLeftCorner;
    default: return Qt::BottomRightCorner;
    }
}

QRect AlertGeometry(const QRect &area, QSize size, Qt::Corner corner, int marginX, int marginY)
{
    const bool left = corner == Qt::TopLeftCorner || corner == Qt::BottomLeftCorner;
    const bool top = corner == Qt::TopLeftCorner || corner == Qt::TopRightCorner;
    // E.g. an area of 1920 by 1040 at 0,0, a size of 300 by 100, the bottom right corner and
    // margins of 10 give x = 1610 and y = 930.
    const int x = left ? area.left() + marginX : area.left() + area.width() - size.width() - marginX;
    const int y = top ? area.top() + marginY : area.top() + area.height() - size.height() - marginY;
    return QRect(QPoint(x, y), size);
}
