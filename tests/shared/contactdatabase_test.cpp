#include "contactdb_fixture.h"

#include "platform/MessageBox.h"
#include "shared/ContactDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace {

const char *const kContacts =
    "INSERT INTO contact (id, contbez) VALUES (1,'Müller, Jürgen'),(2,'Werbung'),(3,'Zweiter'),(4,'Erster');"
    "INSERT INTO com (cid, lc, vorw, number, numberof, vorwnumber, lcvorwnumber, autoreject) VALUES"
    " (1,'+49','030','1234567','1234567','301234567','490301234567',false),"
    " (2,'','0800','123456','123456','800123456','800123456',true),"
    " (9,'','','555','555','555','555',true),"           // contact row missing
    " (3,'','','0','','','',false),"                       // no digit but zeros
    " (3,'','089','777','777','89777','89777',false),"
    " (4,'','089','777','777','89777','89777',false);";    // same number, second contact

struct Lookup {
    const char *key;
    const char *label; // nullptr: any of the contacts sharing the number
    bool reject;
    int contactId = 0; // -1: any of the contacts sharing the number
};

} // namespace

// The lookup and the viewer's writes on either store.
class ContactDatabaseStores : public testing::TestWithParam<Store> {};
INSTANTIATE_TEST_SUITE_P(Stores, ContactDatabaseStores, testing::Values(Store::SQLite, Store::PostgreSQL), storeName);

TEST_P(ContactDatabaseStores, LookupCallerMatchesAnyStoredForm)
{
    StoreDb db(GetParam(), kContacts);
    SKIP_UNLESS_AVAILABLE(db);
    platform::RecordingMessages messages;
    ContactDatabase dm(ContactDatabaseRole::Monitor, db.connectPath);
    ASSERT_TRUE(dm.openDatabase());
    EXPECT_TRUE(dm.IsConnected());
    EXPECT_TRUE(dm.databaseConnection.ReadOnly);
    EXPECT_EQ(dm.databaseConnection.Username, QStringLiteral("adssys"));

    const Lookup cases[] = {
        {"1234567", "Müller, Jürgen", false, 1},
        {"301234567", "Müller, Jürgen", false, 1},
        {"490301234567", "Müller, Jürgen", false, 1},
        {"49301234567", "", false}, // the area code keeps its zero after the country code
        {"800123456", "Werbung", true, 2},
        {"555", "", true},          // number without contact: empty label, its own flag
        {"", "Zweiter", false, 3},  // a call without number finds the entry without digits
        {"89777", nullptr, false, -1},
        {"999", "", false},
        {"' OR 1=1 --", "", false},
    };
    for (const Lookup &c : cases) {
        const CallerMatch r = dm.lookupCaller(QString::fromUtf8(c.key));
        if (c.label)
            EXPECT_EQ(r.label, QString::fromUtf8(c.label)) << c.key;
        else
            EXPECT_TRUE(r.label == QStringLiteral("Zweiter") || r.label == QStringLiteral("Erster")) << c.key;
        EXPECT_EQ(r.reject, c.reject) << c.key;
        if (c.contactId >= 0)
            EXPECT_EQ(r.contactId, c.contactId) << c.key;
        else
            EXPECT_TRUE(r.contactId == 3 || r.contactId == 4) << c.key;
        EXPECT_FALSE(dm.callerQuery.Active()) << "closed after every lookup";
    }
    EXPECT_TRUE(messages.records().empty());
}

TEST_P(ContactDatabaseStores, LookupSeesNumbersSavedByTheViewer)
{
    StoreDb db(GetParam());
    SKIP_UNLESS_AVAILABLE(db);
    platform::RecordingMessages messages;
    ContactDatabase monitor(ContactDatabaseRole::Monitor, db.connectPath);
    ContactDatabase viewer(ContactDatabaseRole::Viewer, db.connectPath);
    ASSERT_TRUE(monitor.openDatabase());
    ASSERT_TRUE(viewer.openDatabase());
    const CallerMatch none = monitor.lookupCaller(QStringLiteral("301234567"));
    EXPECT_EQ(none.label, QString());
    EXPECT_TRUE(none.answered); // asked, and no contact has it

    DatabaseQuery q(&viewer.databaseConnection);
    q.SQL << QStringLiteral("INSERT INTO contact (id, contbez, kat) VALUES (:id, :c, :k)");
    q.Params(0).setAsInteger(1);
    q.Params(1).setAsString(QStringLiteral("Neu"));
    q.Params(2).setAsInteger(0);
    q.execSQL();
    const StoredNumberForms f = storedNumberFormsOf(QStringLiteral("+49"), QStringLiteral("030"), QStringLiteral("123 45 67"));
    q.SQL = QStringList{QStringLiteral("INSERT INTO com (cid,number,numberof,vorwnumber,lcvorwnumber,autoreject)"),
                        QStringLiteral("VALUES (1,'123 45 67',:no,:vn,:lvn,:a)")};
    q.Params(0).setAsString(f.numberof);
    q.Params(1).setAsString(f.vorwnumber);
    q.Params(2).setAsString(f.lcvorwnumber);
    q.Params(3).setAsBoolean(true);
    q.execSQL();

    const CallerMatch r = monitor.lookupCaller(NormalizeNumber(QStringLiteral("0301234567")));
    EXPECT_EQ(r.label, QStringLiteral("Neu"));
    EXPECT_TRUE(r.reject);
    EXPECT_TRUE(messages.records().empty());
}

// Missing, foreign or incomplete database: the monitor says so once and runs
// on with lookups that find nothing; the viewer gets the engine's error.
TEST(ContactDatabase, ConnectFailure)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("ads/contact.add"));
    const QString noTables = dir.filePath(QStringLiteral("partial.add"));
    CreateDatabaseFromSql(noTables, {}, false);
    {
        QFile f(dir.filePath(QStringLiteral("t.sql")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("CREATE TABLE contact (id INTEGER);");
    }
    const QString partial = dir.filePath(QStringLiteral("partial2.add"));
    CreateDatabaseFromSql(partial, {dir.filePath(QStringLiteral("t.sql"))}, false);

    for (const QString &path : {missing, noTables, partial}) {
        platform::RecordingMessages messages;
        {
            ContactDatabase monitor(ContactDatabaseRole::Monitor, path);
            EXPECT_FALSE(monitor.openDatabase());
            EXPECT_FALSE(monitor.IsConnected());
            const CallerMatch r = monitor.lookupCaller(QStringLiteral("1234567"));
            EXPECT_EQ(r.label, QString());
            EXPECT_FALSE(r.reject);
            EXPECT_FALSE(r.answered);
        }
        ASSERT_EQ(messages.records().size(), 1u) << path.toStdString();
        EXPECT_EQ(messages.records()[0].kind, platform::MessageKind::Error);
        EXPECT_EQ(messages.records()[0].text,
                  QString::fromUtf8("# Lurvik - DMCreate\r\nLurvik konnte keine Verbindung zur Datenbank herstellen,"
                                    "\r\ndadurch k\xc3\xb6nnen eingehende Anrufe keinem Kontakt zugeordnet werden."));

        ContactDatabase viewer(ContactDatabaseRole::Viewer, path);
        EXPECT_THROW(viewer.openDatabase(), EADSDatabaseError);
        EXPECT_FALSE(viewer.IsConnected());
        EXPECT_EQ(messages.records().size(), 1u) << "the viewer's data module shows nothing itself";
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// Whatever goes wrong inside the lookup statement, the call is still shown.
TEST(ContactDatabase, LookupSwallowsStatementErrors)
{
    ContactDb db("DROP VIEW contactforlistview; CREATE VIEW contactforlistview AS SELECT 1 AS id;"
                 "CREATE TABLE com2 AS SELECT * FROM com; DROP TABLE com;"
                 "CREATE TABLE com (id INTEGER, cid INTEGER, autoreject BOOLEAN);");
    platform::RecordingMessages messages;
    ContactDatabase dm(ContactDatabaseRole::Monitor, db.path);
    ASSERT_TRUE(dm.openDatabase());
    const CallerMatch r = dm.lookupCaller(QStringLiteral("1"));
    EXPECT_EQ(r.label, QString());
    EXPECT_FALSE(r.reject);
    EXPECT_FALSE(r.answered);
    EXPECT_FALSE(dm.callerQuery.Active());
    EXPECT_TRUE(messages.records().empty());
}

TEST(ContactDatabase, DefaultPathIsBelowTheProgramsFolder)
{
    qputenv("VELMORA_APPDIR", "/opt/velmora/");
    EXPECT_EQ(ContactDatabase::defaultConnectPath(), QStringLiteral("/opt/velmora/ads/contact.add"));
    qunsetenv("VELMORA_APPDIR");
}

// The demo data keeps the stored forms the programs would compute, and the
// staged database of the build opens as the programs open it.
TEST(ContactDatabaseFiles, DemoAndStagedDatabasesAreUsable)
{
    ContactDb demo({}, {QStringLiteral(VELMORA_SOURCE_DIR "/data/demo-contacts.sql")});
    DatabaseConnection connection;
    connection.ConnectPath = demo.path;
    connection.ReadOnly = true;
    connection.Connect();
    DatabaseQuery q(&connection);
    q.SQL << QStringLiteral("SELECT * FROM com");
    q.Open();
    ASSERT_GT(q.RecordCount(), 0);
    int rejected = 0;
    for (q.First(); !q.eof(); q.Next()) {
        const auto field = [&](const char *name) { return q.fieldByName(QLatin1String(name)).asString(); };
        const StoredNumberForms f = storedNumberFormsOf(field("lc"), field("vorw"), field("number"));
        EXPECT_EQ(field("numberof"), f.numberof) << field("number").toStdString();
        EXPECT_EQ(field("vorwnumber"), f.vorwnumber) << field("number").toStdString();
        EXPECT_EQ(field("lcvorwnumber"), f.lcvorwnumber) << field("number").toStdString();
        rejected += q.fieldByName(QStringLiteral("autoreject")).asBoolean();
    }
    EXPECT_EQ(rejected, 1);
    connection.Disconnect();

    platform::RecordingMessages messages;
    ContactDatabase demoMonitor(ContactDatabaseRole::Monitor, demo.path);
    ASSERT_TRUE(demoMonitor.openDatabase());
    EXPECT_TRUE(demoMonitor.lookupCaller(NormalizeNumber(QStringLiteral("0800 123456"))).reject);
    EXPECT_EQ(demoMonitor.lookupCaller(QStringLiteral("1234567")).label, QStringLiteral("Müller, Jürgen"));

    const QString staged = QStringLiteral(VELMORA_APP_DIR "/ads/contact.add");
    ASSERT_TRUE(QFileInfo::exists(staged)) << "built by the contact-db target";
    ContactDatabase viewer(ContactDatabaseRole::Viewer, staged);
    EXPECT_TRUE(viewer.openDatabase());
    EXPECT_TRUE(messages.records().empty());
}

TEST(ContactDatabaseFiles, CreationNeverReplacesUnlessAskedAndLeavesNothingHalfMade)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("contact.add"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("user data");
    }
    EXPECT_THROW(CreateDatabaseFromSql(path, {schemaPath()}, false), EADSDatabaseError);
    {
        QFile bad(dir.filePath(QStringLiteral("bad.sql")));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("CREATE TABLE x (a); INSERT INTO nosuch VALUES (1);");
    }
    EXPECT_THROW(CreateDatabaseFromSql(path, {schemaPath(), dir.filePath(QStringLiteral("bad.sql"))}, true),
                 EADSDatabaseError);
    EXPECT_THROW(CreateDatabaseFromSql(path, {dir.filePath(QStringLiteral("nosuch.sql"))}, true), EADSDatabaseError);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("user data"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no temporary file left";

    CreateDatabaseFromSql(path, {schemaPath()}, true);
    ContactDatabase viewer(ContactDatabaseRole::Viewer, path);
    EXPECT_TRUE(viewer.openDatabase());
}

// The lookup must not read the whole number table: each stored form has an index.
TEST(ContactDatabase, LookupStatementUsesTheNumberIndexes)
{
    ContactDb db;
    platform::RecordingMessages messages;
    ContactDatabase dm(ContactDatabaseRole::Monitor, db.path);
    ASSERT_TRUE(dm.openDatabase());
    DatabaseQuery plan(&dm.databaseConnection);
    plan.SQL = QStringList{QStringLiteral("EXPLAIN QUERY PLAN")} + dm.callerQuery.SQL;
    for (int i = 0; i < 3; ++i)
        plan.Params(i).setAsString(QStringLiteral("1"));
    plan.Open();
    QString details;
    for (plan.First(); !plan.eof(); plan.Next())
        details += plan.fieldByName(QStringLiteral("detail")).asString() + QLatin1Char('\n');
    for (const char *index : {"com_numberof", "com_vorwnumber", "com_lcvorwnumber"})
        EXPECT_TRUE(details.contains(QLatin1String(index))) << details.toStdString();
    EXPECT_FALSE(details.contains(QLatin1String("SCAN co"))) << details.toStdString();
}

namespace {

// A connection as any other SQLite tool opens the file: none of our functions.
class PlainSqlite {
public:
    explicit PlainSqlite(const QString &path)
    {
        EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    }
    ~PlainSqlite() { sqlite3_close(db_); }
    // The first column of every row, or "ERROR: <message>".
    QStringList rows(const char *sql)
    {
        QStringList out;
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK)
            return {QStringLiteral("ERROR: ") + QString::fromUtf8(sqlite3_errmsg(db_))};
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        if (rc != SQLITE_DONE)
            out << QStringLiteral("ERROR: ") + QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3 *db_ = nullptr;
};

} // namespace

// The staged file opens, sorts and takes new rows in any SQLite tool, and
// readers never wait for a writer.
TEST(ContactDatabaseFiles, AnySqliteToolOpensSortsAndEditsTheStagedFile)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("contact.add"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_APP_DIR "/ads/contact.add"), copy));
    PlainSqlite tool(copy);
    EXPECT_EQ(tool.rows("PRAGMA journal_mode"), QStringList{QStringLiteral("wal")});
    EXPECT_FALSE(tool.rows("SELECT contbez FROM contact ORDER BY contbez").join(QString()).startsWith(QStringLiteral("ERROR")));
    EXPECT_EQ(tool.rows("INSERT INTO contact (id, contbez) VALUES (90001, 'Neu') RETURNING contbez"),
              QStringList{QStringLiteral("Neu")});
    EXPECT_EQ(tool.rows("SELECT count(*) FROM contactforlistview WHERE contbez = 'Neu'"), QStringList{QStringLiteral("1")});

    // Our own queries name the collation: umlauts beside their base letters.
    ContactDb db("INSERT INTO contact (id, contbez) VALUES (1,'Zander'),(2,'Ärger'),(3,'apfel'),(4,'Bauer');");
    platform::RecordingMessages messages;
    ContactDatabase viewer(ContactDatabaseRole::Viewer, db.path);
    ASSERT_TRUE(viewer.openDatabase());
    DatabaseQuery q(&viewer.databaseConnection);
    q.SQL << QStringLiteral("SELECT contbez FROM contact ORDER BY contbez COLLATE DE");
    q.Open();
    QStringList order;
    for (q.First(); !q.eof(); q.Next())
        order << q.fieldByName(QStringLiteral("contbez")).asString();
    EXPECT_EQ(order, (QStringList{QStringLiteral("apfel"), QStringLiteral("Ärger"), QStringLiteral("Bauer"),
                                  QStringLiteral("Zander")}));
    EXPECT_TRUE(messages.records().empty());
}

TEST(ContactDatabaseFiles, OldFilesAreReadAsTheyAreAndMadePlainOnFirstWrite)
{
    // A file made with the earlier schema: DE declared on the text columns.
    QTemporaryDir dir;
    QFile current(schemaPath());
    ASSERT_TRUE(current.open(QIODevice::ReadOnly));
    QByteArray old = current.readAll();
    for (const char *column : {"katbez  VARCHAR(30)", "contbez VARCHAR(80)", "name    VARCHAR(30)", "kommbez      VARCHAR(20)"})
        old.replace(column, QByteArray(column) + " COLLATE DE");
    const QString oldSchema = dir.filePath(QStringLiteral("old.sql"));
    QFile out(oldSchema);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(old);
    out.write("INSERT INTO contact (id, contbez) VALUES (1,'Müller, Jürgen');"
              "INSERT INTO com (cid, numberof, vorwnumber, lcvorwnumber, autoreject) VALUES (1,'1234567','301234567','490301234567',0);");
    out.close();
    const QString path = dir.filePath(QStringLiteral("ads/contact.add"));
    CreateDatabaseFromSql(path, {oldSchema}, false);
    {
        PlainSqlite tool(path);
        EXPECT_TRUE(tool.rows("SELECT contbez FROM contact ORDER BY contbez").join(QString()).contains(QStringLiteral("DE")));
    }

    platform::RecordingMessages messages;
    {
        ContactDatabase monitor(ContactDatabaseRole::Monitor, path); // reads it as it is
        ASSERT_TRUE(monitor.openDatabase());
        EXPECT_EQ(monitor.lookupCaller(QStringLiteral("1234567")).label, QStringLiteral("Müller, Jürgen"));
    }
    {
        ContactDatabase viewer(ContactDatabaseRole::Viewer, path); // may write: the file is made plain
        ASSERT_TRUE(viewer.openDatabase());
    }
    PlainSqlite tool(path);
    EXPECT_EQ(tool.rows("SELECT contbez FROM contact ORDER BY contbez"), QStringList{QStringLiteral("Müller, Jürgen")});
    EXPECT_EQ(tool.rows("PRAGMA integrity_check"), QStringList{QStringLiteral("ok")});
    EXPECT_EQ(tool.rows("PRAGMA journal_mode"), QStringList{QStringLiteral("wal")});
    EXPECT_TRUE(messages.records().empty()) << messages.texts().join(QLatin1Char('\n')).toStdString();
}

TEST(ContactDatabase, AWriterNeverHoldsUpTheMonitorsLookup)
{
    ContactDb db(kContacts);
    platform::RecordingMessages messages;
    ContactDatabase monitor(ContactDatabaseRole::Monitor, db.path);
    ASSERT_TRUE(monitor.openDatabase());
    PlainSqlite writer(db.path);
    ASSERT_TRUE(writer.rows("BEGIN EXCLUSIVE").isEmpty());
    ASSERT_TRUE(writer.rows("INSERT INTO contact (id, contbez) VALUES (50, 'Im Entstehen')").isEmpty());
    // A ringing call is looked up while the viewer's write is open.
    EXPECT_EQ(monitor.lookupCaller(QStringLiteral("1234567")).label, QStringLiteral("Müller, Jürgen"));
    EXPECT_TRUE(writer.rows("COMMIT").isEmpty());
    EXPECT_TRUE(messages.records().empty()) << messages.texts().join(QLatin1Char('\n')).toStdString();
}

// The monitor's connection refuses writes on either store; on a server the
// session itself is read-only.
TEST_P(ContactDatabaseStores, MonitorConnectionIsReadOnly)
{
    StoreDb db(GetParam());
    SKIP_UNLESS_AVAILABLE(db);
    DatabaseConnection connection;
    connection.ConnectPath = db.connectPath;
    connection.ReadOnly = true;
    connection.Connect();
    DatabaseQuery q(&connection);
    q.SQL << QStringLiteral("INSERT INTO kat (id, katbez) VALUES (1, 'x')");
    EXPECT_THROW(q.execSQL(), EADSDatabaseError);
    q.SQL = QStringList{QStringLiteral("SELECT count(*) AS n FROM kat")};
    q.Open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("n")).asInteger(), 0);
}

// A server that goes away: the lookup gives up (the call keeps its number),
// says so once, and the first call after the restart is named again.
TEST(ContactDatabaseServer, LookupSurvivesServerRestart)
{
    StoreDb db(Store::PostgreSQL, "INSERT INTO contact (id, contbez) VALUES (1, 'Müller');"
                                  "INSERT INTO com (cid, numberof, vorwnumber, lcvorwnumber) VALUES (1, '77', '3077', '493077');");
    SKIP_UNLESS_AVAILABLE(db);
    ScratchPostgres *server = ScratchPostgres::shared();
    platform::RecordingMessages messages;
    ContactDatabase dm(ContactDatabaseRole::Monitor, db.connectPath);
    ASSERT_TRUE(dm.openDatabase());
    EXPECT_EQ(dm.lookupCaller(QStringLiteral("3077")).label, QStringLiteral("Müller"));

    ASSERT_TRUE(server->stop());
    const CallerMatch down = dm.lookupCaller(QStringLiteral("3077"));
    EXPECT_EQ(down.label, QString());
    // Not "no contact": the block rules must not take it for a stranger.
    EXPECT_FALSE(down.answered);
    EXPECT_FALSE(dm.IsConnected());
    ASSERT_TRUE(server->start());
    EXPECT_EQ(dm.lookupCaller(QStringLiteral("3077")).label, QStringLiteral("Müller"));
    EXPECT_TRUE(dm.IsConnected());
    EXPECT_TRUE(messages.records().empty()) << "no box while calls come in";
}

TEST(ContactDatabaseServer, UnreachableServerAtStartIsShownOnce)
{
    platform::RecordingMessages messages;
    ContactDatabase dm(ContactDatabaseRole::Monitor, QStringLiteral("postgresql://velmora:x@127.0.0.1:1/contacts"));
    EXPECT_FALSE(dm.openDatabase());
    EXPECT_EQ(dm.lookupCaller(QStringLiteral("1")).label, QString());
    ASSERT_EQ(messages.records().size(), 1u);
    EXPECT_TRUE(messages.records()[0].text.startsWith(QStringLiteral("# Lurvik - DMCreate")));

    ContactDatabase viewer(ContactDatabaseRole::Viewer, QStringLiteral("postgresql://velmora:geheim@127.0.0.1:1/contacts"));
    try {
        viewer.openDatabase();
        ADD_FAILURE() << "connected to nothing";
    } catch (const EADSDatabaseError &e) {
        EXPECT_FALSE(e.message().contains(QStringLiteral("geheim"))) << "no password in messages";
    }
}

// velmora-mkdb --connection on a database that has the tables leaves them.
TEST(ContactDatabaseServer, ServerSchemaIsMadeOnce)
{
    StoreDb db(Store::PostgreSQL, "INSERT INTO kat (id, katbez) VALUES (1, 'Familie');");
    SKIP_UNLESS_AVAILABLE(db);
    EXPECT_FALSE(CreateServerSchema(db.connectPath, {}));
    ContactDatabase viewer(ContactDatabaseRole::Viewer, db.connectPath);
    ASSERT_TRUE(viewer.openDatabase());
    DatabaseQuery q(&viewer.databaseConnection);
    q.SQL << QStringLiteral("SELECT katbez FROM kat");
    q.Open();
    EXPECT_EQ(q.RecordCount(), 1);
}
