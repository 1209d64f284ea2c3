// A contact's last calls from the call-log files.
#include "platform/DateTime.h"
#include "shared/CallLog.h"
#include "viewer/contacts/ContactCallIndex.h"
#include "viewer/contacts/ContactCalls.h"
#include "viewer/contacts/ContactEditRules.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace viewer;

namespace {

// The file name comes from LogFileNameOfDay. Callers ending in '7' are logged as Angenommen and
// all others as Abwesend, so the status shows which entry matched.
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
    // The five bytes are less than one record, and readers have to skip them.
    f.write("short"); // a record being written: not a call yet
}

// Trace: the contact has +49 030 1234567, 0171 1112222, and "folgt". On the 12th, 15:00 matches by
// the cut label and 13:00, 12:00 and 08:15:30 match number spellings. The withheld call at 9:00,
// 0401234567 and "Praxis 1234567" do not match. On the 10th, the mobile call at 10:00 and the
// Berlin call at 9:00 match. The newest calls come first across days.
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
    // The empty file's name holds no real date, and the result must be unchanged by it.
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

    // Entry 1 is the mobile number, so dropping it loses only the 10.12. 10:00 call, leaving 5.
    c.deleteKD(1);
    EXPECT_EQ(LastCallsOf(c, logs, 10).size(), 5u);
    // A folder that does not exist gives an empty list.
    EXPECT_TRUE(LastCallsOf(c, logs + QStringLiteral("/missing"), 10).empty());
}

// Sets each file's modification time the given number of seconds into the past. Files rewritten
// later in the test then carry a clearly newer time than the aged ones.
void ageFiles(const QString &folder, int seconds)
{
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files)) {
        QFile f(info.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
    }
}

// Lists only day and time, joined by ", ", so a mismatch reads plainly in the test output.
std::string shown(const std::vector<ContactCall> &calls)
{
    QStringList out;
    for (const ContactCall &call : calls)
        out << call.day.toString(QStringLiteral("dd.MM.")) + QLatin1Char(' ') + call.time;
    return out.join(QStringLiteral(", ")).toStdString();
}

// The index finds what a walk over every file finds, for labels, numbers in
// their spellings, names with digits and padded callers, and follows new,
// changed and removed day files.
TEST(ContactCallIndex, FindsWhatTheWholeFolderHoldsAndFollowsItsChanges)
{
    QTemporaryDir dir;
    const QString logs = dir.path();
    writeDay(logs, QDate(2026, 12, 1), {{"0301234567", QTime(9, 0)}, {"Praxis 1234567", QTime(10, 0)}});
    writeDay(logs, QDate(2026, 12, 5), {{" 0171 1112222 ", QTime(8, 0)}, {"Hans Müller", QTime(9, 0)},
                                        {"", QTime(10, 0)}});
    writeDay(logs, QDate(2026, 12, 9), {{"+49 30 1234567", QTime(11, 0)}, {"0899999", QTime(12, 0)}});
    ageFiles(logs, 3600);

    auto contact = [](const char *label, std::vector<std::array<const char *, 3>> numbers) {
        EditedContact c;
        c.setContbez(QString::fromUtf8(label));
        for (const auto &[lc, vorw, number] : numbers)
            c.addKD(contactedit::NumberEntry(QStringLiteral("Büro"), QString::fromUtf8(lc), QString::fromUtf8(vorw),
                                             QString::fromUtf8(number), {}, false));
        return c;
    };
    const std::vector<EditedContact> contacts{
        contact("Hans Müller", {{"+49", "030", "1234567"}}),
        contact("Mobil", {{"", "0171", "1112222"}}),
        contact("Praxis", {{"", "", "1234567"}}),
        contact("Niemand", {{"", "", "folgt"}}),
        contact("", {{"", "089", "9999"}}),
    };

    ContactCallIndex index;
    auto expectSameAsFolder = [&](const char *when) {
        ASSERT_TRUE(index.update(logs));
        for (const EditedContact &c : contacts)
            for (int limit : {1, 10})
                EXPECT_EQ(shown(index.lastCallsOf(c, limit)), shown(LastCallsOf(c, logs, limit)))
                    << when << ": " << c.contbez().toStdString() << " limit " << limit;
    };
    expectSameAsFolder("built");
    // Hans Müller matches the call logged under his label on the 5th and 0301234567 on the 1st.
    // "Praxis 1234567" on the 1st is not his.
    EXPECT_EQ(shown(index.lastCallsOf(contacts[0], 10)), "05.12. 09:00:00, 01.12. 09:00:00");

    // A new day, a call added to an old one, a day removed.
    writeDay(logs, QDate(2026, 12, 12), {{"01711112222", QTime(7, 0)}});
    writeDay(logs, QDate(2026, 12, 1),
             {{"0301234567", QTime(9, 0)}, {"Praxis 1234567", QTime(10, 0)}, {"0899999", QTime(13, 0)}});
    ASSERT_TRUE(QFile::remove(LogFileNameOfDay(logs, platform::DateToDays(QDate(2026, 12, 9)))));
    expectSameAsFolder("changed");
    // The earlier 0899999 call went with the 9th's file, so only the new one on the 1st is left.
    // The padded " 0171 1112222 " still matches the mobile number.
    EXPECT_EQ(shown(index.lastCallsOf(contacts[4], 10)), "01.12. 13:00:00");
    EXPECT_EQ(shown(index.lastCallsOf(contacts[1], 10)), "12.12. 07:00:00, 05.12. 08:00:00");

    // Another folder is another index.
    QTemporaryDir other;
    // Updating for another folder drops everything found in the first.
    ASSERT_TRUE(index.update(other.path()));
    EXPECT_TRUE(index.lastCallsOf(contacts[0], 10).empty());
}


// On a day with more callers than the summaries keep apart, the index still
// finds every call of a contact, kept apart or not, also from the cache file.
TEST(ContactCallIndex, FindsCallsOnDaysWithMoreCallersThanTheSummaryKeeps)
{
    QTemporaryDir dir;
    const QString logs = dir.filePath(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(logs));
    // The 1st has five calls from four callers, 0892222 twice. So small maxCallers values cannot
    // keep every caller of that day apart.
    writeDay(logs, QDate(2026, 12, 1), {{"0891111", QTime(8, 0)}, {"0892222", QTime(9, 0)}, {"0893333", QTime(10, 0)},
                                        {"Hans Müller", QTime(11, 0)}, {"0892222", QTime(12, 0)}});
    writeDay(logs, QDate(2026, 12, 2), {{"0893333", QTime(8, 0)}});
    writeDay(logs, QDate(2026, 12, 3), {{"0891111", QTime(7, 0)}, {"0301234567", QTime(9, 0)}});
    ageFiles(logs, 3600);

    auto contact = [](const char *label, const char *vorw, const char *number) {
        EditedContact c;
        c.setContbez(QString::fromUtf8(label));
        c.addKD(contactedit::NumberEntry(QStringLiteral("Büro"), {}, QString::fromUtf8(vorw), QString::fromUtf8(number),
                                         {}, false));
        return c;
    };
    const std::vector<EditedContact> contacts{
        contact("Eins", "089", "1111"),       // first caller of its days
        contact("Drei", "089", "3333"),       // beyond a small limit on the first day only
        contact("Hans Müller", "040", "555"), // logged by label, late on the day
        contact("Berlin", "030", "1234567"),  // a day's last caller
        contact("Niemand", "069", "777"),     // never called
    };
    for (int maxCallers : {0, 1, 2, 3, kMaxDayCallers}) {
        SCOPED_TRACE(maxCallers);
        const QString cache = dir.filePath(QStringLiteral("statistics.cache"));
        // Each pass removes the cache first. The check passes both when no cache exists and when
        // it could be removed.
        ASSERT_TRUE(!QFile::exists(cache) || QFile::remove(cache));
        {
            // This index ends with its block, before the second one opens the same cache path. The
            // second therefore starts from whatever the first left there.
            ContactCallIndex built(cache, maxCallers);
            ASSERT_TRUE(built.update(logs));
        }
        ContactCallIndex index(cache, maxCallers);
        ASSERT_TRUE(index.update(logs));
        for (const EditedContact &c : contacts)
            for (int limit : {1, 10})
                EXPECT_EQ(shown(index.lastCallsOf(c, limit)), shown(LastCallsOf(c, logs, limit)))
                    << c.contbez().toStdString() << " limit " << limit;
    }
}

} // namespace
