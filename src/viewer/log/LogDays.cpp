/*
 * Turns call-log file names into dated day entries for the day list, and maps a day back to its
 * file, its deletion and its folder through the shared log-file functions, which count days as
 * serial numbers converted with DateToDays and DaysToDate.
 */
#include "viewer/log/LogDays.h"

#include "platform/AppDir.h"
#include "shared/Settings.h"
#include "shared/CallLog.h"

#include <QFileInfo>
#include <algorithm>

namespace viewer {

QString LogDayText(const QDate &date)
{
    return QStringLiteral("Protokoll vom ") + date.toString(QStringLiteral("dd.MM.yyyy"));
}

QDate GetListDate(const QString &text)
{
    const QDate tomorrow = QDate::currentDate().addDays(1);
    // LogDayText gives 14 characters of "Protokoll vom " plus 10 of the date, so a shorter text
    // cannot hold a day and gives tomorrow, as does a date that does not parse.
    if (text.size() < 24)
        return tomorrow;
    const QDate d = QDate::fromString(text.mid(14, 10), QStringLiteral("dd.MM.yyyy"));
    return d.isValid() ? d : tomorrow;
}

std::optional<QDate> LogFileDay(const QString &fileName)
{
    // Exactly 17 characters: "call_" (5), eight digits read as ddMMyyyy, ".log" (4). So
    // call_31122019.log gives 31 December 2019, while call_31022019.log gives nothing because the
    // date is invalid.
    if (fileName.size() != 17 || !fileName.startsWith(QLatin1String("call_"), Qt::CaseInsensitive)
        || !fileName.endsWith(QLatin1String(".log"), Qt::CaseInsensitive))
        return std::nullopt;
    const QString digits = fileName.mid(5, 8);
    for (QChar c : digits)
        if (!c.isDigit() || c.unicode() > 127)
            return std::nullopt;
    const QDate d(digits.mid(4, 4).toInt(), digits.mid(2, 2).toInt(), digits.mid(0, 2).toInt());
    if (!d.isValid())
        return std::nullopt;
    return d;
}

std::vector<LogDay> LogDaysOf(const QStringList &fileNames)
{
    std::vector<LogDay> days;
    days.reserve(size_t(fileNames.size()));
    for (const QString &name : fileNames) {
        // The well-formed names need no detour through the shared parser.
        QDate date;
        if (const auto d = LogFileDay(name))
            date = *d;
        else
            date = platform::DaysToDate(GetFileDate(name));
        days.push_back({name, date, LogDayText(date)});
    }
    std::stable_sort(days.begin(), days.end(), [](const LogDay &a, const LogDay &b) { return a.date > b.date; });
    return days;
}

std::optional<std::vector<LogDay>> ListLogDays(const Settings *settings)
{
    QStringList names;
    if (!GetLogFiles(settings, &names))
        return std::nullopt;
    return LogDaysOf(names);
}

QString LogFileOfDay(const Settings *settings, const QDate &date)
{
    return GetFileNameOfDate(settings, platform::DateToDays(date));
}

bool DeleteLogDay(const Settings *settings, const QDate &date)
{
    return DeleteLogFile(settings, platform::DateToDays(date));
}

QString LogFolder(const Settings *settings)
{
    // The folder the log files themselves use, whatever LOGPATH holds.
    const QString any = LogFileNameOfDay(settings ? settings->logFolder : QString(), platform::DateToDays(QDate(2000, 1, 1)));
    return platform::IncludeTrailingPathDelimiter(QFileInfo(any).path());
}

} // namespace viewer
