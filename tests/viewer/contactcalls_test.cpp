// A contact's last calls from the call-log files.
#include "platform/DateTime.h"
#include "shared/CallLog.h"
#include "viewer/contacts/ContactCalls.h"
#include "viewer/contacts/ContactEditRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace viewer;

namespace {

void writeDay(const QString &folder, const QDate &day, const std::vector<std::pair<QString, QTime>> &calls)
{
    QFile f(LogFileNameOfDay(folder, platform::DateToDays(day)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (const auto &[caller, time] : calls) {
        CallLogRecord item;
        item.Service = 1;
        item.Caller = caller;
        item.Status = caller.endsWith(QLatin1Char('7')) ? QStringLiteral("Angenommen") : QStringLiteral("Abwesend");
        item.CallTime = platform::DateTimeToDays(QDateTime(day, time));
        char record[CallLogRecord::kSize];
        item.encode(record);
        f.write(record, sizeof record);
    }
    f.write("short"); // a record being written: not a call yet
}

TEST(ContactCalls, NewestCallsFromAnyOfTheContactsNumbers)
{
    QTemporaryDir dir;
    const QString logs = dir.path();
    const QDate today(2026, 12, 12), before(2026, 12, 10);
    writeDay(logs, before, {{"0301234567", QTime(9, 0)}, {"01711112222", QTime(10, 0)}, {"0899999", QTime(11, 0)}});
    // Known callers are logged by their label, cut to the caller field.
    writeDay(logs, today, {{"0301234567", QTime(8, 15, 30)}, {"", QTime(9, 0)}, {"490301234567", QTime(12, 0)},
                           {"1234567", QTime(13, 0)}, {"0401234567", QTime(14, 0)},
                           {"Zahnarztpraxis Dr. Müller", QTime(15, 0)}, {"Praxis 1234567", QTime(16, 0)}});
    QFile junk(logs + QStringLiteral("/call_99999999.log"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));

    EditedContact c;
    c.setContbez(QStringLiteral("Zahnarztpraxis Dr. Müller-Lüdenscheidt"));
    c.addKD(contactedit::NumberEntry(QStringLiteral("Büro"), QStringLiteral("+49"), QStringLiteral("030"),
                                     QStringLiteral("123 45 67"), {}, false));
    c.addKD(contactedit::NumberEntry(QStringLiteral("Mobil"), {}, QStringLiteral("0171"), QStringLiteral("1112222"),
                                     {}, false));
    // No digits at all: must not claim the withheld call.
    c.addKD(contactedit::NumberEntry(QStringLiteral("Fax"), {}, {}, QStringLiteral("folgt"), {}, false));

    const std::vector<ContactCall> calls = LastCallsOf(c, logs, 10);
    QStringList seen;
    for (const ContactCall &call : calls)
        seen << call.day.toString(QStringLiteral("dd.MM.")) + QLatin1Char(' ') + call.time + QLatin1Char(' ')
                    + call.status;
    EXPECT_EQ(seen, (QStringList{"12.12. 15:00:00 Abwesend", "12.12. 13:00:00 Angenommen", "12.12. 12:00:00 Angenommen",
                                 "12.12. 08:15:30 Angenommen", "10.12. 10:00:00 Abwesend",
                                 "10.12. 09:00:00 Angenommen"}));
    EXPECT_EQ(LastCallsOf(c, logs, 2).size(), 2u);

    c.deleteKD(1);
    EXPECT_EQ(LastCallsOf(c, logs, 10).size(), 5u);
    EXPECT_TRUE(LastCallsOf(c, logs + QStringLiteral("/missing"), 10).empty());
}

} // namespace
