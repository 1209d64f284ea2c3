#pragma once
// Writing a call log to an export file. The file appears under its name only
// when it was written whole (platform::OutputFile), so a failed write never
// leaves half a file behind.
#include "viewer/export/ExportFormat.h"
#include "viewer/log/LogRows.h"

#include <QByteArray>
#include <QString>

namespace viewer {

struct LogTable;
class LogRowSource;

// The calls one sheet holds below its title and header rows.
inline constexpr int kMaxXlsCalls = 65534;
// Sheets of one workbook: the whole workbook is made in memory, so a day of
// millions of calls is refused rather than taking gigabytes.
inline constexpr int kMaxXlsSheets = 16;

// The workbook of the Excel format: the sheet named after the log's day, the
// header row in sheet row 2, calls below it, times as date-time values; more
// calls than a sheet holds continue on sheets "<name> (2)", "<name> (3)", ...
// Empty when the calls do not fit kMaxXlsSheets sheets.
QByteArray xlsExport(const LogTable &table);
QByteArray xlsExport(LogRowSource &rows);

// Why an export failed, after "Fehler beim Export!".
inline constexpr char kTooManyRowsForXls[] = "Eine Excel-Datei fasst höchstens 1.048.544 Anrufe (16 Tabellen zu 65.534).";
inline constexpr char kWordConversionFailed[] = "Die Umwandlung in ein Word-Dokument ist fehlgeschlagen "
                                                "(LibreOffice nicht installiert?).";

// Writes the table; false on any failure (no file written or changed), with
// the cause in *error.
bool writeLogExport(const LogTable &table, ExportFormat format, const QString &path, QString *error = nullptr);
// The same from rows taken one at a time; the text formats are written as
// they are made, so their size takes no memory.
bool writeLogExport(LogRowSource &rows, ExportFormat format, const QString &path, QString *error = nullptr);

enum class ExportResult { Written, LogNotFound, ReadFailed, WriteFailed };

// Reads the call-log file of the day `date` as it writes it. *error gets the
// cause for ReadFailed and WriteFailed.
ExportResult exportLogFile(const QString &logFile, const QDate &date, ExportFormat format, const QString &path,
                           QString *error = nullptr);
// The grid's rows as shown (the user's sort order), read from the day's file
// as it writes them.
ExportResult exportShownRows(const ShownLogRows &shown, const QDate &date, ExportFormat format, const QString &path,
                             QString *error = nullptr);

// The user's message for a failed export: the system's text and its cause;
// a Word export without LibreOffice says what is missing instead.
QString exportFailureText(ExportFormat format, const QString &cause);

} // namespace viewer
