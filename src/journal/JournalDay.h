#pragma once
// The office's calls of one day from the call journal on the server, and the
// rule that shows a call seen by several desks once.
#include "shared/CallLog.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class QSqlDatabase;

struct JournalCall {
    qint64 id = 0;
    QString desk;
    QString callId;
    int version = 0;
    QDateTime received;  // the server's time: order and day
    CallLogRecord call;  // as the desk recorded it (its own clock)
    QStringList desks;   // every desk that saw the call, the shown one first
};

// The calls whose server time falls on `day` (local time), in server-time
// order; desk empty: every desk. Throws EADSDatabaseError.
std::vector<JournalCall> ReadJournalDay(QSqlDatabase &db, QDate day, const QString &desk = QString());

// The first and the last day (local time) with a call in the journal;
// invalid dates when it is empty. Throws EADSDatabaseError.
std::pair<QDate, QDate> JournalDayRange(QSqlDatabase &db);

// A call rings at several desks at once (one SIP account, one ISDN bus):
// each desk records it. Records of different desks with the same caller
// within windowMs of server time are one call, shown with the desk that
// took it: the one whose outcome is not "answered elsewhere"; the others
// only add their names to `desks`. Withheld callers are never merged.
std::vector<JournalCall> CollapseSharedCalls(const std::vector<JournalCall> &calls, int windowMs = 5000);
