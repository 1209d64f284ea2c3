/*
 * Builds call-log records with a fixed called number and MSN name, and packs them end to end in
 * blocks of CallLogRecord::kSize bytes. The packed bytes are written as one day file named from
 * the date, replacing any earlier content.
 */
#pragma once
// Call-log folders for the viewer tests: files of whole records, written as
// the monitor writes them.
#include "shared/CallLog.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>
#include <gtest/gtest.h>

namespace viewerfixture {

// By default the service is 1 and the status is "Anruf". CallTime is the day and time turned into
// a day count by platform::DateTimeToDays.
inline CallLogRecord call(const QString &caller, const QDate &day, const QTime &time, int service = 1,
                           const QString &status = QStringLiteral("Anruf"))
{
    CallLogRecord item;
    item.Service = service;
    item.Caller = caller;
    item.CalledNumber = QStringLiteral("4711");
    item.MsnName = QStringLiteral("Büro");
    item.Status = status;
    item.CallTime = platform::DateTimeToDays(QDateTime(day, time));
    return item;
}

inline QByteArray encode(const std::vector<CallLogRecord> &items)
{
    // The buffer starts zero-filled, and record i is encoded at offset i * kSize. An empty list
    // gives empty data and so an empty day file.
    QByteArray data(qsizetype(items.size()) * CallLogRecord::kSize, '\0');
    for (size_t i = 0; i < items.size(); ++i)
        items[i].encode(data.data() + qsizetype(i) * CallLogRecord::kSize);
    return data;
}

// For example, 1 May 2026 gives call_01052026.log.
inline QString logName(const QDate &day) { return QStringLiteral("call_") + day.toString(QStringLiteral("ddMMyyyy")) + QStringLiteral(".log"); }

inline void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    // A short write fails the test. The ASSERT returns only from writeFile, and writeDay has
    // nothing left to do after it anyway.
    ASSERT_EQ(f.write(data), data.size());
}

inline void writeDay(const QString &folder, const QDate &day, const std::vector<CallLogRecord> &items)
{
    writeFile(folder + u'/' + logName(day), encode(items));
}

} // namespace viewerfixture
