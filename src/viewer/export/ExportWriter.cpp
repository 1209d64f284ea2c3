#include "viewer/export/ExportWriter.h"

#include "viewer/export/LogTable.h"
#include "viewer/export/TextExports.h"
#include "viewer/export/WordExport.h"
#include "viewer/export/XlsWorkbook.h"

#include "platform/Exceptions.h"
#include "shared/CallLog.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

bool writeLogExport(const LogTable &table, ExportFormat format, const QString &path)
{
    QByteArray data;
    switch (format) {
    case ExportFormat::Ascii: data = asciiExport(table); break;
    case ExportFormat::Csv: data = csvExport(table); break;
    case ExportFormat::Excel: data = xlsExport(table); break;
    case ExportFormat::Word: data = convertHtmlToDoc(htmlExport(table)); break;
    case ExportFormat::Html: data = htmlExport(table); break;
    }
    if (data.isEmpty())
        return false;
    // Unbuffered, so a short write (a full disk, a file size limit) is seen
    // here: a buffered flush takes a partial write for success.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    for (qsizetype done = 0; done < data.size();) {
        const qint64 n = file.write(data.constData() + done, data.size() - done);
        if (n <= 0) {
            file.cancelWriting();
            return false;
        }
        done += qsizetype(n);
    }
    return file.commit();
}

ExportResult exportLogFile(const QString &logFile, const QDate &date, ExportFormat format, const QString &path,
                           QString *readError)
{
    const QFileInfo info(logFile);
    if (!info.isFile())
        return ExportResult::LogNotFound;
    std::vector<CallLogRecord> items;
    try {
        items = ReadProtokollItems(logFile);
    } catch (const std::exception &e) {
        if (readError)
            *readError = platform::describeException(e);
        return ExportResult::ReadFailed;
    }
    return writeLogExport(buildLogTable(items, date), format, path) ? ExportResult::Written : ExportResult::WriteFailed;
}

QString exportFailureText(ExportFormat format)
{
    QString text = QStringLiteral("Fehler beim Export!");
    if (format == ExportFormat::Word && findOfficeConverter().isEmpty())
        text += QStringLiteral("\r\nFür Word-Dokumente wird LibreOffice benötigt "
                               "(Paket libreoffice-writer).");
    return text;
}

} // namespace viewer
