// The call journal without a server: record lines, the durable queue and
// how calls seen by several desks are shown once.
#include "journal/DeskJournal.h"
#include "journal/JournalDay.h"
#include "journal/JournalQueue.h"
#include "journal/JournalRecord.h"
#include "shared/ServiceTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// All fields are fixed, madeAtMs included, so two records made with the same arguments compare
// equal. The caller name holds a comma, quotes and umlauts to test how the line escapes them.
JournalRecord record(const QString &callId, int version, const QString &status = QStringLiteral("Anruf"))
{
    JournalRecord r;
    r.desk = QStringLiteral("Empfang");
    r.callId = callId;
    r.version = version;
    r.madeAtMs = 1'700'000'000'123;
    r.call.Service = 1;
    r.call.CallerName = QStringLiteral("Müller, Jürgen \"JM\"");
    r.call.Caller = QStringLiteral("0301234567");
    r.call.CalledNumber = QStringLiteral("4711");
    r.call.MsnName = QStringLiteral("Büro");
    r.call.Status = status;
    r.call.CallTime = 46000.5;
    return r;
}

// A file that cannot be opened gives the marker <unreadable>, so an expected empty result proves
// the file exists and is empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Opening for Append creates the file when it is missing, so this also writes a queue's first
// lines.
void appendRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(bytes);
}

} // namespace

TEST(JournalRecordTest, LineRoundTripsAndDamageIsRefused)
{
    const JournalRecord r = record(QStringLiteral("a-1"), 2);
    const QByteArray line = r.toLine();
    EXPECT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1); // quotes and umlauts stay inside the line
    ASSERT_TRUE(JournalRecord::fromLine(line));
    EXPECT_EQ(*JournalRecord::fromLine(line), r);

    // Empty input, cut-off JSON, half a line, a JSON array, an empty desk and version 0 are each
    // refused.
    for (const QByteArray &bad : {QByteArray(), QByteArray("{"), line.left(line.size() / 2), QByteArray("[1,2]\n"),
                                  QByteArray(R"({"desk":"","call":"x","version":1})"),
                                  QByteArray(R"({"desk":"a","call":"x","version":0})")})
        EXPECT_FALSE(JournalRecord::fromLine(bad)) << bad.constData();
}

TEST(JournalQueueTest, RecordsSurviveReopeningUntilSentAndLeaveNothingBehind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.queue"));
    {
        JournalQueue q(path);
        QString error;
        ASSERT_TRUE(q.open(&error)) << error.toStdString();
        // Two records go in one append, then a third in another. markSent(1) marks only the first,
        // c1 version 1, as sent.
        ASSERT_TRUE(q.append({record("c1", 1), record("c2", 1)}, &error));
        ASSERT_TRUE(q.append({record("c1", 2, "Angenommen")}, &error));
        ASSERT_TRUE(q.markSent(1, &error));
        // The queue file must not be readable by group or others.
        EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    }
    {
        // A restart: the two unsent records, in their order.
        JournalQueue q(path);
        QString error;
        ASSERT_TRUE(q.open(&error));
        ASSERT_EQ(q.pending().size(), 2u);
        EXPECT_EQ(q.pending()[0], record("c2", 1));
        EXPECT_EQ(q.pending()[1], record("c1", 2, "Angenommen"));
        ASSERT_TRUE(q.markSent(5, &error)); // more than there are
        EXPECT_TRUE(q.pending().empty());
    }
    // With every record sent, the queue file is left empty, and it still exists since the marker
    // is not returned.
    EXPECT_EQ(readAll(path), QByteArray());
    JournalQueue q(path);
    QString error;
    ASSERT_TRUE(q.open(&error));
    EXPECT_TRUE(q.pending().empty());
}

TEST(JournalQueueTest, DamagedAndCutOffLinesAreSkippedWithoutLosingTheOthers)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.queue"));
    // Three lines: c1, a line that is no record, and c2.
    appendRaw(path, record("c1", 1).toLine() + "garbage\n" + record("c2", 1).toLine());
    // A crash in the middle of the last write.
    appendRaw(path, record("c3", 1).toLine().left(20));
    {
        JournalQueue q(path);
        QString error;
        ASSERT_TRUE(q.open(&error));
        // Only the garbage line counts as skipped; the unfinished tail of c3 is not counted.
        EXPECT_EQ(q.skippedLines(), 1);
        ASSERT_EQ(q.pending().size(), 2u);
        EXPECT_EQ(q.pending()[1].callId, QStringLiteral("c2"));
        // The cut-off piece is gone, so the next record is whole.
        ASSERT_TRUE(q.append({record("c4", 1)}, &error));
    }
    JournalQueue q(path);
    QString error;
    ASSERT_TRUE(q.open(&error));
    ASSERT_EQ(q.pending().size(), 3u);
    // c4 comes back as the third pending record, after c1 and c2, so it was written on a line of
    // its own.
    EXPECT_EQ(q.pending()[2].callId, QStringLiteral("c4"));
}

TEST(JournalQueueTest, AStaleSentNoteAboveTheFileSizeSendsEverything)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.queue"));
    appendRaw(path, record("c1", 1).toLine());
    // The sent note sits beside the queue, in the queue's name with .sent added; 99999 is beyond
    // the size of this one-line queue.
    appendRaw(path + QStringLiteral(".sent"), "99999\n");
    JournalQueue q(path);
    QString error;
    ASSERT_TRUE(q.open(&error));
    // Such a note is ignored, and c1 stays pending.
    EXPECT_EQ(q.pending().size(), 1u);
}

TEST(JournalQueueTest, ASymlinkOrFolderIsNoQueue)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    appendRaw(target, "precious\n");
    QFile::link(target, dir.filePath(QStringLiteral("link.queue")));
    QDir(dir.path()).mkdir(QStringLiteral("folder.queue"));
    for (const char *name : {"link.queue", "folder.queue"}) {
        JournalQueue q(dir.filePath(QLatin1String(name)));
        QString error;
        // Both opens fail with an error text, and the symlink's target keeps its contents.
        EXPECT_FALSE(q.open(&error)) << name;
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(readAll(target), QByteArray("precious\n"));
}

namespace {

// Builds a call seen at one desk. Its id is the desk and the offset, as A-800, received is a fixed
// base plus atMs milliseconds, and desks starts as just its own desk.
JournalCall seen(const char *desk, const char *caller, int atMs, const QString &status)
{
    JournalCall c;
    c.desk = QLatin1String(desk);
    c.callId = c.desk + QStringLiteral("-%1").arg(atMs);
    c.received = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + atMs);
    c.call.Caller = QLatin1String(caller);
    c.call.Status = status;
    c.desks = QStringList{c.desk};
    return c;
}

// One collapse scenario: a label for failure output, the calls in received order, and the desk
// list expected for each shown call.
struct CollapseCase {
    const char *what;
    std::vector<JournalCall> calls;
    // Per shown call: its desks, the shown one first.
    std::vector<QStringList> shown;
};

} // namespace

TEST(CollapseSharedCallsTest, ACallSeenAtSeveralDesksIsShownOnceWithTheDeskThatTookIt)
{
    const QString elsewhere = ReasonText(0x349A);
    const QString hungUp = ReasonText(0x3490);
    // Two status texts are taken from ReasonText. In each case, a desk whose call has the hungUp
    // text is listed first. Calls are still merged when C saw one 4000 ms after A, but 5001 ms
    // apart gives two calls. Two records from the same desk, different callers and empty callers
    // are never merged.
    const std::vector<CollapseCase> cases{
        {"answered at B, elsewhere at A",
         {seen("A", "030111", 0, elsewhere), seen("B", "030111", 800, hungUp)},
         {{"B", "A"}}},
        {"answered at A",
         {seen("A", "030111", 0, hungUp), seen("B", "030111", 300, elsewhere), seen("C", "030111", 4000, elsewhere)},
         {{"A", "B", "C"}}},
        {"taken by a phone at no desk", {seen("A", "030111", 0, elsewhere), seen("B", "030111", 10, elsewhere)}, {{"A", "B"}}},
        {"too far apart", {seen("A", "030111", 0, elsewhere), seen("B", "030111", 5001, hungUp)}, {{"A"}, {"B"}}},
        {"the same desk twice is two calls", {seen("A", "030111", 0, hungUp), seen("A", "030111", 1000, hungUp)}, {{"A"}, {"A"}}},
        {"different callers", {seen("A", "030111", 0, elsewhere), seen("B", "030222", 10, hungUp)}, {{"A"}, {"B"}}},
        {"withheld callers are never merged", {seen("A", "", 0, elsewhere), seen("B", "", 10, hungUp)}, {{"A"}, {"B"}}},
        {"a later call of the caller at both desks",
         {seen("A", "030111", 0, elsewhere), seen("B", "030111", 100, hungUp), seen("A", "030111", 60000, hungUp),
          seen("B", "030111", 60100, elsewhere)},
         {{"B", "A"}, {"A", "B"}}},
    };
    // Each case checks the number of shown calls, and that each shown call's desk is the first
    // entry of its desk list.
    for (const CollapseCase &c : cases) {
        const std::vector<JournalCall> out = CollapseSharedCalls(c.calls);
        ASSERT_EQ(out.size(), c.shown.size()) << c.what;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].desks, c.shown[i]) << c.what;
            EXPECT_EQ(out[i].desk, c.shown[i].first()) << c.what;
        }
    }
    // The merged call keeps the earliest server time of its desks.
    const auto merged = CollapseSharedCalls({seen("A", "030111", 0, elsewhere), seen("B", "030111", 800, hungUp)});
    // B is the desk shown, but received is A's time, the base plus 0.
    EXPECT_EQ(merged[0].received, QDateTime::fromMSecsSinceEpoch(1'700'000'000'000));
}

TEST(DeskJournalTest, EachWriteOfACallIsItsNextVersionAndARestartGivesNewCallIds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.queue"));
    // A server nobody listens on: everything stays in the queue.
    const QString nowhere = QStringLiteral("postgresql://velmora:x@127.0.0.1:1/kontakte?connect_timeout=2");
    QStringList firstRun;
    {
        // The server URI points at port 1 on the loopback with a 2 s connect timeout, so nothing
        // is sent. recordWritten takes a slot number and a call: slot 3 written twice keeps one
        // call id with versions 1 and 2, and slot 4 gets another id.
        DeskJournal desk(nowhere, path, QStringLiteral("Empfang"));
        desk.recordWritten(3, record("x", 1).call);
        desk.recordWritten(4, record("x", 1).call);
        desk.recordWritten(3, record("x", 1, "Angenommen").call);
        // Waits until all three records are with the writer before it is destroyed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return desk.writer().pendingCount() == 3; }, 5000));
    }
    QThread::msleep(2); // the next start of the monitor
    {
        // A new DeskJournal on the same queue stands for the next run; its slot 3 starts again at
        // version 1 under a new call id.
        DeskJournal desk(nowhere, path, QStringLiteral("Empfang"));
        desk.recordWritten(3, record("x", 1).call);
    }
    JournalQueue q(path);
    QString error;
    ASSERT_TRUE(q.open(&error));
    ASSERT_EQ(q.pending().size(), 4u);
    const auto &p = q.pending();
    EXPECT_EQ(p[0].desk, QStringLiteral("Empfang"));
    EXPECT_EQ(p[0].callId, p[2].callId);
    EXPECT_NE(p[0].callId, p[1].callId);
    // Queue order follows the writes: slot 3, slot 4, slot 3 again, then the next run's slot 3.
    EXPECT_EQ((std::vector<int>{p[0].version, p[1].version, p[2].version, p[3].version}), (std::vector<int>{1, 1, 2, 1}));
    EXPECT_EQ(p[2].call.Status, QStringLiteral("Angenommen"));
    EXPECT_NE(p[3].callId, p[0].callId) << "slot 3 of the next run is another call";
}
