/*
 * Turns log rows into plain-text, CSV and HTML exports. Each writer takes rows from a LogRowSource
 * one at a time and passes them through a ChunkedOutput, which hands UTF-8 pieces to an
 * ExportSink. The write* functions are the streaming form. asciiExport, csvExport and htmlExport
 * wrap a LogTable in LogTableRows and gather every piece into one QByteArray through collected.
 * Cell text comes from LogCellText; the spreadsheet formats pass it through spreadsheetSafe before
 * quoting or escaping, and a sink that returns false stops the export at the next piece.
 */
#include "viewer/export/TextExports.h"

#include "viewer/export/ExportFormat.h"
#include "viewer/export/LogTable.h"

#include <QStringList>
#include <algorithm>

namespace viewer {
namespace {

// A row of the grid as cells of lines; the header when row is null.
std::vector<QStringList> rowLines(const LogRow *row)
{
    // Each cell is split at '\n', so a caller of two lines gives a two-entry list in the caller
    // column and its row needs two text lines.
    std::vector<QStringList> cells;
    const QStringList header = LogTable::header();
    for (int c = 0; c < LogTable::ColumnCount; ++c)
        cells.push_back(row ? LogCellText(*row, c).split(QLatin1Char('\n')) : QStringList{header[c]});
    return cells;
}

// Collects text and hands it on in pieces of about 64 KiB, so an export of
// any size holds only one piece.
class ChunkedOutput {
public:
    explicit ChunkedOutput(const ExportSink &sink) : sink_(sink) {}
    bool add(const QString &text)
    {
        pending_ += text;
        // Below kChunk the text only waits; at or past it the whole pending text goes out at once,
        // so a piece can exceed kChunk by the last text added.
        return pending_.size() < kChunk || flush();
    }
    bool flush()
    {
        // After a refusal ok_ stays false and nothing more reaches the sink; an empty buffer sends
        // no empty piece.
        if (!ok_ || pending_.isEmpty())
            return ok_;
        ok_ = sink_(pending_.toUtf8());
        pending_.clear();
        return ok_;
    }

private:
    static constexpr qsizetype kChunk = 32 * 1024; // characters
    const ExportSink &sink_;
    QString pending_;
    bool ok_ = true;
};

QByteArray collected(const std::function<bool(const ExportSink &)> &write)
{
    QByteArray out;
    // The sink here accepts every piece, so the whole export ends up in memory; the writer's own
    // result is not looked at.
    write([&out](const QByteArray &piece) {
        out += piece;
        return true;
    });
    return out;
}

// A spreadsheet runs a cell that starts with one of these as a formula; a
// name from a vCard or an MSN name must stay text. The apostrophe is the
// spreadsheets' own mark for "text as typed".
QString spreadsheetSafe(const QString &text)
{
    static const QString starters = QStringLiteral("=+-@\t\r");
    // For example "+49 30 1234" becomes "'+49 30 1234" and "=1+1" becomes "'=1+1"; an empty text
    // is returned unchanged.
    if (!text.isEmpty() && starters.contains(text.front()))
        return QLatin1Char('\'') + text;
    return text;
}

QString csvField(const QString &cell)
{
    const QString text = spreadsheetSafe(cell);
    // The guard comes first, so the apostrophe lands inside the quotes; a field with a comma,
    // quote or line break is quoted with its quotes doubled, e.g. Meier, "Max" becomes "Meier,
    // ""Max""".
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

bool writeAsciiExport(LogRowSource &rows, const ExportSink &sink)
{
    // Two passes: the widths, then the lines.
    std::vector<qsizetype> widths(LogTable::ColumnCount, 0);
    auto widen = [&widths](const std::vector<QStringList> &cells) {
        for (int c = 0; c < LogTable::ColumnCount; ++c)
            for (const QString &line : cells[size_t(c)])
                widths[size_t(c)] = std::max(widths[size_t(c)], line.size());
    };
    widen(rowLines(nullptr));
    // The first pass reads every row to find the widths and the second pass reads each row again,
    // so a file-backed source reads its records twice.
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        const LogRow row = rows.row(r);
        widen(rowLines(&row));
    }
    ChunkedOutput out(sink);
    auto write = [&](const std::vector<QStringList> &cells) {
        qsizetype height = 1;
        for (const QStringList &cell : cells)
            height = std::max(height, cell.size());
        // A row spans as many text lines as its tallest cell; shorter cells are left blank below
        // their last line.
        for (qsizetype l = 0; l < height; ++l) {
            QString line;
            for (int c = 0; c < LogTable::ColumnCount; ++c) {
                const QStringList &cell = cells[size_t(c)];
                const QString text = l < cell.size() ? cell[l] : QString();
                if (c > 0)
                    line += QLatin1String("  ");
                // leftJustified pads to the column's width and never cuts, since every line was
                // measured in the first pass.
                line += text.leftJustified(widths[size_t(c)]);
            }
            // The padding of trailing empty cells is trimmed, so a line with an empty status
            // column ends after its last text.
            while (line.endsWith(QLatin1Char(' ')))
                line.chop(1);
            if (!out.add(line + QLatin1Char('\n')))
                return false;
        }
        return true;
    };
    if (!write(rowLines(nullptr)))
        return false;
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        const LogRow row = rows.row(r);
        if (!write(rowLines(&row)))
            return false;
    }
    // The last partial piece is only sent here; without this flush the end of the export would
    // never reach the sink.
    return out.flush();
}

QByteArray asciiExport(const LogTable &table)
{
    LogTableRows rows(table);
    return collected([&](const ExportSink &sink) { return writeAsciiExport(rows, sink); });
}

namespace {

QString csvLine(const QStringList &cells)
{
    QStringList fields;
    for (const QString &cell : cells)
        fields << csvField(cell);
    // Records end in CR LF; the header also passes through csvField, so its empty first cell
    // becomes an empty field.
    return fields.join(QLatin1Char(',')) + QLatin1String("\r\n");
}

} // namespace

// The whole text is built in memory with no header row; each cell gets the same guarding and
// quoting as the log export.
QByteArray csvRows(const std::vector<QStringList> &rows)
{
    QString out;
    for (const QStringList &cells : rows)
        out += csvLine(cells);
    return out.toUtf8();
}

bool writeCsvExport(LogRowSource &rows, const ExportSink &sink)
{
    ChunkedOutput out(sink);
    if (!out.add(csvLine(LogTable::header())))
        return false;
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        const LogRow row = rows.row(r);
        QStringList cells;
        for (int c = 0; c < LogTable::ColumnCount; ++c)
            cells << LogCellText(row, c);
        if (!out.add(csvLine(cells)))
            return false;
    }
    return out.flush();
}

QByteArray csvExport(const LogTable &table)
{
    LogTableRows rows(table);
    return collected([&](const ExportSink &sink) { return writeCsvExport(rows, sink); });
}

bool writeHtmlExport(LogRowSource &rows, const ExportSink &sink, HtmlFor use)
{
    ChunkedOutput out(sink);
    // The title goes through htmlCell in its Document form, so it never gets the spreadsheet
    // apostrophe.
    QString head = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>%1</title>\n"
                                  "</head>\n<body>\n<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n")
                       .arg(htmlCell(exportSheetName(rows.date())));
    head += QLatin1String("<tr>");
    for (const QString &h : LogTable::header())
        head += QLatin1String("<th>") + htmlCell(h, use) + QLatin1String("</th>");
    head += QLatin1String("</tr>\n");
    if (!out.add(head))
        return false;
    for (qsizetype r = 0; r < rows.rowCount(); ++r) {
        const LogRow row = rows.row(r);
        QString line = QStringLiteral("<tr>");
        for (int c = 0; c < LogTable::ColumnCount; ++c)
            line += QLatin1String("<td>") + htmlCell(LogCellText(row, c), use) + QLatin1String("</td>");
        line += QLatin1String("</tr>\n");
        if (!out.add(line))
            return false;
    }
    // The && skips the flush once the closing tags were refused.
    return out.add(QStringLiteral("</table>\n</body>\n</html>\n")) && out.flush();
}

QByteArray htmlExport(const LogTable &table, HtmlFor use)
{
    LogTableRows rows(table);
    return collected([&](const ExportSink &sink) { return writeHtmlExport(rows, sink, use); });
}

} // namespace viewer
