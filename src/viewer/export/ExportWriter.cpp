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

namespace viewer {

QByteArray xlsExport(const LogTable &table)
{
    constexpr int kHeaderRow = 1; // the sheet's second row
    XlsWorkbook book(exportSheetName(table.date));
    QStringList header = LogTable::header();
    // A sheet's column wants a name for sorting and filtering; the grid's
    // picture column has none.
    header[LogTable::ServiceColumn] = QStringLiteral("Dienst");
    for (int c = 0; c < LogTable::ColumnCount; ++c) {
        book.setColumnWidth(c, LogTable::columnWidth(c));
        if (!header[c].isEmpty())
            book.setText(kHeaderRow, c, header[c], XlsWorkbook::Style::Bold);
    }
    for (int r = 0; r < int(table.rows.size()); ++r) {
        const int sheetRow = kHeaderRow + 1 + r;
        const LogRow &row = table.rows[size_t(r)];
        for (int c = 0; c < LogTable::ColumnCount; ++c) {
            bool ok = true;
            // Days before 1900 are no date to Excel; such a damaged time stays text.
            if (c == LogTable::TimeColumn && !row.time.isEmpty() && row.callTime >= 1) {
                ok = book.setNumber(sheetRow, c, row.callTime, XlsWorkbook::Style::Time);
            } else {
                const QString text = table.cellText(r, c);
                if (text.isEmpty())
                    continue;
                const qsizetype lines = text.count(QLatin1Char('\n')) + 1;
                if (lines > 1)
                    book.setRowLines(sheetRow, int(lines));
                ok = book.setText(sheetRow, c, text, lines > 1 ? XlsWorkbook::Style::Wrapped : XlsWorkbook::Style::Plain);
            }
            if (!ok)
                return QByteArray(); // more calls than a sheet has rows
        }
    }
    return book.save();
}

bool writeLogExport(const LogTable &table, ExportFormat format, const QString &path, QString *error)
{
    QByteArray data;
    QString cause;
    switch (format) {
    case ExportFormat::Ascii: data = asciiExport(table); break;
    case ExportFormat::Csv: data = csvExport(table); break;
    case ExportFormat::Excel:
        data = xlsExport(table);
        cause = QString::fromUtf8(kTooManyRowsForXls);
        break;
    case ExportFormat::Word:
        data = convertHtmlToDoc(htmlExport(table, HtmlFor::Document));
        cause = QString::fromUtf8(kWordConversionFailed);
        break;
    case ExportFormat::Html: data = htmlExport(table); break;
    }
    if (data.isEmpty()) {
        if (error)
            *error = cause;
        return false;
    }
    return platform::writeOutputFile(path, data, error);
}

ExportResult exportLogFile(const QString &logFile, const QDate &date, ExportFormat format, const QString &path,
                           QString *error)
{
    const QFileInfo info(logFile);
    if (!info.exists())
        return ExportResult::LogNotFound;
    std::vector<CallLogRecord> items;
    try {
        items = ReadProtokollItems(logFile);
    } catch (const std::exception &e) {
        if (error)
            *error = platform::describeException(e);
        return ExportResult::ReadFailed;
    }
    return writeLogExport(buildLogTable(items, date), format, path, error) ? ExportResult::Written
                                                                            : ExportResult::WriteFailed;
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
