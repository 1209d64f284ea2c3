/*
 * Prints rows fetched through a callback as a paged table. It first walks every row to split them
 * into pages, then draws each page's title, page number, header row, rows and border. Drawing uses
 * 96-per-inch units scaled to the printer, and the column widths come from the caller, padded to
 * six and shrunk to fit.
 */
#include "viewer/log/LogPrint.h"

#include "viewer/log/LogGridModel.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <vector>

namespace viewer {

namespace {

QString cellText(const LogRow &r, int column)
{
    switch (column) {
    case ColCaller: {
        QString t = r.caller;
        return t.replace(u'\r', u'\n');
    }
    case ColTo: return r.to;
    case ColTime: return r.time;
    case ColStatus: return r.status;
    default: return QString(); // comment marker and picture: no graphics
    }
}

} // namespace

int PrintLogTable(QPrinter &printer, const QString &title, int rowCount, const std::function<LogRow(int)> &rowAt,
                  const QList<int> &columnWidths, const LogPrintLayout &layout)
{
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setFullPage(true);
    printer.setDocName(title.isEmpty() ? QStringLiteral("Protokoll") : title);
    QPainter p;
    // When the painter cannot start, the orientation, full-page mode and document name have
    // already been set on the printer.
    if (!p.begin(&printer))
        return -1;

    // Work in screen pixels (96 per inch) so the fonts and widths read as
    // they do in the grid.
    const double dpi = printer.resolution();
    // At 600 dpi the scale is 6.25, so a 100-pixel grid column prints as 625 device pixels.
    const double scale = dpi / 96.0;
    p.scale(scale, scale);
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    const double pageW = paper.width() / scale, pageH = paper.height() / scale;
    // This is 96 pixels per inch over 254 tenths of a millimetre per inch: the default left margin
    // of 200 becomes about 75.6 pixels.
    const double tenthMm = 96.0 / 254.0;
    const double left = layout.leftMargin * tenthMm, right = layout.rightMargin * tenthMm;
    const double top = layout.headerSize * tenthMm, bottom = layout.footerSize * tenthMm;
    const double available = pageW - left - right;

    QList<int> widths = columnWidths;
    while (widths.size() < LogColumnCount)
        widths.append(80);
    double tableW = 0;
    for (int w : widths)
        tableW += w;
    // The table is only shrunk, never widened. A 900-pixel table on 680 available pixels is drawn
    // at factor 0.756, while a narrower one keeps its width and is centred by x0.
    const double shrink = tableW > available ? available / tableW : 1.0;
    const double drawnW = tableW * shrink;
    const double x0 = left + (available - drawnW) / 2;

    QFont body(layout.fontFamily);
    body.setPixelSize(layout.fontPixels);
    QFont head(layout.fontFamily);
    head.setPixelSize(layout.headerFontPixels);
    head.setBold(true);
    const double lineH = QFontMetricsF(body).height();
    const double headH = QFontMetricsF(head).height() + 6;
    const double pad = 3;

    auto rowHeight = [&](const LogRow &r) {
        // Only the caller cell sets the height: two lines when a name is stored, one otherwise,
        // plus 3 pixels of padding above and below.
        const int lines = int(cellText(r, ColCaller).count(u'\n')) + 1;
        return lineH * lines + 2 * pad;
    };

    // Paginate first: the footer names the page count.
    const double bodyTop = top + headH, bodyBottom = pageH - bottom;
    std::vector<std::pair<int, int>> pages; // [first, last)
    int first = 0;
    do {
        double y = bodyTop;
        int i = first;
        while (i < rowCount) {
            const double h = rowHeight(rowAt(i));
            // A page's first row is always placed, even when it is taller than the body, so each
            // pass advances. With no rows, the loop still yields one page [0, 0).
            if (y + h > bodyBottom && i != first)
                break;
            y += h;
            ++i;
        }
        pages.emplace_back(first, i);
        first = i;
    } while (first < rowCount);

    const QPen thin(Qt::black, 0.5);
    for (size_t page = 0; page < pages.size(); ++page) {
        if (page > 0)
            printer.newPage();
        // Title at the top centre, page number at the bottom right.
        QFont titleFont(layout.fontFamily);
        titleFont.setPixelSize(layout.headerFontPixels + 2);
        titleFont.setBold(true);
        p.setFont(titleFont);
        p.setPen(Qt::black);
        // The title fills the top margin and sits 4 pixels above the header row.
        p.drawText(QRectF(left, 0, available, top - 4), Qt::AlignHCenter | Qt::AlignBottom, title);
        p.setFont(body);
        p.drawText(QRectF(left, bodyBottom + 4, available, bottom - 8), Qt::AlignRight | Qt::AlignTop,
                   QStringLiteral("%1/%2").arg(page + 1).arg(pages.size()));

        // Header row, repeated on each page.
        p.setPen(thin);
        p.setFont(head);
        double x = x0;
        double y = top;
        // The header row is shaded and uses headerText, which is empty for the comment-marker and
        // picture columns.
        p.fillRect(QRectF(x0, y, drawnW, headH), QColor(0xe8, 0xe8, 0xe8));
        for (int c = 0; c < LogColumnCount; ++c) {
            const double w = widths[c] * shrink;
            p.drawText(QRectF(x + pad, y, std::max(0.0, w - 2 * pad), headH), Qt::AlignLeft | Qt::AlignVCenter,
                       LogGridModel::headerText(c));
            x += w;
        }
        y += headH;
        p.drawLine(QPointF(x0, y), QPointF(x0 + drawnW, y));

        p.setFont(body);
        for (int i = pages[page].first; i < pages[page].second; ++i) {
            const LogRow row = rowAt(i);
            const double h = rowHeight(row);
            x = x0;
            for (int c = 0; c < LogColumnCount; ++c) {
                const double w = widths[c] * shrink;
                const QString t = cellText(row, c);
                if (!t.isEmpty())
                    p.drawText(QRectF(x + pad, y + pad, std::max(0.0, w - 2 * pad), h - 2 * pad),
                               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, t);
                x += w;
            }
            y += h;
            // A line between rows.
            p.drawLine(QPointF(x0, y), QPointF(x0 + drawnW, y));
        }
        // The border around the table.
        p.setBrush(Qt::NoBrush);
        // y now lies below the page's last row, so the border encloses both the header and the
        // rows.
        p.drawRect(QRectF(x0, top, drawnW, y - top));
    }
    p.end();
    // With no rows this returns 1: a page with only the title, the page number and the header.
    return int(pages.size());
}

} // namespace viewer
