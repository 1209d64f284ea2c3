#pragma once
// Printing the log grid: the day's title at the top centre, "page/pages" at
// the bottom right, the header row repeated on every page, borders around
// the table and between rows, the table centred and shrunk to the page
// width when wider; texts only, no pictures.
#include "viewer/log/LogRows.h"

#include <QList>
#include <QString>
#include <functional>

class QPrinter;

namespace viewer {

struct LogPrintLayout {
    // Tenths of a millimetre.
    int headerSize = 150;
    int footerSize = 150;
    int leftMargin = 200;
    int rightMargin = 100;
    QString fontFamily = QStringLiteral("Verdana");
    int fontPixels = 11;       // body, in screen pixels
    int headerFontPixels = 12; // header row, bold
};

// Prints to an opened-or-not printer (portrait is set here). Rows are
// asked for one at a time (rowAt(0..rowCount-1), twice: once to lay the
// pages out), so a day of millions of calls is never held whole. Returns
// the number of pages, or -1 when the printer cannot be started.
int PrintLogTable(QPrinter &printer, const QString &title, int rowCount, const std::function<LogRow(int)> &rowAt,
                  const QList<int> &columnWidths, const LogPrintLayout &layout = {});

} // namespace viewer
