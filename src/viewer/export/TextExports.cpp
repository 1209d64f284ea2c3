#include "viewer/export/TextExports.h"

#include "viewer/export/ExportFormat.h"
#include "viewer/export/LogTable.h"

#include <QStringList>
#include <algorithm>

namespace viewer {
namespace {

// Every row of the grid, header first, as cells of lines.
std::vector<std::vector<QStringList>> gridLines(const LogTable &table)
{
    std::vector<std::vector<QStringList>> out;
    out.reserve(table.rows.size() + 1);
    std::vector<QStringList> header;
    for (const QString &h : LogTable::header())
        header.push_back(QStringList{h});
    out.push_back(std::move(header));
    for (int r = 0; r < int(table.rows.size()); ++r) {
        std::vector<QStringList> row;
        for (int c = 0; c < LogTable::ColumnCount; ++c)
            row.push_back(table.cellText(r, c).split(QLatin1Char('\n')));
        out.push_back(std::move(row));
    }
    return out;
}

// A spreadsheet runs a cell that starts with one of these as a formula; a
// name from a vCard or an MSN name must stay text. The apostrophe is the
// spreadsheets' own mark for "text as typed".
QString spreadsheetSafe(const QString &text)
{
    static const QString starters = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && starters.contains(text.front()))
        return QLatin1Char('\'') + text;
    return text;
}

QString csvField(const QString &cell)
{
    const QString text = spreadsheetSafe(cell);
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString htmlCell(const QString &text, HtmlFor use = HtmlFor::Document)
{
    // Every character that means something in HTML is escaped, so a caller
    // name can never become markup.
    return (use == HtmlFor::Spreadsheet ? spreadsheetSafe(text) : text).toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
}

} // namespace

QByteArray asciiExport(const LogTable &table)
{
    const auto rows = gridLines(table);
    std::vector<qsizetype> widths(LogTable::ColumnCount, 0);
    for (const auto &row : rows)
        for (int c = 0; c < LogTable::ColumnCount; ++c)
            for (const QString &line : row[size_t(c)])
                widths[size_t(c)] = std::max(widths[size_t(c)], line.size());
    QString out;
    for (const auto &row : rows) {
        qsizetype height = 1;
        for (const QStringList &cell : row)
            height = std::max(height, cell.size());
        for (qsizetype l = 0; l < height; ++l) {
            QString line;
            for (int c = 0; c < LogTable::ColumnCount; ++c) {
                const QStringList &cell = row[size_t(c)];
                const QString text = l < cell.size() ? cell[l] : QString();
                if (c > 0)
                    line += QLatin1String("  ");
                line += text.leftJustified(widths[size_t(c)]);
            }
            while (line.endsWith(QLatin1Char(' ')))
                line.chop(1);
            out += line + QLatin1Char('\n');
        }
    }
    return out.toUtf8();
}

QByteArray csvRows(const std::vector<QStringList> &rows)
{
    QString out;
    for (const QStringList &cells : rows) {
        QStringList fields;
        for (const QString &cell : cells)
            fields << csvField(cell);
        out += fields.join(QLatin1Char(',')) + QLatin1String("\r\n");
    }
    return out.toUtf8();
}

QByteArray csvExport(const LogTable &table)
{
    std::vector<QStringList> rows{LogTable::header()};
    for (int r = 0; r < int(table.rows.size()); ++r) {
        QStringList cells;
        for (int c = 0; c < LogTable::ColumnCount; ++c)
            cells << table.cellText(r, c);
        rows.push_back(cells);
    }
    return csvRows(rows);
}

QByteArray htmlExport(const LogTable &table, HtmlFor use)
{
    QString out = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>%1</title>\n"
                                 "</head>\n<body>\n<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n")
                      .arg(htmlCell(exportSheetName(table.date)));
    out += QLatin1String("<tr>");
    for (const QString &h : LogTable::header())
        out += QLatin1String("<th>") + htmlCell(h, use) + QLatin1String("</th>");
    out += QLatin1String("</tr>\n");
    for (int r = 0; r < int(table.rows.size()); ++r) {
        out += QLatin1String("<tr>");
        for (int c = 0; c < LogTable::ColumnCount; ++c)
            out += QLatin1String("<td>") + htmlCell(table.cellText(r, c), use) + QLatin1String("</td>");
        out += QLatin1String("</tr>\n");
    }
    out += QLatin1String("</table>\n</body>\n</html>\n");
    return out.toUtf8();
}

} // namespace viewer
