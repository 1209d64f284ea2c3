#pragma once
// Date-time values as the files store them: days since 1899-12-30 as an IEEE
// double, the fraction being the local time of day.
#include <QDate>
#include <QDateTime>

namespace platform {

using SerialDateTime = double;

SerialDateTime DateTimeToDays(const QDateTime &local);
QDateTime DaysToDateTime(SerialDateTime days);
SerialDateTime DateToDays(const QDate &date);
QDate DaysToDate(SerialDateTime days);
SerialDateTime NowDays();
// True when days is a finite value within 0001-01-01 .. 9999-12-31, so the
// conversions above are defined for it (files may hold any double).
bool IsValidDays(SerialDateTime days);
// True and the date when y-m-d exists.
bool TryEncodeDate(int year, int month, int day, SerialDateTime &out);

} // namespace platform
