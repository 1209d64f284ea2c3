#pragma once
// The mini-HTML of the programs' message texts (<B>, <U>, <BR>, <A href>,
// <FONT color>) is close to Qt's rich text; what differs are the colour names,
// written like "clRed". These helpers translate them, and need no display.
#include <QColor>
#include <QString>

// A "cl..." colour name (case-insensitive) as a colour; invalid for any other name.
QColor MiniHtmlColor(const QString &name);

// The text with every <FONT color="cl..."> rewritten to a colour Qt reads.
// Everything else passes unchanged.
QString MiniHtmlToRichText(const QString &text);
