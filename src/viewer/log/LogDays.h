#pragma once
// The days that have a call-log file, as the day list and the calendar show
// them: "Protokoll vom dd.mm.yyyy", newest first.
#include "platform/DateTime.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class Settings;

namespace viewer {

struct LogDay {
    QString fileName; // without folder
    QDate date;
    QString text; // "Protokoll vom dd.mm.yyyy"
};

QString LogDayText(const QDate &date);

// The day of a row text: characters 15 to 24 as "dd.mm.yyyy"; any other text
// gives tomorrow.
QDate GetListDate(const QString &text);

// The day a file name like call_05062004.log names, or nothing (silently; the
// search skips such names because no day can open them).
std::optional<QDate> LogFileDay(const QString &fileName);

// Dates the file names as the log files do (a name that does not parse dates
// as today, after its error box) and sorts them newest first; equal days
// keep the directory order.
std::vector<LogDay> LogDaysOf(const QStringList &fileNames);

// The log files of the settings' log folder; nullopt when listing failed
// (its error box was shown).
std::optional<std::vector<LogDay>> ListLogDays(const Settings *settings);

// Full path of the day's log file, or empty (with its error box).
QString LogFileOfDay(const Settings *settings, const QDate &date);

// Deletes the day's file; false with the log files' message when it fails.
bool DeleteLogDay(const Settings *settings, const QDate &date);

// The log folder of the settings, with a trailing delimiter.
QString LogFolder(const Settings *settings);

} // namespace viewer
