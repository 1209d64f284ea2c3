#include "viewer/export/ExportWriter.h"

#include "viewer/export/LogTable.h"
#include "viewer/export/TextExports.h"
#include "viewer/export/WordExport.h"
#include "viewer/export/XlsWorkbook.h"

#include "platform/Exceptions.h"
#include "platform/OutputFile.h"
#include "shared/CallLog.h"

#include <QFile>
#include <QFileInfo>
#include <optional>

namespace viewer {

static_assert(kMaxXlsCalls == XlsWorkbook::kMaxRows - 2, "a title row and a header row above the calls");
static_assert(kMaxXlsCalls * kMaxXlsSheets == 1048544, "the count kTooManyRowsForXls names");

QByteArray xlsExport(const LogTable &table)
{
    LogTableRows rows(table);
    return xlsExport(rows);
}

QByteArray xlsExport(LogRowSource &rows)
{
    constexpr int kHeaderRow = 1; // the sheet's second row
    if (rows.rowCount() > qsizetype(kMaxXlsCalls) * kMaxXlsSheets)
        return QByteArray();
    const QString name = exportSheetName(rows.date());
    XlsWorkbook book(name);
    QStringList header = LogTable::header();
    // A sheet's column wants a name for sorting and filtering; the grid's
    // picture column has none.
    header[LogTable::ServiceColumn] = QStringLiteral("Dienst");
    const auto startSheet = [&]() {
        for (int c = 0; c < LogTable::ColumnCount; ++c) {
            book.setColumnWidth(c, LogTable::columnWidth(c));
            if (!header[c].isEmpty())
                book.setText(kHeaderRow, c, header[c], XlsWorkbook::Style::Bold);
        }
    };
    startSheet();
    for (int r = 0; r < int(rows.rowCount()); ++r) {
        // More calls than a sheet has rows go on to further sheets, each
        // with its own header; sheet names must differ.
        if (r > 0 && r % kMaxXlsCalls == 0) {
            book.addSheet(QStringLiteral("%1 (%2)").arg(name).arg(book.sheetCount() + 1));
            startSheet();
        }
        const int sheetRow = kHeaderRow + 1 + r % kMaxXlsCalls;
        const LogRow row = rows.row(r);
        for (int c = 0; c < LogTable::ColumnCount; ++c) {
            // Days before 1900 are no date to Excel; such a damaged time stays text.
            if (c == LogTable::TimeColumn && !row.time.isEmpty() && row.callTime >= 1) {
                book.setNumber(sheetRow, c, row.callTime, XlsWorkbook::Style::Time);
            } else {
                const QString text = LogCellText(row, c);
                if (text.isEmpty())
                    continue;
                const qsizetype lines = text.count(QLatin1Char('\n')) + 1;
                if (lines > 1)
                    book.setRowLines(sheetRow, int(lines));
                book.setText(sheetRow, c, text, lines > 1 ? XlsWorkbook::Style::Wrapped : XlsWorkbook::Style::Plain);
            }
        }
    }
    return book.save();
}

bool writeLogExport(const LogTable &table, ExportFormat format, const QString &path, QString *error)
{
    LogTableRows rows(table);
    return writeLogExport(rows, format, path, error);
}

bool writeLogExport(LogRowSource &rows, ExportFormat format, const QString &path, QString *error)
{
    const auto fail = [error](const QString &cause) {
        if (error)
            *error = cause;
        return false;
    };
    if (format == ExportFormat::Excel || format == ExportFormat::Word) {
        // A workbook and a converted document are made whole; a workbook
        // holds at most kMaxXlsSheets sheets of kMaxXlsCalls calls.
        QByteArray data;
        QString cause;
        if (format == ExportFormat::Excel) {
            data = xlsExport(rows);
            cause = QString::fromUtf8(kTooManyRowsForXls);
        } else {
            QByteArray html;
            writeHtmlExport(rows, [&html](const QByteArray &piece) {
                html += piece;
                return true;
            }, HtmlFor::Document);
            data = convertHtmlToDoc(html);
            cause = QString::fromUtf8(kWordConversionFailed);
        }
        if (data.isEmpty())
            return fail(cause);
        return platform::writeOutputFile(path, data, error);
    }
    // The text formats go to the file as they are made.
    platform::OutputFile out(path);
    if (!out.open())
        return fail(out.errorString());
    const ExportSink sink = [&out](const QByteArray &piece) { return out.write(piece); };
    bool written = false;
    switch (format) {
    case ExportFormat::Ascii: written = writeAsciiExport(rows, sink); break;
    case ExportFormat::Csv: written = writeCsvExport(rows, sink); break;
    case ExportFormat::Html: written = writeHtmlExport(rows, sink); break;
    case ExportFormat::Excel:
    case ExportFormat::Word: break;
    }
    if (!written || !out.commit())
        return fail(out.errorString());
    return true;
}

namespace {

// Writes rows read as the export goes: a day of millions of calls is never
// held whole. `open` makes the rows and may throw as the reader does.
template <typename Open>
ExportResult exportReadRows(Open open, ExportFormat format, const QString &path, QString *error)
{
    std::optional<DayFileRows> rows;
    try {
        open(rows);
    } catch (const std::exception &e) {
        if (error)
            *error = platform::describeException(e);
        return ExportResult::ReadFailed;
    }
    try {
        return writeLogExport(*rows, format, path, error) ? ExportResult::Written : ExportResult::WriteFailed;
    } catch (const std::exception &e) {
        // The file changed under the export; nothing was written.
        if (error)
            *error = platform::describeException(e);
        return ExportResult::ReadFailed;
    }
}

} // namespace

ExportResult exportLogFile(const QString &logFile, const QDate &date, ExportFormat format, const QString &path,
                           QString *error)
{
    const QFileInfo info(logFile);
    if (!info.exists())
        return ExportResult::LogNotFound;
    return exportReadRows([&](std::optional<DayFileRows> &rows) { rows.emplace(logFile, date); }, format, path,
                          error);
}

ExportResult exportShownRows(const ShownLogRows &shown, const QDate &date, ExportFormat format, const QString &path,
                             QString *error)
{
    return exportReadRows([&](std::optional<DayFileRows> &rows) { rows.emplace(shown, date); }, format, path, error);
}

QString exportFailureText(ExportFormat format, const QString &cause)
{
    QString text = QStringLiteral("Fehler beim Export!");
    if (format == ExportFormat::Word && findOfficeConverter().isEmpty())
        text += QStringLiteral("\r\nFür Word-Dokumente wird LibreOffice benötigt "
                               "(Paket libreoffice-writer).");
    else if (!cause.isEmpty())
        text += QStringLiteral("\r\n") + cause;
    return text;
}

} // namespace viewer
