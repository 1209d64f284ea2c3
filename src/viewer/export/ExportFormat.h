#pragma once
// The five export formats of the call log and the rule that turns the name
// the user typed into the file that is written.
#include <QDate>
#include <QString>
#include <optional>

namespace viewer {

// Order and values are the radio buttons' indexes in ExportFormatDialog.
enum class ExportFormat { Ascii = 0, Csv = 1, Excel = 2, Word = 3, Html = 4 };

inline constexpr int kExportFormatCount = 5;

// ".txt" (also for CSV), ".xls", ".doc", ".html".
QString exportExtension(ExportFormat format);
// The command line's names: txt csv xls doc html.
std::optional<ExportFormat> exportFormatFromName(const QString &name);

// The typed name with every "." removed, then the format's extension.
QString exportFileName(const QString &typedName, ExportFormat format);
// folder + "/" (unless it ends in one) + exportFileName.
QString exportTargetPath(const QString &folder, const QString &typedName, ExportFormat format);

// "Protokoll_ddmmyyyy", the name the dialog proposes for a log's date.
QString proposedExportName(const QDate &logDate);
// "Protokoll vom dd.mm.yyyy", the Excel sheet's name.
QString exportSheetName(const QDate &logDate);

} // namespace viewer
