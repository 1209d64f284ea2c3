// Counting and bucketing of calls, and the day-summary cache, without a
// display.
#include "StatisticsFixture.h"
#include "viewer/statistics/Statistics.h"
#include "viewer/statistics/StatisticsCache.h"
#include "viewer/statistics/StatisticsRunner.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

using namespace viewer;
using namespace viewerfixture;
using statsfixture::callAt;
using statsfixture::setAge;

namespace {

// German time, whose clock changes the DST cases below fall on: no
// conversion through local time may shift a call to another hour or day.
[[maybe_unused]] const bool kGermanTime = [] {
    // Runs during static initialisation, before any test: it sets TZ and calls tzset, so the
    // process's local time follows German rules and 29.03.2026 and 25.10.2026 really are
    // clock-change days.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    return true;
}();

// These four words give the four outcomes in the CallOutcome test; Aufgelegt stands for the missed
// column.
const QString kAnswered = QStringLiteral("Angenommen");
const QString kHungUp = QStringLiteral("Aufgelegt");
const QString kRejected = QStringLiteral("Abgewiesen");
const QString kBlocked = QStringLiteral("Abgelehnt (a)");

// OutcomeCounts holds its figures in the order answered, missed, rejected, blocked, which is also
// the order of the table columns angenommen, aufgelegt/verpasst, abgelehnt, gesperrt.
OutcomeCounts counts(int answered, int missed, int rejected, int blocked)
{
    return OutcomeCounts{{answered, missed, rejected, blocked}};
}

// Summaries of days held in memory, as the cache hands them out.
struct Days {
    // One pool serves every summary, because a bucket's caller is looked up in the pool
    // (pool.text) and ComputeStatistics takes the same pool next to the summaries.
    StringPool pool;
    std::vector<DaySummary> summaries;

    void add(const QDate &day, const std::vector<CallLogRecord> &records)
    {
        // SummarizeDay turns the records into the day's buckets and its count of damaged records,
        // and adds each new text to the pool.
        summaries.push_back(SummarizeDay(day, records, pool));
    }
    StatisticsResult compute(const StatisticsQuery &q) const
    {
        // ComputeStatistics takes pointers, as the cache's update hands them out; they stay valid
        // only while summaries is not grown.
        std::vector<const DaySummary *> days;
        for (const DaySummary &s : summaries)
            days.push_back(&s);
        return ComputeStatistics(q, days, pool);
    }
};

// An empty msn means no filter; the MSN tests below compare filtered results with unfiltered ones.
StatisticsQuery query(const QDate &from, const QDate &to, StatisticsGrouping grouping, const QString &msn = {})
{
    StatisticsQuery q;
    q.from = from;
    q.to = to;
    q.grouping = grouping;
    q.msn = msn;
    return q;
}

} // namespace

// Only Angenommen, Abgewiesen and Abgelehnt (a) have an outcome of their own. Every other word,
// the empty text included, counts as missed, and a trailing blank after Angenommen still counts as
// answered.
TEST(CallOutcome, StatusWordsGroupIntoFourOutcomes)
{
    const struct {
        const char *status;
        CallOutcome outcome;
    } cases[] = {
        {"Angenommen", CallOutcome::Answered},   {"Abgewiesen", CallOutcome::Rejected},
        {"Abgelehnt (a)", CallOutcome::Blocked}, {"Aufgelegt", CallOutcome::Missed},
        {"Abwesend", CallOutcome::Missed},       {"Unbekannt", CallOutcome::Missed},
        // A call whose end was never logged, and a network cause text.
        {"Anruf", CallOutcome::Missed},          {"Teilnehmer bes", CallOutcome::Missed},
        {"", CallOutcome::Missed},               {"Angenommen ", CallOutcome::Answered},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OutcomeOfStatus(QString::fromUtf8(c.status)), c.outcome) << c.status;
    // The missed outcome's text is also the column header in the table and in the CSV.
    EXPECT_EQ(OutcomeText(CallOutcome::Missed), QStringLiteral("aufgelegt/verpasst"));
}

TEST(DaySummary, HourComesFromTheLoggedTimeOfDay)
{
    // Serial day value of 29.03.2026: whole days count from 1899-12-30, and the fraction is the
    // time of day.
    const double day = platform::DateToDays(QDate(2026, 3, 29));
    const struct {
        double callTime;
        int hour;
    } cases[] = {
        {day, 0},
        // 02:30 on the day clocks jump from 02:00 to 03:00: still hour 2.
        {day + 2.5 / 24, 2},
        {day + 10.0 / 24, 10},
        {day + (86400.0 - 0.001) / 86400, 23},
        {day + 23.9999999999 / 24, 23},
        {platform::DateTimeToDays(QDateTime(QDate(2004, 6, 5), QTime(9, 59, 59, 999))), 9},
        // 02:30 comes twice on the day clocks go back; both are hour 2.
        {platform::DateTimeToDays(QDateTime(QDate(2026, 10, 25), QTime(2, 30))), 2},
        {-1.25, 18}, // before 1899-12-30: the fraction still counts from midnight
    };
    // The hour comes from the fraction of the serial value and never from a local-time conversion.
    // So -1.25, that is day -2 plus 0.75, gives 18, and values a hair below the next midnight stay
    // at 23 instead of rounding to 24.
    for (const auto &c : cases)
        EXPECT_EQ(HourOfCallTime(c.callTime), c.hour) << c.callTime;
}

TEST(DaySummary, DamagedRecordsAreCountedNotUsed)
{
    const QDate day(2026, 5, 4);
    std::vector<CallLogRecord> records{callAt(day, 9, 0, kAnswered), callAt(day, 9, 30, kAnswered)};
    // Not a number, infinity, and values far outside any real date are each counted as damaged and
    // never put into a bucket.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300,
                       -1e9}) {
        CallLogRecord broken = callAt(day, 9, 0, kAnswered);
        broken.CallTime = bad;
        records.push_back(broken);
    }
    // A record from another day in this file counts on the file's day, as the
    // log view shows it there.
    records.push_back(callAt(day.addDays(-1), 23, 59, kHungUp, QString()));
    // Expected result: 4 damaged records, plus 3 calls in 2 buckets. The answered calls at 09:00
    // and 09:30, from the same caller to the same MSN, share one bucket, and the call with an
    // empty caller fills the other.
    StringPool pool;
    const DaySummary s = SummarizeDay(day, records, pool);
    EXPECT_EQ(s.damagedRecords, 4);
    ASSERT_EQ(s.buckets.size(), 2u);
    int calls = 0;
    for (const CallBucket &b : s.buckets)
        calls += int(b.calls);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(pool.text(s.buckets[1].caller), QStringLiteral("(ohne Nummer)"));
}

TEST(DaySummary, AFileReadInBlocksCountsAsTheRecordsHeldWhole)
{
    // Sizes around the reader's blocks, and a half record at the end.
    const QDate day(2026, 5, 4);
    QTemporaryDir dir;
    // 4095, 4096 and 4097 records lie on either side of the reader's block boundary; 0 and 1 cover
    // an empty file and a single record.
    for (int n : {0, 1, 4095, 4096, 4097, 9000}) {
        SCOPED_TRACE(n);
        std::vector<CallLogRecord> records;
        for (int i = 0; i < n; ++i)
            records.push_back(callAt(day, i % 24, i % 60, i % 3 ? kAnswered : kHungUp,
                                     QStringLiteral("030%1").arg(i % 500), QStringLiteral("47%1").arg(i % 3)));
        // A damaged record in the middle checks that damaged records are also counted correctly
        // across blocks.
        if (n > 0)
            records[size_t(n / 2)].CallTime = std::numeric_limits<double>::quiet_NaN();
        const QString path = dir.filePath(logName(day));
        // The 100 extra bytes are less than a whole record, so the file reader must ignore them,
        // as the list in memory never held them.
        writeFile(path, encode(records) + QByteArray(100, 'x'));
        StringPool wholePool;
        StringPool filePool;
        const DaySummary whole = SummarizeDay(day, records, wholePool);
        const std::optional<DaySummary> read = SummarizeDayFile(day, path, filePool);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->damagedRecords, whole.damagedRecords);
        EXPECT_EQ(read->buckets, whole.buckets);
        // Reading the file adds as many texts to its pool as the list in memory does, so no text
        // is added twice across blocks.
        EXPECT_EQ(filePool.size(), wholePool.size());
        // A cancel stops within the file: a day of millions of calls takes seconds.
        std::atomic<bool> cancelled{true};
        StringPool pool;
        // When cancelled is already set, every non-empty file ends without a result. An empty file
        // still yields its empty summary, because there is nothing to stop.
        EXPECT_EQ(SummarizeDayFile(day, path, pool, kMaxDayCallers, &cancelled).has_value(), n == 0);
    }
    StringPool pool;
    // A missing file throws; a missing result is kept for a cancelled read.
    EXPECT_THROW(SummarizeDayFile(day, dir.filePath(QStringLiteral("gone.log")), pool), std::exception);
}

TEST(Statistics, PeriodRowsAcrossDstNewYearAndMonths)
{
    Days days;
    // Clocks go forward on 29.03.2026 and back on 25.10.2026 in Germany.
    days.add(QDate(2026, 3, 28), {callAt(QDate(2026, 3, 28), 23, 59, kAnswered)});
    // 02:30 does not exist on the local clock that day, yet the call counts on 29.03 in hour 2.
    days.add(QDate(2026, 3, 29), {callAt(QDate(2026, 3, 29), 2, 30, kHungUp), callAt(QDate(2026, 3, 29), 3, 0, kAnswered)});
    days.add(QDate(2026, 3, 30), {callAt(QDate(2026, 3, 30), 0, 0, kRejected)});
    // 02:15 twice on the day that has 02:00 to 03:00 twice; both calls stay on 25.10.
    days.add(QDate(2026, 10, 25), {callAt(QDate(2026, 10, 25), 2, 15, kAnswered),
                                   callAt(QDate(2026, 10, 25), 2, 15, kBlocked)});
    // 28.12.2026 is a Monday; that week is week 53 of 2026 and ends on 03.01.2027.
    days.add(QDate(2026, 12, 28), {callAt(QDate(2026, 12, 28), 8, 0, kAnswered)});
    days.add(QDate(2026, 12, 31), {callAt(QDate(2026, 12, 31), 23, 0, kHungUp)});
    days.add(QDate(2027, 1, 1), {callAt(QDate(2027, 1, 1), 0, 30, kHungUp)});
    days.add(QDate(2027, 1, 3), {callAt(QDate(2027, 1, 3), 12, 0, kRejected)});
    days.add(QDate(2027, 1, 4), {callAt(QDate(2027, 1, 4), 12, 0, kAnswered)});

    // firstDay is where a row's bucket begins, even before the period; firstDayWithCalls is the
    // first day in the row that holds calls. Hour rows have neither, shown as empty dates.
    const struct {
        const char *name;
        StatisticsQuery q;
        size_t rowCount;
        size_t row;
        const char *label;
        QDate firstDay;
        OutcomeCounts counts;
        QDate firstDayWithCalls;
    } cases[] = {
        {"day before the spring change", query({2026, 3, 28}, {2026, 3, 30}, StatisticsGrouping::Day), 3, 0,
         "28.03.2026", {2026, 3, 28}, counts(1, 0, 0, 0), {2026, 3, 28}},
        {"the 23-hour day", query({2026, 3, 28}, {2026, 3, 30}, StatisticsGrouping::Day), 3, 1, "29.03.2026",
         {2026, 3, 29}, counts(1, 1, 0, 0), {2026, 3, 29}},
        {"day after the spring change", query({2026, 3, 28}, {2026, 3, 30}, StatisticsGrouping::Day), 3, 2,
         "30.03.2026", {2026, 3, 30}, counts(0, 0, 1, 0), {2026, 3, 30}},
        {"the 25-hour day", query({2026, 10, 24}, {2026, 10, 26}, StatisticsGrouping::Day), 3, 1, "25.10.2026",
         {2026, 10, 25}, counts(1, 0, 0, 1), {2026, 10, 25}},
        {"week across the new year", query({2026, 12, 20}, {2027, 1, 10}, StatisticsGrouping::Week), 4, 2,
         "KW 53/2026", {2026, 12, 28}, counts(1, 2, 1, 0), {2026, 12, 28}},
        {"first week of 2027", query({2026, 12, 20}, {2027, 1, 10}, StatisticsGrouping::Week), 4, 3, "KW 01/2027",
         {2027, 1, 4}, counts(1, 0, 0, 0), {2027, 1, 4}},
        {"a period starting mid-week keeps the whole first week", query({2026, 12, 31}, {2027, 1, 4},
         StatisticsGrouping::Week), 2, 0, "KW 53/2026", {2026, 12, 28}, counts(0, 2, 1, 0), {2026, 12, 31}},
        {"month", query({2026, 3, 15}, {2027, 1, 2}, StatisticsGrouping::Month), 11, 0, "03.2026", {2026, 3, 1},
         counts(2, 1, 1, 0), {2026, 3, 28}},
        {"month across the new year", query({2026, 3, 15}, {2027, 1, 2}, StatisticsGrouping::Month), 11, 10,
         "01.2027", {2027, 1, 1}, counts(0, 1, 0, 0), {2027, 1, 1}},
        {"hour 2 of both change days", query({2026, 1, 1}, {2026, 12, 31}, StatisticsGrouping::Hour), 24, 2,
         "02:00", {}, counts(1, 1, 0, 1), {}},
    };
    // Worked example, week across the new year: 20.12.2026 is a Sunday and 10.01.2027 is a Sunday,
    // so the period touches the weeks of 14.12, 21.12, 28.12 and 04.01, giving four rows. KW 53
    // holds the calls of 28.12, 31.12, 01.01 and 03.01, which is 1 answered, 2 missed and 1
    // rejected.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // In the mid-week case, the answered call of 28.12 lies before the period and is left out,
        // although the row starts on 28.12. Months from 15.03 to 02.01 give 11 rows, and January
        // counts only the call of 01.01.
        const StatisticsResult r = days.compute(c.q);
        ASSERT_EQ(r.rows.size(), c.rowCount);
        EXPECT_EQ(r.rows[c.row].label, QString::fromUtf8(c.label));
        EXPECT_EQ(r.rows[c.row].firstDay, c.firstDay);
        EXPECT_EQ(r.rows[c.row].counts, c.counts);
        EXPECT_EQ(r.rows[c.row].firstDayWithCalls, c.firstDayWithCalls);
        // The rows add up to the totals: no call counted twice or lost.
        OutcomeCounts sum;
        for (const StatisticsRow &row : r.rows)
            sum += row.counts;
        // Holds for every grouping, the hour rows included: each call lands in exactly one row.
        EXPECT_EQ(sum, r.totals);
    }
}

TEST(Statistics, PeriodsAroundToday)
{
    const struct {
        StatisticsPeriod period;
        QDate today;
        DateRange range;
        StatisticsGrouping grouping;
    } cases[] = {
        {StatisticsPeriod::ThisWeek, {2027, 1, 1}, {{2026, 12, 28}, {2027, 1, 3}}, StatisticsGrouping::Day},
        {StatisticsPeriod::ThisMonth, {2028, 2, 10}, {{2028, 2, 1}, {2028, 2, 29}}, StatisticsGrouping::Day},
        {StatisticsPeriod::ThisYear, {2026, 7, 4}, {{2026, 1, 1}, {2026, 12, 31}}, StatisticsGrouping::Month},
        {StatisticsPeriod::Last12Months, {2026, 3, 31}, {{2025, 4, 1}, {2026, 3, 31}}, StatisticsGrouping::Month},
    };
    for (const auto &c : cases) {
        // Weeks run Monday to Sunday, and 2028 is a leap year, so February ends on the 29th. The
        // last twelve months end today and begin on the first day of the month eleven months
        // earlier, for example 31.03.2026 giving 01.04.2025.
        EXPECT_EQ(PeriodRange(c.period, c.today), c.range) << int(c.period);
        // Within these cases, a week or a month is grouped by day, and a year or twelve months by
        // month.
        EXPECT_EQ(DefaultGrouping(c.range), c.grouping) << int(c.period);
    }
    // A chosen range has no range of its own; the caller supplies the dates.
    EXPECT_EQ(PeriodRange(StatisticsPeriod::ChosenRange, {2026, 1, 1}), DateRange());
}

TEST(Statistics, HeatMapTopCallersAndMsnFilter)
{
    Days days;
    const QDate monday(2026, 6, 1);
    days.add(monday, {callAt(monday, 8, 5, kAnswered, QStringLiteral("Meier"), QStringLiteral("4711")),
                      callAt(monday, 8, 40, kHungUp, QStringLiteral("Meier"), QStringLiteral("4712")),
                      callAt(monday, 20, 0, kBlocked, QStringLiteral("0900555"), QStringLiteral("4711"))});
    days.add(monday.addDays(6), {callAt(monday.addDays(6), 8, 0, kBlocked, QStringLiteral("0900555"), QStringLiteral("4711")),
                                 callAt(monday.addDays(6), 9, 0, kBlocked, QStringLiteral("0900555"), QStringLiteral("4711")),
                                 callAt(monday.addDays(6), 9, 0, kAnswered, QStringLiteral("Albers"), QStringLiteral("4712"))});

    StatisticsResult all = days.compute(query(monday, monday.addDays(6), StatisticsGrouping::Caller));
    // heat is indexed first by day and then by hour. Index 0 and index 6 are this period's Monday
    // and its Sunday: 08:05 and 08:40 give 2 at [0][8], and the two 09:00 calls of the Sunday give
    // 2 at [6][9].
    EXPECT_EQ(all.heat[0][8], 2);
    EXPECT_EQ(all.heat[0][20], 1);
    EXPECT_EQ(all.heat[6][9], 2);
    EXPECT_EQ(all.totals.total(), 6);
    // The MSNs called in the period, sorted.
    EXPECT_EQ(all.msns, (QStringList{QStringLiteral("4711"), QStringLiteral("4712")}));
    ASSERT_EQ(all.rows.size(), 3u);
    // Most calls first, equal counts by name.
    EXPECT_EQ(all.rows[0].caller, QStringLiteral("0900555"));
    EXPECT_EQ(all.rows[0].counts, counts(0, 0, 0, 3));
    EXPECT_EQ(all.rows[1].caller, QStringLiteral("Meier"));
    EXPECT_EQ(all.rows[2].caller, QStringLiteral("Albers"));

    StatisticsQuery top = query(monday, monday.addDays(6), StatisticsGrouping::Day, QStringLiteral("4712"));
    top.topCallers = 1;
    const StatisticsResult one = days.compute(top);
    // Calls to 4712: Meier's missed call on Monday and Albers's answered call on Sunday.
    EXPECT_EQ(one.totals, counts(1, 1, 0, 0));
    // One call each: the name decides.
    ASSERT_EQ(one.topCallers.size(), 1u);
    EXPECT_EQ(one.topCallers[0].caller, QStringLiteral("Albers"));
    // The 20:00 call went to 4711, so the filter also removes it from the heat map.
    EXPECT_EQ(one.heat[0][20], 0);
    // The filter list still offers every number of the period.
    EXPECT_EQ(one.msns.size(), 2);

    const StatisticsResult none = days.compute(query(monday, monday.addDays(6), StatisticsGrouping::Day,
                                                     QStringLiteral("9999")));
    // An MSN that no call went to gives zero totals; it is not an error.
    EXPECT_EQ(none.totals.total(), 0);
    EXPECT_TRUE(none.topCallers.empty());
}

TEST(Statistics, EmptyPeriodAndTables)
{
    Days days;
    days.add(QDate(2026, 6, 1), {callAt(QDate(2026, 6, 1), 8, 0, kAnswered, QStringLiteral("A, B \"C\""))});
    const StatisticsResult empty = days.compute(query({2026, 7, 1}, {2026, 7, 3}, StatisticsGrouping::Day));
    // A period without any log still has one row per day, all zero.
    ASSERT_EQ(empty.rows.size(), 3u);
    EXPECT_EQ(empty.totals.total(), 0);
    EXPECT_EQ(empty.daysWithLog, 0);
    EXPECT_TRUE(empty.topCallers.empty());
    // Each figure is right-aligned under its header and each line ends with a newline; the Summe
    // row repeats the totals.
    EXPECT_EQ(QString::fromUtf8(StatisticsText(empty)),
              QStringLiteral("Zeitraum    angenommen  aufgelegt/verpasst  abgelehnt  gesperrt  gesamt\n"
                             "01.07.2026           0                   0          0         0       0\n"
                             "02.07.2026           0                   0          0         0       0\n"
                             "03.07.2026           0                   0          0         0       0\n"
                             "Summe                0                   0          0         0       0\n"));
    // A reversed period has no rows at all.
    EXPECT_TRUE(days.compute(query({2026, 7, 3}, {2026, 7, 1}, StatisticsGrouping::Day)).rows.empty());

    const StatisticsResult callers = days.compute(query({2026, 6, 1}, {2026, 6, 1}, StatisticsGrouping::Caller));
    // The CSV uses CRLF line ends and commas as separators. A caller name that holds a comma or
    // quotes is put in quotes, with each inner quote doubled.
    EXPECT_EQ(QString::fromUtf8(StatisticsCsv(callers)),
              QStringLiteral("Anrufer,angenommen,aufgelegt/verpasst,abgelehnt,gesperrt,gesamt\r\n"
                             "\"A, B \"\"C\"\"\",1,0,0,0,1\r\n"
                             "Summe,1,0,0,0,1\r\n"));
}

namespace {

class StatisticsCacheTest : public ::testing::Test {
protected:
    // The logs folder sits next to the cache file, so the cache file never lies among the day
    // files.
    void SetUp() override { ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("logs"))); }

    QString logs() const { return dir_.filePath(QStringLiteral("logs")); }
    QString cacheFile() const { return dir_.filePath(QStringLiteral("statistics.cache")); }
    QString dayFile(const QDate &day) const { return logs() + u'/' + logName(day); }

    // A day file old enough that its time stamp can be trusted.
    void writeOldDay(const QDate &day, const std::vector<CallLogRecord> &items, int secondsAgo = 3600)
    {
        writeDay(logs(), day, items);
        // One hour old, so the cache trusts the time stamp; a file written just now is read again
        // on every update, as ADayWrittenJustNowIsReadEachTime shows.
        ASSERT_TRUE(setAge(dayFile(day), secondsAgo));
    }

    static int total(const std::vector<const DaySummary *> &days, const StringPool &pool)
    {
        // Groups 2000 to 2100 by month, so every call held by the given summaries is counted,
        // whatever the test's period is.
        return ComputeStatistics(query(QDate(2000, 1, 1), QDate(2100, 1, 1), StatisticsGrouping::Month), days, pool)
            .totals.total();
    }

    QTemporaryDir dir_;
    const QDate from_{2026, 1, 1};
    const QDate to_{2026, 12, 31};
};

} // namespace

TEST_F(StatisticsCacheTest, ReadsADayAgainOnlyWhenItsFileChanged)
{
    for (int d = 1; d <= 5; ++d)
        writeOldDay(QDate(2026, 2, d), {callAt(QDate(2026, 2, d), 9, 0, kAnswered)});
    StatisticsCache cache(cacheFile());
    StatisticsCache::UpdateReport report;
    // The update arguments are the folder and period, no cancel flag, no progress callback, and a
    // report of what was read.
    EXPECT_EQ(total(cache.update(logs(), from_, to_, nullptr, {}, &report), cache.strings()), 5);
    EXPECT_EQ(report.daysRead, 5);
    cache.update(logs(), from_, to_, nullptr, {}, &report);
    // Nothing changed, so every day is taken from the cache without reading its file.
    EXPECT_EQ(report.daysRead, 0);

    const struct {
        const char *name;
        std::function<void()> change;
        int daysRead;
        int calls;
    } cases[] = {
        {"a call appended", [&] { writeOldDay(QDate(2026, 2, 1), {callAt(QDate(2026, 2, 1), 9, 0, kAnswered),
                                                                 callAt(QDate(2026, 2, 1), 10, 0, kHungUp)}); },
         1, 6},
        // The outcome rewritten in place: same size, only the time differs.
        {"a status rewritten", [&] { writeOldDay(QDate(2026, 2, 2), {callAt(QDate(2026, 2, 2), 9, 0, kBlocked)}, 1800); },
         1, 6},
        {"a time stamp changed by a nanosecond", [&] { ASSERT_TRUE(setAge(dayFile(QDate(2026, 2, 3)), 3600, 1)); },
         1, 6},
        {"a day deleted", [&] { ASSERT_TRUE(QFile::remove(dayFile(QDate(2026, 2, 4)))); }, 0, 5},
        {"a new day", [&] { writeOldDay(QDate(2026, 3, 1), {callAt(QDate(2026, 3, 1), 9, 0, kAnswered)}); }, 1, 6},
        {"a day outside the period", [&] { writeOldDay(QDate(2025, 3, 1), {callAt(QDate(2025, 3, 1), 9, 0, kAnswered)}); },
         0, 6},
        {"nothing", [] {}, 0, 6},
    };
    // The cases run in order on the same cache, so each starts from the state the last one left
    // behind. The status rewrite keeps the file size and differs only in age, 1800 s against 3600
    // s, and a change of one nanosecond is also enough. A deleted day drops out without any
    // reading, and a day outside 2026 is never read.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const auto days = cache.update(logs(), from_, to_, nullptr, {}, &report);
        EXPECT_EQ(report.daysRead, c.daysRead);
        EXPECT_EQ(total(days, cache.strings()), c.calls);
    }
    const StatisticsResult r = ComputeStatistics(query(from_, to_, StatisticsGrouping::Day),
                                                 cache.update(logs(), from_, to_), cache.strings());
    // Row index 32 is the number of days from 01.01 to 02.02; it now shows the rewritten status as
    // one blocked call.
    EXPECT_EQ(r.rows[size_t(from_.daysTo(QDate(2026, 2, 2)))].counts, counts(0, 0, 0, 1));
}

TEST_F(StatisticsCacheTest, ADayWrittenJustNowIsReadEachTime)
{
    // Today's file may change again within the clock step of its time stamp.
    const QDate today = QDate::currentDate();
    writeDay(logs(), today, {callAt(today, 9, 0, kAnswered)});
    // A cache without a file name, so nothing is loaded or saved.
    StatisticsCache cache;
    StatisticsCache::UpdateReport report;
    cache.update(logs(), today, today, nullptr, {}, &report);
    EXPECT_EQ(report.daysRead, 1);
    cache.update(logs(), today, today, nullptr, {}, &report);
    // Written just now, so the day is read again although nothing changed.
    EXPECT_EQ(report.daysRead, 1);
    ASSERT_TRUE(setAge(dayFile(today), 60));
    cache.update(logs(), today, today, nullptr, {}, &report);
    // The stamp changed, so the day is read once more.
    EXPECT_EQ(report.daysRead, 1);
    cache.update(logs(), today, today, nullptr, {}, &report);
    // The stamp is now a minute old and unchanged, so the cached day is used.
    EXPECT_EQ(report.daysRead, 0);
}

TEST_F(StatisticsCacheTest, SavedCacheSparesTheReadingAndADamagedOneIsRebuilt)
{
    for (int d = 1; d <= 3; ++d)
        writeOldDay(QDate(2026, 4, d), {callAt(QDate(2026, 4, d), 9, 0, kAnswered, QStringLiteral("Müller")),
                                        callAt(QDate(2026, 4, d), 9, 0, kRejected, QStringLiteral("0301234"))});
    {
        StatisticsCache cache(cacheFile());
        // No cache file exists yet, which is Missing rather than Damaged.
        EXPECT_EQ(cache.load(), StatisticsCache::LoadResult::Missing);
        cache.update(logs(), from_, to_);
        ASSERT_TRUE(cache.save());
    }
    QFile f(cacheFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();

    // Copy of the good cache with the byte at `at` replaced.
    auto withByte = [&](qsizetype at, char value) {
        QByteArray d = good;
        d[at] = value;
        return d;
    };
    const struct {
        const char *name;
        QByteArray contents;
        StatisticsCache::LoadResult load;
        int daysRead;
    } cases[] = {
        {"intact", good, StatisticsCache::LoadResult::Loaded, 0},
        {"empty", QByteArray(), StatisticsCache::LoadResult::Damaged, 3},
        {"cut short", good.left(good.size() / 2), StatisticsCache::LoadResult::Damaged, 3},
        {"one byte changed", withByte(good.size() / 2, char(good[good.size() / 2] ^ 0x40)),
         StatisticsCache::LoadResult::Damaged, 3},
        {"another format", withByte(11, 7), StatisticsCache::LoadResult::Damaged, 3},
        {"not a cache", QByteArray("call_01042026.log\n", 18).repeated(50), StatisticsCache::LoadResult::Damaged, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the cache file that the previous case's save left behind.
        writeFile(cacheFile(), c.contents);
        StatisticsCache cache(cacheFile());
        EXPECT_EQ(cache.load(), c.load);
        StatisticsCache::UpdateReport report;
        const auto days = cache.update(logs(), from_, to_, nullptr, {}, &report);
        EXPECT_EQ(report.daysRead, c.daysRead);
        const StatisticsResult r = ComputeStatistics(query(from_, to_, StatisticsGrouping::Caller), days, cache.strings());
        EXPECT_EQ(r.totals, counts(3, 0, 3, 0));
        ASSERT_EQ(r.rows.size(), 2u);
        EXPECT_EQ(r.rows[0].caller, QStringLiteral("0301234"));
        EXPECT_EQ(r.rows[1].caller, QStringLiteral("Müller"));
        ASSERT_TRUE(cache.save());
        StatisticsCache again(cacheFile());
        // Saving after the rebuild replaces the damaged file with one that loads.
        EXPECT_EQ(again.load(), StatisticsCache::LoadResult::Loaded);
    }
}

TEST_F(StatisticsCacheTest, AnotherFolderAndUnreadableFiles)
{
    writeOldDay(QDate(2026, 4, 1), {callAt(QDate(2026, 4, 1), 9, 0, kAnswered)});
    // A folder named like a day is no log; a link to nothing cannot be read;
    // a file with half a record at its end keeps its whole records.
    ASSERT_TRUE(QDir(logs()).mkdir(logName(QDate(2026, 4, 2))));
    // The link points at a path that does not exist.
    ASSERT_TRUE(QFile::link(dir_.filePath(QStringLiteral("gone")), dayFile(QDate(2026, 4, 4))));
    QByteArray cut = encode({callAt(QDate(2026, 4, 3), 9, 0, kHungUp)});
    cut += QByteArray(100, 'x');
    writeFile(dayFile(QDate(2026, 4, 3)), cut);
    ASSERT_TRUE(setAge(dayFile(QDate(2026, 4, 3)), 3600));

    StatisticsCache cache(cacheFile());
    StatisticsCache::UpdateReport report;
    // The total of 2 is the answered call of 04.04.01... that is, of 01.04 and the whole hung-up
    // record of 03.04; only one of the odd entries is reported unreadable.
    EXPECT_EQ(total(cache.update(logs(), from_, to_, nullptr, {}, &report), cache.strings()), 2);
    EXPECT_EQ(report.unreadableFiles, 1);

    // The same day names in another folder are other files.
    const QString other = dir_.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    writeDay(other, QDate(2026, 4, 1), {callAt(QDate(2026, 4, 1), 9, 0, kBlocked), callAt(QDate(2026, 4, 1), 9, 0, kBlocked)});
    ASSERT_TRUE(setAge(other + u'/' + logName(QDate(2026, 4, 1)), 3600));
    const auto days = cache.update(other, from_, to_, nullptr, {}, &report);
    // The day is read although the cache already holds the same day name from the first folder,
    // because days are kept apart by folder.
    EXPECT_EQ(report.daysRead, 1);
    // Only the other folder's two blocked calls are counted; the answered call of the first folder
    // is not part of this update's days.
    EXPECT_EQ(ComputeStatistics(query(from_, to_, StatisticsGrouping::Day), days, cache.strings()).totals,
              counts(0, 0, 0, 2));
}

TEST_F(StatisticsCacheTest, CancelStopsBetweenFilesAndKeepsWhatWasRead)
{
    for (int d = 1; d <= 4; ++d)
        writeOldDay(QDate(2026, 5, d), {callAt(QDate(2026, 5, d), 9, 0, kAnswered)});
    StatisticsCache cache;
    std::atomic<bool> cancel{false};
    std::vector<std::pair<int, int>> steps;
    StatisticsCache::UpdateReport report;
    // The progress callback gets (files done, files in all) after each file. Setting cancel at 2
    // stops the update before the third file.
    cache.update(logs(), from_, to_, &cancel, [&](int done, int all) {
        steps.emplace_back(done, all);
        if (done == 2)
            cancel = true;
    }, &report);
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}}));
    cache.update(logs(), from_, to_, nullptr, {}, &report);
    // The two days read before the cancel were kept, so only the remaining two are read.
    EXPECT_EQ(report.daysRead, 2);
}

// A day with more callers than it keeps apart: every figure but the callers
// stays exact, in memory and through the cache file.
TEST_F(StatisticsCacheTest, ADayWithMoreCallersThanItKeepsCountsTheRestInItsTotals)
{
    const QDate monday(2026, 6, 1), tuesday(2026, 6, 2);
    writeOldDay(monday, {callAt(monday, 8, 5, kAnswered, QStringLiteral("Meier"), QStringLiteral("4711")),
                         callAt(monday, 9, 0, kBlocked, QStringLiteral("0900555"), QStringLiteral("4711")),
                         callAt(monday, 10, 0, kAnswered, QStringLiteral("Albers"), QStringLiteral("4712")),
                         callAt(monday, 11, 0, kHungUp, QStringLiteral("Meier"), QStringLiteral("4712")),
                         callAt(monday, 20, 0, kRejected, QStringLiteral("0301234"), QStringLiteral("4711")),
                         callAt(monday, 21, 0, kBlocked, QStringLiteral("0900555"), QStringLiteral("4712"))});
    writeOldDay(tuesday, {callAt(tuesday, 8, 0, kAnswered, QStringLiteral("Albers"), QStringLiteral("4712")),
                          callAt(tuesday, 9, 0, kAnswered, QStringLiteral("Zander"), QStringLiteral("4711"))});

    // Each run fills or checks the given cache for Monday and Tuesday and computes one grouping
    // with an optional MSN filter.
    auto run = [&](StatisticsCache &cache, StatisticsGrouping grouping, const QString &msn = {}) {
        return ComputeStatistics(query(monday, tuesday, grouping, msn), cache.update(logs(), monday, tuesday),
                                 cache.strings());
    };
    auto callerRows = [](const StatisticsResult &r) {
        QStringList rows;
        for (const StatisticsRow &row : r.rows)
            rows << row.label + u':' + QString::number(row.counts.total());
        return rows.join(u' ');
    };
    // A cache with the default limit, which keeps every caller of these days apart and serves as
    // the exact result.
    StatisticsCache whole;

    const struct {
        int maxCallers;
        int cappedDays;
        // Worked limits, with ties on a day decided by name. With 1, Monday keeps Meier (2 calls)
        // and Tuesday keeps Albers over Zander. With 2, Monday keeps 0900555 and Meier, while
        // Tuesday's two callers fit, so only one day is capped. The rest row always comes last,
        // even when it is the largest.
        const char *callers; // rows by caller
    } cases[] = {
        {0, 2, "(weitere Anrufer):8"},
        {1, 2, "Meier:2 Albers:1 (weitere Anrufer):5"},
        // Albers is kept on Tuesday only: a kept caller may miss calls.
        {2, 1, "0900555:2 Meier:2 Albers:1 Zander:1 (weitere Anrufer):2"},
        {4, 0, "0900555:2 Albers:2 Meier:2 0301234:1 Zander:1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.maxCallers);
        // Each case starts without a cache file, so the saved file holds only this limit's
        // summaries.
        ASSERT_TRUE(!QFile::exists(cacheFile()) || QFile::remove(cacheFile()));
        StatisticsCache saved(cacheFile(), c.maxCallers);
        run(saved, StatisticsGrouping::Day);
        ASSERT_TRUE(saved.save());
        StatisticsCache loaded(cacheFile(), c.maxCallers);
        ASSERT_EQ(loaded.load(), StatisticsCache::LoadResult::Loaded);
        // The cache filled in memory and the one loaded from its file must both give the same
        // results.
        for (StatisticsCache *cache : {&saved, &loaded}) {
            for (StatisticsGrouping g : {StatisticsGrouping::Day, StatisticsGrouping::Hour}) {
                for (const QString &msn : {QString(), QStringLiteral("4712")}) {
                    const StatisticsResult capped = run(*cache, g, msn);
                    const StatisticsResult exact = run(whole, g, msn);
                    // Day and hour figures, the heat map and the MSN list match the exact cache
                    // even under the 4712 filter, so the calls put together as the rest can still
                    // be found by MSN.
                    EXPECT_EQ(capped.totals, exact.totals);
                    EXPECT_EQ(capped.heat, exact.heat);
                    EXPECT_EQ(capped.msns, exact.msns);
                    ASSERT_EQ(capped.rows.size(), exact.rows.size());
                    for (size_t i = 0; i < capped.rows.size(); ++i)
                        EXPECT_EQ(capped.rows[i].counts, exact.rows[i].counts) << capped.rows[i].label.toStdString();
                }
            }
            const StatisticsResult byCaller = run(*cache, StatisticsGrouping::Caller);
            EXPECT_EQ(byCaller.cappedDays, c.cappedDays);
            EXPECT_EQ(callerRows(byCaller).toStdString(), c.callers);
            OutcomeCounts sum;
            for (const StatisticsRow &row : byCaller.rows)
                sum += row.counts;
            EXPECT_EQ(sum, byCaller.totals);
            for (const StatisticsRow &top : byCaller.topCallers)
                EXPECT_FALSE(top.caller.isEmpty());
        }
    }
}

// A cache of the format before days were marked may hold a day with
// millions of callers whole: it is not trusted, the days are read again.
TEST_F(StatisticsCacheTest, ACacheOfTheOlderFormatIsRebuilt)
{
    const QDate day(2026, 4, 1);
    writeOldDay(day, {callAt(day, 9, 0, kAnswered, QStringLiteral("Müller")), callAt(day, 10, 0, kRejected)});
    struct stat st{};
    // The file's real size and modification time go into the cache below, so its stamp alone would
    // match the file.
    ASSERT_EQ(::stat(QFile::encodeName(dayFile(day)).constData(), &st), 0);

    // As that format wrote it: the day claims 99 calls and a current stamp.
    QByteArray packed(14, '\0');
    // The fourteen bytes of the day's data, laid out as that format stored them; they are not
    // decoded here.
    qToLittleEndian<quint32>(0, packed.data());
    qToLittleEndian<quint32>(1, packed.data() + 4);
    packed[8] = 9;
    qToLittleEndian<quint32>(99, packed.data() + 10);
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        // The folder path made absolute and clean, two texts, then the day with the log file's
        // real size and nanosecond time stamp, followed by the data.
        out << QDir::cleanPath(QFileInfo(logs()).absoluteFilePath()) << quint32(2) << QStringLiteral("Müller")
            << QStringLiteral("4711") << quint32(1) << qint64(day.toJulianDay()) << qint64(st.st_size)
            << (qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec)
            << qint64(QDateTime::currentMSecsSinceEpoch()) * 1'000'000 << qint32(0) << packed;
    }
    QByteArray file("VLMSTATS");
    {
        QDataStream header(&file, QIODevice::Append);
        header << quint32(1);
    }
    // The payload is followed by its SHA-1 under the tag and the format number 1, so the file
    // itself is intact; only its format makes it Outdated and not Damaged.
    file += payload + QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
    writeFile(cacheFile(), file);

    StatisticsCache cache(cacheFile());
    EXPECT_EQ(cache.load(), StatisticsCache::LoadResult::Outdated);
    StatisticsCache::UpdateReport report;
    const auto days = cache.update(logs(), from_, to_, nullptr, {}, &report);
    // The day is read again although its stamp matches.
    EXPECT_EQ(report.daysRead, 1);
    // The counts come from the file's two calls, 1 answered and 1 rejected, and not from the 99
    // that the old cache claimed.
    EXPECT_EQ(ComputeStatistics(query(from_, to_, StatisticsGrouping::Day), days, cache.strings()).totals,
              counts(1, 0, 1, 0));
    // Saving writes the current format, which then loads as Loaded.
    ASSERT_TRUE(cache.save());
    StatisticsCache again(cacheFile());
    EXPECT_EQ(again.load(), StatisticsCache::LoadResult::Loaded);
}
