#pragma once
// The monitor's files as the end-to-end tests expect them, written here
// independently of the settings and call-log code: 52-byte MSN records,
// 192-byte call-log records, and a small contact set for the lookups.
#include <QByteArray>
#include <QString>

namespace testcommon {

// Two contacts: Müller, Jürgen (030 1234567) and Gewinnspiel-Hotline
// (0800 123456, rejected automatically).
extern const char kE2eContactsSql[];

// One MSN record: the number (20) and its name (30) as Windows-1252 bytes,
// length-prefixed.
QByteArray msnRecord(const QByteArray &msn, const QByteArray &name);

struct LoggedCall {
    int service;
    QString caller, called, msnName, status;
};

// The 192-byte record as the file must hold it: Service int32, then the
// length-prefixed Windows-1252 texts CallerName 50, Caller 25,
// callerSubaddress 25, CalledNumber 25, MsnName 30, Status 15, four bytes
// of padding and the call time as a double at 184. The time is taken from
// the actual record (check it with recordTime).
QByteArray expectedRecord(const LoggedCall &c, const QByteArray &actual);
double recordTime(const QByteArray &record);

} // namespace testcommon
