/*
 * Helpers that build call-log records, write them to a log file through the viewer fixture's
 * encoder, and read an exported file back by running an external Python reader whose standard
 * output is parsed as a JSON object.
 */
#pragma once
// Shared by the export tests: call-log fixtures and the independent readers.
#include "../LogFixture.h"
#include "platform/DateTime.h"
#include "shared/CallLog.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>
#include <vector>

namespace exporttest {

inline CallLogRecord call(int service, const QString &callerName, const QString &caller, const QString &called,
                           const QString &msnName, const QString &status, const QDateTime &when)
{
    CallLogRecord item;
    item.Service = service;
    item.CallerName = callerName;
    item.Caller = caller;
    item.CalledNumber = called;
    item.MsnName = msnName;
    item.Status = status;
    // The call time is stored as a day count converted from the QDateTime.
    item.CallTime = platform::DateTimeToDays(when);
    return item;
}

inline void writeLog(const QString &path, const std::vector<CallLogRecord> &items)
{
    viewerfixture::writeFile(path, viewerfixture::encode(items));
}

// Runs tests/viewer/export/readback.py with Debian's own Python.
inline QJsonObject readBack(const QString &kind, const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(VELMORA_SOURCE_DIR "/tests/viewer/export/readback.py"), kind, path});
    // A timeout after 60 seconds or a non-zero exit records a non-fatal test failure with the
    // reader's stderr and returns an empty object.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "reader failed for " << qPrintable(path) << ": " << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace exporttest
