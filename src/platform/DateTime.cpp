/*
 * Converts between Qt dates and serial days counted from 1899-12-30, the whole part being the date
 * and the fraction the local time of day; 2000-01-01 12:00 is 36526.5.
 */
#include "DateTime.h"

#include <cmath>

namespace platform {
namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
} // namespace

SerialDateTime DateToDays(const QDate &date) { return double(kEpoch.daysTo(date)); }

// floor, not truncation, so -0.25 (1899-12-29 18:00) still falls on the day before the epoch.
QDate DaysToDate(SerialDateTime days) { return kEpoch.addDays(qint64(std::floor(days))); }

SerialDateTime DateTimeToDays(const QDateTime &local)
{
    // Converted to local time first, because the fraction stores the local time of day.
    const QDateTime l = local.toLocalTime();
    const double day = DateToDays(l.date());
    return day + l.time().msecsSinceStartOfDay() / kMsPerDay;
}

QDateTime DaysToDateTime(SerialDateTime days)
{
    const double whole = std::floor(days);
    // Round to the millisecond, as stored values were made from milliseconds.
    qint64 ms = qint64(std::llround((days - whole) * kMsPerDay));
    QDate d = kEpoch.addDays(qint64(whole));
    // Rounding can reach a whole day, e.g. a fraction of 0.9999999999 gives 86400000 ms, which is
    // carried into the next day at midnight.
    if (ms >= qint64(kMsPerDay)) {
        d = d.addDays(1);
        ms = 0;
    }
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

SerialDateTime NowDays() { return DateTimeToDays(QDateTime::currentDateTime()); }

bool TryEncodeDate(int year, int month, int day, SerialDateTime &out)
{
    const QDate d(year, month, day);
    if (!d.isValid() || year < 1 || year > 9999)
        return false;
    out = DateToDays(d);
    return true;
}

bool IsValidDays(SerialDateTime days)
{
    // -693593 is 0001-01-01, 2958465 is 9999-12-31; the fraction is the time.
    return std::isfinite(days) && days >= -693593.0 && days < 2958466.0;
}

} // namespace platform
