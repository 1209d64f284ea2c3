#pragma once
// The call log as plain text, as comma-separated values and as an HTML page.
// All three are UTF-8.
#include <QByteArray>
#include <QStringList>
#include <functional>
#include <vector>

namespace viewer {

struct LogTable;
class LogRowSource;

// Takes each piece of an export as it is made; false stops the export.
using ExportSink = std::function<bool(const QByteArray &piece)>;

// Columns padded to their widest line, two blanks apart; a cell of several
// lines continues on the following lines of its row.
QByteArray asciiExport(const LogTable &table);
// RFC 4180: comma-separated, CR LF between records, fields with commas,
// quotes or line breaks in double quotes. A cell starting with = + - @ gets
// a leading apostrophe, so a spreadsheet keeps it as text.
QByteArray csvExport(const LogTable &table);
// Rows of cells in the same form.
QByteArray csvRows(const std::vector<QStringList> &rows);
// A table of width 100 percent; texts escaped, line breaks as <br>. For a
// spreadsheet (the HTML export) cells are guarded as in the CSV; the page
// the Word document is made from is not.
enum class HtmlFor { Spreadsheet, Document };
QByteArray htmlExport(const LogTable &table, HtmlFor use = HtmlFor::Spreadsheet);

// The same, a row at a time into the sink; false when the sink refused.
bool writeAsciiExport(LogRowSource &rows, const ExportSink &sink);
bool writeCsvExport(LogRowSource &rows, const ExportSink &sink);
bool writeHtmlExport(LogRowSource &rows, const ExportSink &sink, HtmlFor use = HtmlFor::Spreadsheet);

} // namespace viewer
