/*
 * Tests DatabaseConnection and DatabaseQuery against temporary SQLite contact databases made by
 * the ContactDb fixture. A connection takes ConnectPath and optionally ReadOnly before Connect. A
 * query is bound to a connection, holds its statement as lines in SQL and binds parameters by
 * position through Params. Writes run with execSQL and reads with Open, then move through rows
 * with First, Next and locate. Failures arrive as EADSDatabaseError. fileHash proves that a file
 * was left byte for byte as it was, and kSample fills the tables whose contents the tests check.
 */
#include "contactdb_fixture.h"

#include "shared/Dataset.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

namespace {

// An empty path and a file that cannot be opened for reading, such as a folder or a missing file,
// both give an empty array. A missing file that stays missing therefore compares equal before and
// after, while a freshly created empty file would give the non-empty SHA-256 of no bytes and fail
// the comparison.
QByteArray fileHash(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// One category, two contacts and one address. Contact 2 has no names, category 0, for which kat
// has no row, and no addr row. This lets the view tests check how NULL columns are read.
const char *const kSample =
    "INSERT INTO kat (id, katbez) VALUES (1,'Familie');"
    "INSERT INTO contact (id, anrede, vname, name, contbez, kat) VALUES"
    " (1,'Herr','Jürgen','Müller','Müller, Jürgen',1), (2,NULL,NULL,NULL,'Ohne Adresse',0);"
    "INSERT INTO addr (cid, str, plz, ort, zusatz) VALUES (1,'Lindenstraße 12','10969','Berlin',NULL);";

} // namespace

// Opening must never create or change the file: a wrong path or a foreign
// file gives an error and stays as it was.
TEST(AdsConnection, BadFilesGiveAnErrorAndStayUntouched)
{
    // Each path is invalid in its own way: missing with a missing folder, missing in an existing
    // folder, the folder itself, zero bytes, 4096 bytes that are not a SQLite header, a real
    // header without its pages, and no path at all.
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("ads/contact.add"));
    const QString absent = dir.filePath(QStringLiteral("absent.add")); // its folder exists
    const QString empty = dir.filePath(QStringLiteral("empty.add"));
    const QString garbage = dir.filePath(QStringLiteral("garbage.add"));
    const QString half = dir.filePath(QStringLiteral("half.add"));
    {
        QFile(empty).open(QIODevice::WriteOnly);
        QFile g(garbage);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write(QByteArray(4096, '\x5a'));
        ContactDb real;
        QFile r(real.path);
        ASSERT_TRUE(r.open(QIODevice::ReadOnly));
        QFile h(half);
        ASSERT_TRUE(h.open(QIODevice::WriteOnly));
        // The scope closes g, r and h, flushing the written files before any Connect opens them.
        h.write(r.read(100)); // header only: the page count no longer fits the file
    }
    const struct {
        QString path;
        const char *what;
    } cases[] = {
        {missing, "missing"}, {absent, "missing file"}, {dir.path(), "a folder"}, {empty, "empty"}, {garbage, "not SQLite"},
        {half, "truncated"},  {QString(), "no path"},
    };
    // Both modes are tried, because a read-write open is the one that could create or extend a
    // file.
    for (bool readOnly : {false, true}) {
        for (const auto &c : cases) {
            // The hash is taken before Connect so that any write done by the failed attempt shows
            // up in the comparison below.
            const QByteArray before = fileHash(c.path);
            DatabaseConnection connection;
            connection.ConnectPath = c.path;
            connection.ReadOnly = readOnly;
            try {
                connection.Connect();
                ADD_FAILURE() << c.what << " was opened";
            } catch (const EADSDatabaseError &e) {
                EXPECT_FALSE(e.message().isEmpty());
                EXPECT_TRUE(e.classAndMessage().startsWith(QStringLiteral("EADSDatabaseError / "))) << c.what;
            }
            EXPECT_FALSE(connection.IsConnected()) << c.what;
            EXPECT_EQ(fileHash(c.path), before) << c.what;
        }
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(QFileInfo::exists(absent));
    // Besides the file itself, its ads folder must not have been created either.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(missing).absolutePath()));
    EXPECT_EQ(QFileInfo(empty).size(), 0);
}

// A database another program holds locked is reported as locked, not as damaged.
TEST(AdsConnection, ALockedDatabaseIsNotCalledInvalid)
{
    ContactDb db;
    sqlite3 *locker = nullptr;
    // This is a raw sqlite3 handle outside DatabaseConnection, acting as the other program.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(db.path).constData(), &locker), SQLITE_OK);
    // BEGIN EXCLUSIVE in rollback-journal mode takes the exclusive lock at once, so any other
    // connection's read gets SQLITE_BUSY, whose text contains "locked".
    ASSERT_EQ(sqlite3_exec(locker, "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE; DELETE FROM kat;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    DatabaseConnection connection;
    connection.ConnectPath = db.path;
    try {
        connection.Connect();
        ADD_FAILURE() << "a locked file was opened";
    } catch (const EADSDatabaseError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Die Datenbank \"%1\" konnte nicht geöffnet werden: ").arg(db.path)))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("locked"))) << e.message().toStdString();
    }
    sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
    // The same object connects after the failed attempt, so a refused Connect leaves it reusable.
    connection.Connect();
    EXPECT_TRUE(connection.IsConnected());
}

TEST(AdsConnection, ReadOnlyRefusesEveryWrite)
{
    ContactDb db(kSample);
    const QByteArray before = fileHash(db.path);
    DatabaseConnection connection;
    connection.ConnectPath = db.path;
    connection.ReadOnly = true;
    connection.Connect();
    DatabaseQuery q(&connection);
    const char *const writes[] = {
        "DELETE FROM contact",
        "UPDATE contact SET contbez = 'x'",
        "INSERT INTO kat (id, katbez) VALUES (2, 'x')",
        "CREATE TABLE t (a)",
    };
    // Each write is tried through both entry points, so neither execSQL nor Open is a way around
    // the read-only mode.
    for (const char *sql : writes) {
        q.SQL = QStringList{QString::fromLatin1(sql)};
        EXPECT_THROW(q.execSQL(), EADSDatabaseError) << sql;
        EXPECT_THROW(q.Open(), EADSDatabaseError) << sql;
    }
    q.SQL = QStringList{QStringLiteral("SELECT COUNT(*) AS n FROM contact")};
    q.Open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("n")).asInteger(), 2);
    connection.Disconnect();
    // The hash is compared only after Disconnect, so nothing written at close goes unnoticed
    // either.
    EXPECT_EQ(fileHash(db.path), before);
}

// The viewer's statements: lines, positional parameters, NULL as empty.
TEST(AdsQuery, RunsStatementsLineByLineWithPositionalParameters)
{
    ContactDb db(kSample);
    DatabaseConnection connection;
    connection.ConnectPath = db.path;
    connection.Connect();
    DatabaseQuery q(&connection);
    // The test expects this name for a connection created without one.
    EXPECT_EQ(q.databaseName(), QStringLiteral("AdsConnection1"));

    // The four lines form one statement, and the ten :name markers become parameters 0 to 9 in
    // order of appearance.
    q.SQL << QStringLiteral("INSERT INTO com")
          << QStringLiteral("(cid,kommbez,lc,vorw,number,vorwnumber,lcvorwnumber,bemerkung,autoreject,numberof)")
          << QStringLiteral("VALUES") << QStringLiteral("(:c,:k,:lc,:v,:n,:vn,:lvn,:b,:a,:no)");
    ASSERT_EQ(q.paramCount(), 10);
    // Both rounds insert for cid 1 and differ only in autoreject, false and then true. The
    // database numbers the rows id 1 and 2, which the SELECT below relies on.
    for (int round = 0; round < 2; ++round) {
        q.Params(0).setAsInteger(1);
        q.Params(1).setAsString(QStringLiteral("Tel.Büro"));
        for (int i = 2; i < 8; ++i)
            q.Params(i).setAsString(QStringLiteral("p%1").arg(i));
        q.Params(8).setAsBoolean(round == 1);
        // A colon and quotes inside a bound value are data, not a parameter or a literal.
        q.Params(9).setAsString(QStringLiteral("12:30 'x'"));
        q.execSQL();
    }
    EXPECT_THROW(q.Params(10), EADSDatabaseError);

    // A name used twice is two parameters; a colon inside a literal is none.
    q.SQL = QStringList{QStringLiteral("SELECT * FROM com"),
                        QStringLiteral("WHERE (cid = :id) and (numberof <> ':no') and (id >= :id)")};
    ASSERT_EQ(q.paramCount(), 2);
    // Parameter 0 is the first :id (cid = 1) and parameter 1 is the second (id >= 2). Only the
    // second round's row, whose autoreject is true, has both.
    q.Params(0).setAsInteger(1);
    q.Params(1).setAsInteger(2);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.fieldByName(QStringLiteral("ID")).asInteger(), 2) << "com.id is given by the database";
    EXPECT_TRUE(q.fieldByName(QStringLiteral("autoreject")).asBoolean());
    EXPECT_EQ(q.fieldByName(QStringLiteral("kommbez")).asString(), QStringLiteral("Tel.Büro"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("numberof")).asString(), QStringLiteral("12:30 'x'"));
    EXPECT_THROW(q.fieldByName(QStringLiteral("nosuch")), platform::EDatabaseError);

    // A contact without address reads as empty texts, 0 and false.
    q.SQL = QStringList{QStringLiteral("SELECT * FROM contactforlistview"), QStringLiteral("WHERE id = :id")};
    // Contact 2 has no address, and its category 0 has no kat row, so every joined column is NULL.
    q.Params(0).setAsInteger(2);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.fieldByName(QStringLiteral("str")).asString(), QString());
    EXPECT_EQ(q.fieldByName(QStringLiteral("katbez")).asString(), QString());
    EXPECT_EQ(q.fieldByName(QStringLiteral("anrede")).asInteger(), 0);
    EXPECT_FALSE(q.fieldByName(QStringLiteral("zusatz")).asBoolean());

    // W1 on an empty table: MAX is NULL, read as 0.
    q.SQL = QStringList{QStringLiteral("SELECT MAX(id) +1 as maxid FROM kat WHERE id > 100")};
    q.Open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("maxid")).asInteger(), 0);

    q.SQL = QStringList{QStringLiteral("SELECT nosuch FROM contact")};
    EXPECT_THROW(q.Open(), EADSDatabaseError);
    // A failed Open leaves the query closed, not holding the previous result.
    EXPECT_FALSE(q.Active());
    q.SQL = QStringList{QStringLiteral("SELECT 1; DELETE FROM contact")};
    EXPECT_THROW(q.Open(), EADSDatabaseError) << "one statement at a time";
    q.SQL = QStringList{QStringLiteral("SELECT COUNT(*) FROM contact")};
    q.Open();
    // Without an alias, the column is found by the expression text exactly as written.
    EXPECT_EQ(q.fieldByName(QStringLiteral("COUNT(*)")).asInteger(), 2);
}

// A write statement stays prepared between runs: it must take each run's
// values, hold no lock between runs, survive a failed run and a reconnect,
// and give way when the SQL changes.
TEST(AdsQuery, AKeptWriteStatementRunsAgainAfterFailuresAndReconnects)
{
    ContactDb db(kSample);
    DatabaseConnection connection, other(QStringLiteral("other"));
    connection.ConnectPath = other.ConnectPath = db.path;
    connection.Connect();
    other.Connect();
    // erase runs on a second connection to the same file, so the deletion between inserts tests
    // for locks held across runs.
    DatabaseQuery insert(&connection), erase(&other), count(&connection);
    insert.SQL = QStringList{QStringLiteral("INSERT INTO kat (id, katbez)"), QStringLiteral("VALUES (:i, :k)")};
    erase.SQL = QStringList{QStringLiteral("DELETE FROM kat WHERE id = :i")};
    count.SQL = QStringList{QStringLiteral("SELECT group_concat(id || katbez, ',') AS rows FROM (SELECT * FROM kat ORDER BY id)")};
    const auto run = [&insert](int id, const QString &text) {
        insert.Params(0).setAsInteger(id);
        insert.Params(1).setAsString(text);
        insert.execSQL();
    };
    const auto rows = [&count]() {
        count.Open();
        return count.fieldByName(QStringLiteral("rows")).asString();
    };
    run(5, QStringLiteral("A"));
    // The second insert of id 5 fails, and the next run must still work with new values on the
    // same kept statement.
    EXPECT_THROW(run(5, QStringLiteral("B")), EADSDatabaseError) << "the id is taken";
    run(6, QStringLiteral("C"));
    // Another connection writes between the runs.
    erase.Params(0).setAsInteger(6);
    erase.execSQL();
    // The other connection can delete row 6 only if insert holds no lock after its run.
    EXPECT_EQ(erase.RowsAffected(), 1);
    connection.Disconnect();
    connection.Connect();
    run(7, QStringLiteral("D"));
    // Row 6 was erased and row 5 kept its first text, so a failed run wrote nothing.
    EXPECT_EQ(rows(), QStringLiteral("1Familie,5A,7D"));

    // Changing SQL drops the kept INSERT. Parameters follow the new order of appearance, so :k is
    // 0 and :i is 1.
    insert.SQL = QStringList{QStringLiteral("UPDATE kat SET katbez = :k WHERE id = :i")};
    insert.Params(0).setAsString(QStringLiteral("E"));
    insert.Params(1).setAsInteger(7);
    insert.execSQL();
    EXPECT_EQ(insert.RowsAffected(), 1);
    EXPECT_EQ(rows(), QStringLiteral("1Familie,5A,7E"));
}

TEST(AdsQuery, WalksCountsAndLocatesWithScrollEvents)
{
    ContactDb db(kSample);
    DatabaseConnection connection;
    connection.ConnectPath = db.path;
    connection.Connect();
    DatabaseQuery q(&connection);
    QStringList events;
    q.AfterOpen = [&](DatabaseQuery &) { events << QStringLiteral("open"); };
    // RecNo is 1-based: the first row gives before1 and after1.
    q.BeforeScroll = [&](DatabaseQuery &s) { events << QStringLiteral("before%1").arg(s.RecNo()); };
    q.AfterScroll = [&](DatabaseQuery &s) { events << QStringLiteral("after%1").arg(s.RecNo()); };
    q.SQL << QStringLiteral("SELECT * FROM contactforlistview ORDER BY contbez COLLATE DE ASC");
    q.Open();
    EXPECT_EQ(q.RecordCount(), 2);
    // Open fires AfterOpen and then one AfterScroll for landing on row 1, but no BeforeScroll.
    EXPECT_EQ(events, (QStringList{QStringLiteral("open"), QStringLiteral("after1")}));

    events.clear();
    EXPECT_TRUE(q.locate(QStringLiteral("id"), 2));
    EXPECT_EQ(q.fieldByName(QStringLiteral("contbez")).asString(), QStringLiteral("Ohne Adresse"));
    EXPECT_EQ(events, (QStringList{QStringLiteral("before1"), QStringLiteral("after2")}));
    events.clear();
    // No row matches, so no scroll event fires and the cursor stays on row 2.
    EXPECT_FALSE(q.locate(QStringLiteral("id"), 99));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(q.RecNo(), 2) << "a failed Locate keeps the row";
    // Locate compares text case-insensitively, umlauts included, so the upper-case name finds
    // contact 1.
    EXPECT_TRUE(q.locate(QStringLiteral("contbez"), QStringLiteral("MÜLLER, JÜRGEN")));
    EXPECT_EQ(q.fieldByName(QStringLiteral("id")).asInteger(), 1);

    QStringList walked;
    for (q.First(); !q.eof(); q.Next())
        walked << q.fieldByName(QStringLiteral("id")).asString();
    EXPECT_EQ(walked, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));

    q.Close();
    EXPECT_TRUE(q.eof());
    EXPECT_EQ(q.RecordCount(), 0);
    // A closed query has no rows to move to, and First throws rather than doing nothing.
    EXPECT_THROW(q.First(), EADSDatabaseError);
}

// Several connections in one process, queries alive at disconnect or
// outliving their connection: no crash and no Qt "still in use" warning.
TEST(AdsConnection, SeveralConnectionsCloseCleanly)
{
    ContactDb db(kSample);
    // QtWarnings collects Qt's messages, and the list is emptied first so only this test's
    // warnings count.
    QtWarnings warnings;
    QtWarnings::messages().clear();
    // Declared outside the block so it outlives both connections.
    DatabaseQuery orphan;
    {
        DatabaseConnection a, b;
        a.ConnectPath = b.ConnectPath = db.path;
        b.ReadOnly = true;
        a.Connect();
        b.Connect();
        EXPECT_NE(a.qtConnectionName(), b.qtConnectionName());
        DatabaseQuery qa(&a), qb(&b);
        orphan.setConnection(&b);
        qa.SQL << QStringLiteral("UPDATE contact SET contbez = 'Neu' WHERE id = 2");
        qa.execSQL();
        // The reader sees what the writer saved, at its next query.
        qb.SQL << QStringLiteral("SELECT contbez FROM contact WHERE id = 2");
        orphan.SQL = qb.SQL;
        qb.Open();
        orphan.Open();
        EXPECT_EQ(qb.fieldByName(QStringLiteral("contbez")).asString(), QStringLiteral("Neu"));
        // Connect on a connected object must release the old handle, or Qt would warn that the
        // connection is still in use.
        a.Connect(); // reconnecting drops the old handle first
        EXPECT_TRUE(a.IsConnected());
        b.Disconnect();
        EXPECT_FALSE(qb.Active()) << "disconnect closes the queries";
        EXPECT_THROW(qb.Open(), EADSDatabaseError);
    }
    // Destroying b detaches orphan, leaving it with no connection rather than a dangling one.
    EXPECT_EQ(orphan.Connection(), nullptr);
    EXPECT_THROW(orphan.Open(), EADSDatabaseError);
    EXPECT_TRUE(QtWarnings::messages().isEmpty()) << QtWarnings::messages().join(QLatin1Char('\n')).toStdString();
}

// A query keeps its statement between opens (the caller lookup runs once per
// call): every open still reads what another connection wrote meanwhile,
// leaves no lock that refuses the next write, and after a reconnect to
// another file reads that file.
TEST(AdsQuery, KeptStatementReadsFreshRowsAndLocksNothing)
{
    ContactDb first(kSample), second(kSample);
    DatabaseConnection reader, writer;
    reader.ConnectPath = writer.ConnectPath = first.path;
    reader.Connect();
    writer.Connect();
    DatabaseQuery lookup(&reader), update(&writer);
    lookup.SQL << QStringLiteral("SELECT contbez FROM contact WHERE id = :id");
    update.SQL << QStringLiteral("UPDATE contact SET contbez = :name WHERE id = :id");
    const QString names[] = {QStringLiteral("Müller, Jürgen"), QStringLiteral("Erster"), QStringLiteral("Zweiter")};
    // Each round reads what the previous round wrote: Müller, Jürgen from kSample, then Erster,
    // then Zweiter. The update then writes the next name, ending with Dritter.
    for (int round = 0; round < 3; ++round) {
        lookup.Params(0).setAsInteger(1);
        lookup.Open();
        ASSERT_EQ(lookup.RecordCount(), 1);
        EXPECT_EQ(lookup.fieldByName(QStringLiteral("contbez")).asString(), names[round]);
        // The string matches no integer id, so zero rows prove the new value was bound instead of
        // the first open's.
        lookup.Params(0).setAsString(QStringLiteral("no such id"));
        lookup.Open();
        EXPECT_EQ(lookup.RecordCount(), 0) << "the last open's parameters, not the first";
        update.Params(0).setAsString(round < 2 ? names[round + 1] : QStringLiteral("Dritter"));
        update.Params(1).setAsInteger(1);
        // The update succeeds only if lookup's finished read left no shared lock on the file.
        EXPECT_NO_THROW(update.execSQL()) << "round " << round;
    }
    reader.Disconnect();
    // The second file still has kSample's name, so the kept statement must not read the first file
    // after the reconnect.
    reader.ConnectPath = second.path;
    reader.Connect();
    lookup.Params(0).setAsInteger(1);
    lookup.Open();
    ASSERT_EQ(lookup.RecordCount(), 1);
    EXPECT_EQ(lookup.fieldByName(QStringLiteral("contbez")).asString(), names[0]);
}
