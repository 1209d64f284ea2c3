// The display-free parts of the alert window: colour names of the mini-HTML,
// colour schemes, placement, and the message texts built from a call.
#include "widgets/AlertColors.h"
#include "widgets/MiniHtml.h"

#include <gtest/gtest.h>

namespace {

// Each row gives a name, whether MiniHtmlColor must accept it, and the RGB it must yield. The "cl"
// prefix and its letter case vary, while a plain name without the prefix, a longer unknown name,
// the bare prefix, an empty string and a hex form must all come back invalid.
TEST(MiniHtml, ColourNamesMapCaseInsensitively)
{
    struct Case {
        const char *name;
        bool valid;
        QRgb rgb;
    };
    const Case cases[] = {
        {"clred", true, 0xFF0000},    {"clRed", true, 0xFF0000},   {"CLNAVY", true, 0x000080},
        {"clWhite", true, 0xFFFFFF},  {"clBlack", true, 0x000000}, {"clMoneyGreen", true, 0xC0DCC0},
        {"red", false, 0},            {"clReddish", false, 0},     {"cl", false, 0},
        {"", false, 0},               {"#ff0000", false, 0},
    };
    for (const Case &c : cases) {
        // Tags any failure with the row's name, so a failing entry in the table can be told apart
        // from the rest.
        SCOPED_TRACE(c.name);
        const QColor color = MiniHtmlColor(QString::fromLatin1(c.name));
        // ASSERT rather than EXPECT, so an unexpectedly invalid colour ends the row before its
        // rgb() is compared.
        ASSERT_EQ(color.isValid(), c.valid);
        if (c.valid) {
            // rgb() carries the alpha byte on top, so it is masked to 24 bits before comparing
            // with the table's plain 0xRRGGBB values.
            EXPECT_EQ(color.rgb() & 0xFFFFFF, c.rgb);
        }
    }
}

// Only the color attribute of FONT tags is rewritten to the #rrggbb form, whatever the case of tag
// and attribute and whether the value is quoted or bare. Every such tag in one string is
// converted, and the same name in other tags or in text stays as it is.
TEST(MiniHtml, RewritesOnlyFontColourNames)
{
    struct Case {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {R"(<FONT color="clred"><B>abgelehnt</B></FONT>)", R"(<FONT color="#ff0000"><B>abgelehnt</B></FONT>)"},
        {R"(<font size="2" COLOR=clBlue>x</font>)", R"(<font size="2" COLOR=#0000ff>x</font>)"},
        {R"(<FONT color="clred">a</FONT> <FONT color="clGreen">b</FONT>)",
         R"(<FONT color="#ff0000">a</FONT> <FONT color="#008000">b</FONT>)"},
        // Names Qt knows itself, unknown names and other tags stay as written.
        {R"(<FONT color="red">x</FONT>)", R"(<FONT color="red">x</FONT>)"},
        {R"(<FONT color="clNoSuch">x</FONT>)", R"(<FONT color="clNoSuch">x</FONT>)"},
        {R"(<td color="clred">clred</td>)", R"(<td color="clred">clred</td>)"},
        {"Von: <B>clred</B><br><br>", "Von: <B>clred</B><br><br>"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(MiniHtmlToRichText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

// The integer keeps red in its low byte and blue in its high byte, so 0x0000FF gives red 255 and
// 0xFF0000 gives blue 255.
TEST(AlertColors, WindowsColourValuesAreBlueGreenRed)
{
    EXPECT_EQ(WinColor(16440004), QColor(0xC4, 0xDA, 0xFA));
    EXPECT_EQ(WinColor(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(WinColor(0xFF0000), QColor(0, 0, 255));
}

// Each setting value 0 to 3 yields four from/to pairs. The table writes them as Windows colour
// integers and compares them after WinColor, so any error in that conversion would show here too.
TEST(AlertColors, SchemesOfTheSetting)
{
    struct Case {
        int wndColor;
        uint32_t window[2], caption[2], hover[2], down[2];
    };
    const Case cases[] = {
        {0, {16440004, 16105376}, {14059353, 9841920}, {14483455, 6013175}, {557032, 8182519}},
        {1, {16249843, 15128792}, {12560296, 9731196}, {14483455, 6013175}, {557032, 8182519}},
        {2, {15004146, 11197146}, {7310968, 5800032}, {14483455, 6013175}, {557032, 8182519}},
        {3, {16777215, 13226453}, {13160660, 9211278}, {13811126, 13811126}, {11899525, 11899525}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wndColor);
        AlertColors colors;
        // ASSERT, so a rejected setting does not go on to compare fields it never set.
        ASSERT_TRUE(AlertColorScheme(c.wndColor, colors));
        EXPECT_EQ(colors.windowFrom, WinColor(c.window[0]));
        EXPECT_EQ(colors.windowTo, WinColor(c.window[1]));
        EXPECT_EQ(colors.captionFrom, WinColor(c.caption[0]));
        EXPECT_EQ(colors.captionTo, WinColor(c.caption[1]));
        EXPECT_EQ(colors.hoverFrom, WinColor(c.hover[0]));
        EXPECT_EQ(colors.hoverTo, WinColor(c.hover[1]));
        EXPECT_EQ(colors.downFrom, WinColor(c.down[0]));
        EXPECT_EQ(colors.downTo, WinColor(c.down[1]));
    }
}

// Starting from scheme 0, each out-of-range value must return false and leave every field exactly
// as it was before the call.
TEST(AlertColors, OtherSettingValuesKeepTheColours)
{
    AlertColors blue;
    ASSERT_TRUE(AlertColorScheme(0, blue));
    for (int value : {-1, 4, 9, 255}) {
        SCOPED_TRACE(value);
        // A fresh copy for each value, so one call that wrongly writes cannot hide or cause a
        // failure for the next value.
        AlertColors colors = blue;
        EXPECT_FALSE(AlertColorScheme(value, colors));
        EXPECT_EQ(colors, blue);
    }
}

// Values 0 to 3 map to top-left, top-right, bottom-left and bottom-right in that order; any other
// value, negative or above 3, gives the bottom-right corner.
TEST(AlertPlacement, CornerOfTheSetting)
{
    const std::pair<int, Qt::Corner> cases[] = {
        {0, Qt::TopLeftCorner},     {1, Qt::TopRightCorner},     {2, Qt::BottomLeftCorner},
        {3, Qt::BottomRightCorner}, {7, Qt::BottomRightCorner},  {-1, Qt::BottomRightCorner},
    };
    for (const auto &[value, corner] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(AlertCorner(value), corner);
    }
}

TEST(AlertPlacement, CornersKeepTheirMargins)
{
    // An area that does not start at the origin, as with a panel on the left or top.
    const QRect area(10, 20, 800, 600);
    // With horizontal margin 4 and vertical margin 1, the top-right x is 10 + 800 − 300 − 4 = 506
    // and the bottom y is 20 + 600 − 150 − 1 = 469. Positions count from the area's own corner,
    // not from 0,0.
    const QSize size(300, 150);
    const std::pair<Qt::Corner, QPoint> cases[] = {
        {Qt::TopLeftCorner, {14, 21}},
        {Qt::TopRightCorner, {10 + 800 - 300 - 4, 21}},
        {Qt::BottomLeftCorner, {14, 20 + 600 - 150 - 1}},
        {Qt::BottomRightCorner, {10 + 800 - 300 - 4, 20 + 600 - 150 - 1}},
    };
    for (const auto &[corner, topLeft] : cases) {
        // Qt::Corner is cast to int so the trace can print it.
        SCOPED_TRACE(int(corner));
        EXPECT_EQ(AlertGeometry(area, size, corner, 4, 1), QRect(topLeft, size));
    }
}

} // namespace
