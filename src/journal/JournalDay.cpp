/*
 * Reads one local day of call records from the server's call table and merges the records that
 * several desks made of one ringing. ReadJournalDay returns rows in server-time order.
 * CollapseSharedCalls relies on that order, because it compares each record only with the latest
 * shown record of the same caller. JournalDayRange gives the first and last day that hold any
 * call.
 */
#include "journal/JournalDay.h"

#include "shared/DatasetError.h"
#include "shared/ServiceTexts.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

namespace {

// 0x349A: another phone took the call.
bool answeredElsewhere(const CallLogRecord &call) { return call.Status == ReasonText(0x349A); }

} // namespace

std::vector<JournalCall> ReadJournalDay(QSqlDatabase &db, QDate day, const QString &desk)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QString sql = QStringLiteral(
        "SELECT id, desk, callid, version, extract(epoch FROM received) * 1000, calltime, service, callername, "
        "caller, callersub, msn, msnname, status FROM call WHERE received >= ? AND received < ?");
    if (!desk.isEmpty())
        sql += QStringLiteral(" AND desk = ?");
    // id breaks ties between equal received times, so two reads of the same day give the same
    // order.
    sql += QStringLiteral(" ORDER BY received, id");
    if (!q.prepare(sql))
        throw EADSDatabaseError(SqlErrorText(q.lastError()));
    // The span runs from local midnight to the next local midnight, converted to UTC; on a day
    // with a clock change it is 23 or 25 hours long.
    q.addBindValue(QDateTime(day, QTime(0, 0)).toUTC());
    q.addBindValue(QDateTime(day.addDays(1), QTime(0, 0)).toUTC());
    if (!desk.isEmpty())
        q.addBindValue(desk);
    if (!q.exec())
        throw EADSDatabaseError(SqlErrorText(q.lastError()));
    std::vector<JournalCall> out;
    while (q.next()) {
        JournalCall c;
        c.id = q.value(0).toLongLong();
        c.desk = q.value(1).toString();
        c.callId = q.value(2).toString();
        c.version = q.value(3).toInt();
        c.received = QDateTime::fromMSecsSinceEpoch(qint64(q.value(4).toDouble()));
        c.call.CallTime = q.value(5).toDouble();
        // A null service becomes -1, the same value fromLine uses when the service is missing.
        c.call.Service = q.value(6).isNull() ? -1 : q.value(6).toInt();
        c.call.CallerName = q.value(7).toString();
        c.call.Caller = q.value(8).toString();
        c.call.callerSubaddress = q.value(9).toString();
        c.call.CalledNumber = q.value(10).toString();
        c.call.MsnName = q.value(11).toString();
        c.call.Status = q.value(12).toString();
        // Each row starts with only its own desk; CollapseSharedCalls adds the others.
        c.desks = QStringList{c.desk};
        out.push_back(std::move(c));
    }
    return out;
}

std::pair<QDate, QDate> JournalDayRange(QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT extract(epoch FROM min(received)) * 1000, extract(epoch FROM max(received)) * 1000 FROM call")))
        throw EADSDatabaseError(SqlErrorText(q.lastError()));
    // min over an empty table yields one row of nulls, so a null first value means there are no
    // calls and both dates stay invalid.
    if (!q.next() || q.value(0).isNull())
        return {};
    const auto dayOf = [](const QVariant &ms) { return QDateTime::fromMSecsSinceEpoch(qint64(ms.toDouble())).date(); };
    return {dayOf(q.value(0)), dayOf(q.value(1))};
}

std::vector<JournalCall> CollapseSharedCalls(const std::vector<JournalCall> &calls, int windowMs)
{
    std::vector<JournalCall> out;
    out.reserve(calls.size());
    // The latest shown call of each caller, as an index into out.
    QHash<QString, size_t> lastOfCaller;
    for (const JournalCall &c : calls) {
        // An empty caller never enters lastOfCaller, so withheld calls always pass straight
        // through.
        if (!c.call.Caller.isEmpty()) {
            const auto it = lastOfCaller.constFind(c.call.Caller);
            if (it != lastOfCaller.cend()) {
                // Indices, not references, are stored because out grows with push_back; an index
                // stays valid after a reallocation.
                JournalCall &shown = out[*it];
                // Example: desk A at 10:00:00.000 and desk B at 10:00:03.200 with the same caller
                // are 3200 ms apart, which is within 5000, so B is merged. A third record at
                // 10:00:06.000 is measured against the shown record's time, 10:00:00, so it is
                // 6000 ms apart and is shown on its own.
                const qint64 apart = std::abs(shown.received.msecsTo(c.received));
                // The same desk again within the window counts as a separate call. It is shown on
                // its own and becomes the caller's latest.
                if (apart <= windowMs && !shown.desks.contains(c.desk)) {
                    if (answeredElsewhere(shown.call) && !answeredElsewhere(c.call)) {
                        // This desk took it: it is the one shown, in the first one's place.
                        QStringList desks = shown.desks;
                        const QDateTime first = shown.received;
                        // Copying c also copies its one-desk list; that list is rebuilt two lines
                        // below.
                        shown = c;
                        // The merged entry keeps the earliest server time, and later records of
                        // this caller are measured against it.
                        shown.received = std::min(first, c.received);
                        shown.desks = QStringList{c.desk} + desks;
                    } else {
                        shown.desks << c.desk;
                    }
                    continue;
                }
            }
            lastOfCaller.insert(c.call.Caller, out.size());
        }
        out.push_back(c);
    }
    return out;
}
