#pragma once
// Writing a call log to an export file. The file appears under its name only
// when it was written whole: it is written to a temporary file beside it and
// renamed at the end, so a failed write never leaves half a file behind.
#include "viewer/export/ExportFormat.h"

#include <QByteArray>
#include <QString>

namespace viewer {

struct LogTable;

// The workbook of the Excel format: the sheet named after the log's day, the
// header row in sheet row 2, calls below it, times as date-time values.
QByteArray xlsExport(const LogTable &table);

// Writes the table; false on any failure (no file written or changed).
bool writeLogExport(const LogTable &table, ExportFormat format, const QString &path);

enum class ExportResult { Written, LogNotFound, ReadFailed, WriteFailed };

// Reads the call-log file of the day `date` and writes it. readError gets
// the reading error's text for ReadFailed.
ExportResult exportLogFile(const QString &logFile, const QDate &date, ExportFormat format, const QString &path,
                           QString *readError = nullptr);

// What the user is told when a write failed; a Word export without
// LibreOffice also says what is missing.
QString exportFailureText(ExportFormat format);

} // namespace viewer
