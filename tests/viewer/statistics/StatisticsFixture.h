#pragma once
// Log folders for the statistics tests: records with a chosen status, MSN and
// time of day, written as the monitor writes them.
#include "../LogFixture.h"
#include "platform/DateTime.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

namespace statsfixture {

// A call at hh:mm of the day, from the serial value itself: a local time that
// a DST change skips still counts in the hour it names.
inline CallLogRecord callAt(const QDate &day, int hour, int minute, const QString &status,
                            const QString &caller = QStringLiteral("0301234"),
                            const QString &msn = QStringLiteral("4711"))
{
    CallLogRecord item;
    item.Service = 1;
    item.Caller = caller;
    item.CalledNumber = msn;
    item.Status = status;
    item.CallTime = platform::DateToDays(day) + (hour * 60 + minute) / 1440.0;
    return item;
}

// Sets the file's modification time `secondsAgo` into the past.
inline bool setAge(const QString &path, int secondsAgo, long nanoseconds = 0)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    timespec times[2];
    times[0] = {now.tv_sec - secondsAgo, nanoseconds};
    times[1] = times[0];
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

} // namespace statsfixture
