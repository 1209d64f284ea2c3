/*
 * Maps each export format to its file extension and its command-line name. It also builds the
 * written file's name and full path from what the user typed, and makes the proposed name and the
 * Excel sheet name from the log's date.
 */
#include "viewer/export/ExportFormat.h"

#include "platform/AppDir.h"

namespace viewer {

QString exportExtension(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Ascii:
    case ExportFormat::Csv: return QStringLiteral(".txt");
    case ExportFormat::Excel: return QStringLiteral(".xls");
    case ExportFormat::Word: return QStringLiteral(".doc");
    case ExportFormat::Html: return QStringLiteral(".html");
    }
    // Reached only for a value outside the enum's five members, giving an empty extension.
    return QString();
}

std::optional<ExportFormat> exportFormatFromName(const QString &name)
{
    static const char *const names[kExportFormatCount] = {"txt", "csv", "xls", "doc", "html"};
    // The array index is the enum's value, so a matching position converts straight back to the
    // format; an unknown name such as "pdf" gives nullopt.
    for (int i = 0; i < kExportFormatCount; ++i)
        if (name == QLatin1String(names[i]))
            return static_cast<ExportFormat>(i);
    return std::nullopt;
}

QString exportFileName(const QString &typedName, ExportFormat format)
{
    QString name = typedName;
    // Example: "Protokoll.v2" exported as Excel becomes "Protokollv2.xls", because every dot goes
    // before the extension is added.
    name.remove(QLatin1Char('.'));
    return name + exportExtension(format);
}

QString exportTargetPath(const QString &folder, const QString &typedName, ExportFormat format)
{
    return platform::IncludeTrailingPathDelimiter(folder) + exportFileName(typedName, format);
}

QString proposedExportName(const QDate &logDate)
{
    return QStringLiteral("Protokoll_") + logDate.toString(QStringLiteral("ddMMyyyy"));
}

QString exportSheetName(const QDate &logDate)
{
    return QStringLiteral("Protokoll vom ") + logDate.toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace viewer
