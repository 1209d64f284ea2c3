// The viewer's logic without a display: log days, grid rows and counts, the
// search, the enabling rules and the status pane.
#include "LogFixture.h"
#include "platform/MessageBox.h"
#include "platform/Exceptions.h"
#include "viewer/contacts/ContactCalls.h"
#include "viewer/contacts/ContactEditRules.h"
#include "viewer/log/CallSearch.h"
#include "viewer/log/LogDays.h"
#include "viewer/log/LogRows.h"
#include "viewer/ViewerState.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace viewer;
using namespace viewerfixture;

TEST(LogDays, ListDateAndFileDay)
{
    // Any caption that names no real day gives tomorrow: 31 February does not exist, the bare
    // prefix carries no date and the empty string carries nothing, so all three compare against
    // this value.
    const QDate tomorrow = QDate::currentDate().addDays(1);
    // The date follows the prefix as dd.MM.yyyy, so 05.06.2004 is the fifth of June.
    EXPECT_EQ(GetListDate(QStringLiteral("Protokoll vom 05.06.2004")), QDate(2004, 6, 5));
    EXPECT_EQ(GetListDate(QStringLiteral("Protokoll vom 31.02.2004")), tomorrow);
    EXPECT_EQ(GetListDate(QStringLiteral("Protokoll vom")), tomorrow);
    EXPECT_EQ(GetListDate(QString()), tomorrow);

    // The eight characters between "call_" and ".log" read as ddMMyyyy; an impossible day, a name
    // too short to hold them or a letter among the digits gives no value at all instead of a
    // fallback day.
    EXPECT_EQ(LogFileDay(QStringLiteral("call_05062004.log")), QDate(2004, 6, 5));
    EXPECT_EQ(LogFileDay(QStringLiteral("call_31022004.log")), std::nullopt);
    EXPECT_EQ(LogFileDay(QStringLiteral("call_x.log")), std::nullopt);
    EXPECT_EQ(LogFileDay(QStringLiteral("call_0506200a.log")), std::nullopt);
    // LogDayText writes the caption that GetListDate reads, so a valid day survives the round
    // trip.
    EXPECT_EQ(LogDayText(QDate(2004, 6, 5)), QStringLiteral("Protokoll vom 05.06.2004"));
}

TEST(LogDays, NewestFirstAndBadNamesDateAsToday)
{
    // The recorder collects message boxes instead of showing them; exactly one box is expected
    // here, for the one name that names no real day.
    platform::RecordingMessages messages;
    // The names go in out of date order; LogDaysOf sorts them.
    const auto days = LogDaysOf({QStringLiteral("call_01012004.log"), QStringLiteral("call_31022004.log"),
                                 QStringLiteral("call_05062004.log")});
    // A name without a valid day is dated today, which puts it before every real day; the two real
    // days follow newest first, 5 June before 1 January 2004.
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(days[0].date, QDate::currentDate());
    EXPECT_EQ(days[0].fileName, QStringLiteral("call_31022004.log"));
    EXPECT_EQ(days[1].text, QStringLiteral("Protokoll vom 05.06.2004"));
    EXPECT_EQ(days[2].date, QDate(2004, 1, 1));
    ASSERT_EQ(messages.records().size(), 1u);
    // The report begins with a heading line ending in CR LF, ahead of its text.
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("#_logs - GetFileDate\r\n")));
}

TEST(LogRows, CellsOfACall)
{
    // With the fixture's defaults the row shows the called side by its name and the service as a
    // word, with picture 0.
    CallLogRecord item = call(QStringLiteral("0301234"), QDate(2004, 6, 5), QTime(13, 4, 5));
    // The second argument is stored as the row's record, the call's position in its file; the
    // search hits below carry the same position.
    LogRow row = LogRowOf(item, 7);
    EXPECT_EQ(row.caller, QStringLiteral("0301234"));
    EXPECT_EQ(row.to, QStringLiteral("Büro"));
    EXPECT_EQ(row.time, QStringLiteral("13:04:05"));
    EXPECT_EQ(row.hint, QStringLiteral("Sprachanruf"));
    EXPECT_EQ(row.image, 0);
    EXPECT_EQ(row.record, 7);

    // A caller name puts the number in parentheses after a CR; with no called-side name the called
    // number shows instead, and an unknown service (-1) gives no hint and picture 3.
    item.CallerName = QStringLiteral("Meier");
    item.MsnName.clear();
    item.Service = -1;
    row = LogRowOf(item);
    EXPECT_EQ(row.caller, QStringLiteral("Meier\r(0301234)"));
    EXPECT_EQ(row.to, QStringLiteral("4711"));
    EXPECT_EQ(row.hint, QString());
    EXPECT_EQ(row.image, 3);

    // A damaged time shows no time instead of a wrong one.
    item.CallTime = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(LogRowOf(item).time, QString());
}

TEST(LogRows, CountAndOrder)
{
    // The cases fit the rows less one, less the empty rows, never below zero: 11 rows with 1 empty
    // count 9, and 3 rows with 5 empty count 0 rather than -3.
    struct {
        int rows, empty, count;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {2, 0, 1}, {11, 0, 10}, {11, 1, 9}, {3, 5, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(CountCalls(c.rows, c.empty), c.count) << c.rows << "/" << c.empty;

    std::vector<LogRow> rows(3);
    rows[0].callTime = 1, rows[0].record = 0;
    rows[1].callTime = 3, rows[1].record = 1;
    rows[2].callTime = 1, rows[2].record = 2;
    // Sorting by callTime, highest first, must keep equal times in their order: records 0 and 2
    // share time 1, so record 0 stays ahead of record 2.
    SortNewestFirst(rows);
    EXPECT_EQ(rows[0].record, 1);
    EXPECT_EQ(rows[1].record, 0); // equal times keep file order
    EXPECT_EQ(rows[2].record, 2);
}

TEST(Search, Matching)
{
    // Folding lowers the case, drops the accents and writes ß as ss, so both spellings of the
    // street compare equal.
    EXPECT_EQ(FoldForSearch(u"Müller-Straße ÄÖÜ é"), QStringLiteral("muller-strasse aou e"));
    // Digits match across spaces, dashes, brackets and a plus sign on either side; letters match
    // after folding, so an umlaut becomes the bare vowel and "MÜLLER" misses "mueller"; the query
    // is trimmed, and a query of nothing or only blanks matches no text.
    struct {
        const char *query, *text;
        bool match;
    } cases[] = {
        {"0301234", "0301234567", true}, {"030 12", "0301234", true}, {"030-12", "(030) 1234", true},
        {"+49 30", "004930", true},     {"4930", "+49 30 1234", true},  {"1235", "0301234", false},
        {"muller", "Müller", true},      {"MÜLLER", "mueller", false},  {"strass", "Straße", true},
        {"mei", "Meier", true},          {"  mei ", "Meier", true},     {"xyz", "Meier", false},
        {"", "Meier", false},            {"   ", "Meier", false},      {"a1", "Ba1", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SearchPattern(QString::fromUtf8(c.query)).matchesText(QString::fromUtf8(c.text)), c.match)
            << c.query << " in " << c.text;

    CallLogRecord item = call(QStringLiteral("0301234"), QDate(2004, 6, 5), QTime(1, 0));
    item.CallerName = QStringLiteral("Jörg");
    // matches() looks at the caller's name as well as the number, folded alike: a query without
    // the umlaut finds the name that has one, and "1234" finds the number 0301234.
    EXPECT_TRUE(SearchPattern(QStringLiteral("jorg")).matches(item));
    EXPECT_TRUE(SearchPattern(QStringLiteral("1234")).matches(item));
    EXPECT_FALSE(SearchPattern(QStringLiteral("4711")).matches(item)); // the called number is not the caller
}

// Three day files, written out of date order; 5 June holds two calls from 0301234 around a third
// whose caller text is a name.
class SearchFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path();
        writeDay(folder_, QDate(2004, 6, 5),
                 {call(QStringLiteral("0301234"), QDate(2004, 6, 5), QTime(8, 0)),
                  call(QStringLiteral("Meier"), QDate(2004, 6, 5), QTime(9, 0)),
                  call(QStringLiteral("0301234"), QDate(2004, 6, 5), QTime(10, 0))});
        writeDay(folder_, QDate(2004, 6, 7), {call(QStringLiteral("0301299"), QDate(2004, 6, 7), QTime(7, 0))});
        writeDay(folder_, QDate(2004, 6, 6), {call(QStringLiteral("0401234"), QDate(2004, 6, 6), QTime(7, 0))});
    }
    // The callback may be called more than once, each time with a batch; run() joins the batches
    // in the order they arrive, and its cancel flag is never set.
    std::vector<SearchHit> run(const QString &query)
    {
        std::vector<SearchHit> all;
        std::atomic<bool> cancel{false};
        SearchLogFolder(folder_, SearchPattern(query), cancel, [&](std::vector<SearchHit> &&hits) {
            all.insert(all.end(), hits.begin(), hits.end());
        });
        return all;
    }
    QTemporaryDir dir_;
    QString folder_;
};

TEST_F(SearchFolder, EveryDayNewestFirst)
{
    // "0301" hits 0301299 on 7 June and both 0301234 calls on 5 June; 0401234 does not contain it.
    const auto hits = run(QStringLiteral("0301"));
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].day, QDate(2004, 6, 7));
    EXPECT_EQ(hits[1].day, QDate(2004, 6, 5));
    // Within a day the newest call comes first: the 10:00 call is record 2 and the 08:00 call
    // record 0.
    EXPECT_EQ(hits[1].row.time, QStringLiteral("10:00:00"));
    EXPECT_EQ(hits[1].row.record, 2);
    EXPECT_EQ(hits[2].row.record, 0);
    EXPECT_TRUE(hits[1].path.endsWith(QStringLiteral("call_05062004.log")));
    // "1234" is in both 0301234 calls and in 0401234; the name query finds the caller text of the
    // 09:00 call by folding.
    EXPECT_EQ(run(QStringLiteral("1234")).size(), 3u);
    EXPECT_EQ(run(QStringLiteral("meier")).size(), 1u);
}

TEST_F(SearchFolder, BadFilesAreSkipped)
{
    // A folder under a log name, a short file, a name that names no day and
    // an unreadable file: none stops the search.
    ASSERT_TRUE(QDir(folder_).mkdir(logName(QDate(2004, 6, 8))));
    writeFile(folder_ + QStringLiteral("/call_31022004.log"), encode({call(QStringLiteral("0301"), QDate(2004, 2, 1), QTime(1, 0))}));
    // 100 bytes are fewer than one record of 192 bytes, so this day file holds no call.
    writeFile(folder_ + u'/' + logName(QDate(2004, 6, 9)), QByteArray(100, 'x'));
    writeDay(folder_, QDate(2004, 6, 10), {call(QStringLiteral("0301"), QDate(2004, 6, 10), QTime(1, 0))});
    // Clearing every permission leaves the file unreadable to every user but root.
    QFile::setPermissions(folder_ + u'/' + logName(QDate(2004, 6, 10)), QFileDevice::Permissions());
    const auto hits = run(QStringLiteral("0301"));
    // The three hits of SetUp remain; the file of 10 June adds a fourth only for root, whom
    // cleared permissions do not stop, while the name without a real day and the short file add
    // nothing.
    EXPECT_EQ(hits.size(), getuid() == 0 ? 4u : 3u);
    EXPECT_EQ(run(QStringLiteral("0301")).size(), hits.size());
    EXPECT_TRUE(SearchPattern(QString()).isEmpty());
    // A flag set before the start stops the search before any batch is delivered.
    std::atomic<bool> cancelled{true};
    int delivered = 0;
    SearchLogFolder(folder_, SearchPattern(QStringLiteral("0301")), cancelled, [&](auto &&) { ++delivered; });
    EXPECT_EQ(delivered, 0);
    // A folder that does not exist finds nothing.
    EXPECT_EQ(SearchLogFolder(folder_ + QStringLiteral("/none"), SearchPattern(QStringLiteral("0301")), cancelled,
                              [](auto &&) {}),
              0);
}

// A pipe nobody writes and a link to /dev/zero under day names: the search and
// the contact preview pass them over instead of hanging on them.
TEST_F(SearchFolder, PipesAndDevicesUnderDayNamesAreSkipped)
{
    const QString fifo = folder_ + u'/' + logName(QDate(2004, 6, 8));
    // A named pipe with no writer blocks an ordinary open for reading, and /dev/zero has no end;
    // both sit under valid day names, yet the search still returns its three hits.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder_ + u'/' + logName(QDate(2004, 6, 9))));
    EXPECT_EQ(run(QStringLiteral("0301")).size(), 3u);

    EditedContact contact;
    contact.addKD(contactedit::NumberEntry(QStringLiteral("Tel"), {}, QStringLiteral("030"), QStringLiteral("1234"), {},
                                           false, EditedNumber::Stored));
    const std::vector<ContactCall> calls = LastCallsOf(contact, folder_, 10);
    // Only the two 0301234 calls of 5 June are this contact's; 0401234 ends the same way but is
    // not counted.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].day, QDate(2004, 6, 5));
    for (const QString &path : {fifo, folder_ + u'/' + logName(QDate(2004, 6, 9))}) {
        try {
            // Read directly, each path fails with an open error whose text says it is not a
            // regular file.
            ReadProtokollItems(path);
            ADD_FAILURE() << "read " << path.toStdString();
        } catch (const platform::EFOpenError &e) {
            EXPECT_TRUE(platform::describeException(e).contains(QStringLiteral("keine gewöhnliche Datei")));
        }
    }
}

TEST_F(SearchFolder, ThreadedSearchDropsResultsOfASupersededQuery)
{
    // Two starts in a row: the second query supersedes the first, whose hits and finished signal
    // must not arrive.
    CallSearch search;
    std::vector<SearchHit> hits;
    int finishedCount = -1, finishedSignals = 0;
    QObject::connect(&search, &CallSearch::hitsFound, [&](const std::vector<SearchHit> &h) {
        hits.insert(hits.end(), h.begin(), h.end());
    });
    QObject::connect(&search, &CallSearch::finished, [&](int n) { finishedCount = n, ++finishedSignals; });
    search.start(folder_, QStringLiteral("0301"));
    search.start(folder_, QStringLiteral("meier"));
    QElapsedTimer t;
    t.start();
    // Events are pumped in 50 ms slices while the worker runs, for at most 10 seconds, so its
    // queued signals reach the lambdas on this thread.
    while (search.isRunning() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // One more pass delivers signals queued just as the worker ended.
    QCoreApplication::processEvents();
    EXPECT_EQ(finishedSignals, 1);
    // Only the later query finishes, with its single hit.
    EXPECT_EQ(finishedCount, 1);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].row.caller, QStringLiteral("Meier"));
}

TEST(ViewerState, Enabling)
{
    // A default state enables nothing but starting the monitor.
    WindowState s;
    ActionEnabling e = EnablingFor(s);
    EXPECT_FALSE(e.print || e.exportLog || e.deleteLog || e.contNew || e.contEdit || e.contDel || e.closeApp || e.moniStop);
    EXPECT_TRUE(e.moniStart);

    // A log frame enables printing, exporting and deleting unless it shows no log.
    s.logFrame = true;
    e = EnablingFor(s);
    EXPECT_TRUE(e.print && e.exportLog && e.deleteLog);
    s.noLog = true;
    e = EnablingFor(s);
    EXPECT_FALSE(e.print || e.exportLog || e.deleteLog);

    s = {};
    // Contacts with an open database allow a new contact; a running monitor allows stopping and
    // closing it and forbids starting it; editing and deleting wait for a selected contact, and a
    // closed database forbids new and edit.
    s.contactFrame = s.databaseOpen = true;
    s.monitorRunning = true;
    e = EnablingFor(s);
    EXPECT_TRUE(e.contNew && e.closeApp && e.moniStop);
    EXPECT_FALSE(e.contEdit || e.contDel || e.moniStart);
    s.contactSelected = true;
    EXPECT_TRUE(EnablingFor(s).contEdit && EnablingFor(s).contDel);
    s.databaseOpen = false;
    EXPECT_FALSE(EnablingFor(s).contNew || EnablingFor(s).contEdit);
}

TEST(ViewerState, StatusPane)
{
    // Kind 0 counts log entries and kind 1 contacts; any other kind clears the pane, and a
    // negative count shows as 0.
    struct {
        int count, kind;
        const char *text;
    } cases[] = {{12, 0, "Protokolleinträge: 12"}, {3, 1, "Kontakte: 3"}, {-5, 1, "Kontakte: 0"},
                 {-1, 0, "Protokolleinträge: 0"}, {7, 2, ""},           {7, -1, ""}};
    for (const auto &c : cases)
        EXPECT_EQ(StatusPaneText(c.count, c.kind), QString::fromUtf8(c.text));
}

// The core application provides the event loop that the threaded search's queued signals and the
// waits rely on.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
