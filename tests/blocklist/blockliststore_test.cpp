// The block rules in the contact database, on the SQLite file and the server.
#include "blocklist/BlockRuleStore.h"
#include "shared/ContactDatabase.h"
#include "shared/contactdb_fixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace {

// Each TEST_P runs once per store listed in the instantiation below.
class BlockRuleStores : public testing::TestWithParam<Store> {};

// A parse failure is recorded as a non-fatal test failure; the lines parsed so far are still
// returned.
std::vector<BlockListLine> linesOf(const char *text)
{
    ParsedBlockList list = parseBlockList(QByteArray(text), NumberNormaliser());
    EXPECT_TRUE(list.ok);
    return list.lines;
}

// Runs the dialect's table-listing query and returns true at the first row whose "name" is
// "blockrule".
bool hasBlockRuleTable(DatabaseConnection &c)
{
    DatabaseQuery q(&c);
    q.SQL << QString::fromLatin1(c.Dialect().listTables);
    q.Open();
    for (q.First(); !q.eof(); q.Next())
        if (q.fieldByName(QStringLiteral("name")).asString() == QLatin1String("blockrule"))
            return true;
    return false;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Stores, BlockRuleStores, testing::Values(Store::SQLite, Store::PostgreSQL), storeName);

TEST_P(BlockRuleStores, AddEditDeleteAndLoad)
{
    StoreDb db(GetParam());
    SKIP_UNLESS_AVAILABLE(db);
    ContactDatabase dm(ContactDatabaseRole::Viewer, db.connectPath);
    dm.openDatabase();
    BlockRuleStore store(&dm.databaseConnection);
    BlockRule r;
    r.pattern = QStringLiteral("0900*");
    r.label = QStringLiteral("Werbung & Co");
    r.lastHit = 46000.75;
    r.hits = 3;
    r.id = store.addRule(r);
    EXPECT_GT(r.id, 0);
    BlockRule second;
    second.pattern = QStringLiteral("unterdrückt");
    second.action = BlockAction::Silent;
    second.enabled = false;
    second.id = store.addRule(second);
    // Equality covers the id, lastHit, hits and the second rule's action and enabled flag, in the
    // order the rules were added.
    EXPECT_EQ(store.loadRules(), (std::vector<BlockRule>{r, second}));

    second.label = QStringLiteral("Gewinnspiel");
    second.enabled = true;
    store.updateRule(second);
    store.deleteRule(r.id);
    // Only the second rule is left, carrying its new label and enabled flag.
    EXPECT_EQ(store.loadRules(), std::vector<BlockRule>{second});
}

TEST_P(BlockRuleStores, ImportUpdatesTheSameNormalisedPatternInsteadOfAddingIt)
{
    StoreDb db(GetParam());
    SKIP_UNLESS_AVAILABLE(db);
    ContactDatabase dm(ContactDatabaseRole::Viewer, db.connectPath);
    dm.openDatabase();
    BlockRuleStore store(&dm.databaseConnection);
    const NumberNormaliser n;
    // "0044*" normalises to the same pattern as "+44*", so the third line is expected to count
    // neither as added nor as updated.
    BlockListImport first = store.importLines(linesOf("0900*;Werbung\n+44*;England\n0044*;Doppelt\n"), n);
    EXPECT_EQ(first.added, 2);
    EXPECT_EQ(first.updated, 0);
    // +49 900* is 0900*; 0137* is new; a line without label keeps the label.
    BlockListImport second = store.importLines(linesOf("+49 900*;Gewinnspiel\n0137*;Mehrwert\n+44*\n"), n);
    EXPECT_EQ(second.added, 1);
    EXPECT_EQ(second.updated, 2);
    const std::vector<BlockRule> rules = store.loadRules();
    // Rules keep the pattern they were first stored with, so the first one still reads "0900*"
    // after the "+49 900*" line.
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].pattern, QStringLiteral("0900*"));
    EXPECT_EQ(rules[0].label, QStringLiteral("Gewinnspiel"));
    EXPECT_EQ(rules[1].label, QStringLiteral("England"));
    EXPECT_EQ(rules[2].label, QStringLiteral("Mehrwert"));
}

TEST_P(BlockRuleStores, ExportedRulesSwitchedOffImportBackSwitchedOffAndKnownRulesKeepTheirState)
{
    StoreDb db(GetParam());
    SKIP_UNLESS_AVAILABLE(db);
    ContactDatabase dm(ContactDatabaseRole::Viewer, db.connectPath);
    dm.openDatabase();
    BlockRuleStore store(&dm.databaseConnection);
    const NumberNormaliser n;
    // Per the expected states below, a third field "still" gives the Silent action; the other
    // lines get Reject.
    store.importLines(linesOf("0900*;Werbung\n+44*;England;still\n0137*;Mehrwert\n"), n);
    std::vector<BlockRule> rules = store.loadRules();
    ASSERT_EQ(rules.size(), 3u);
    // std::ref lets the loop change the vector's elements themselves, so the first two rules are
    // switched off here and in the store.
    for (BlockRule &r : {std::ref(rules[0]), std::ref(rules[1])}) {
        r.enabled = false;
        store.updateRule(r);
    }
    const QByteArray exported = blockListText(store.loadRules());

    // Into an empty store: the same rules, the same states.
    for (const BlockRule &r : rules)
        store.deleteRule(r.id);
    // The exported text carries the off state, so all three come back with the same action and
    // enabled flag.
    const BlockListImport into = store.importLines(linesOf(exported.constData()), n);
    EXPECT_EQ(into.added, 3);
    auto states = [&] {
        std::vector<std::tuple<QString, QString, BlockAction, bool>> out;
        for (const BlockRule &r : store.loadRules())
            out.emplace_back(r.pattern, r.label, r.action, r.enabled);
        return out;
    };
    using S = std::tuple<QString, QString, BlockAction, bool>;
    const std::vector<S> expected{{QStringLiteral("0900*"), QStringLiteral("Werbung"), BlockAction::Reject, false},
                                  {QStringLiteral("+44*"), QStringLiteral("England"), BlockAction::Silent, false},
                                  {QStringLiteral("0137*"), QStringLiteral("Mehrwert"), BlockAction::Reject, true}};
    EXPECT_EQ(states(), expected);
    // A shared list names them again, switched on: the user's choice stays.
    store.importLines(linesOf("0900*;Werbung\n+44*;England;still\n#aus: 0137*;Mehrwert\n"), n);
    EXPECT_EQ(states(), expected);
}

TEST_P(BlockRuleStores, OldDatabaseGetsTheTableFromTheFirstWriterNeverFromTheMonitor)
{
    StoreDb db(GetParam());
    SKIP_UNLESS_AVAILABLE(db);
    {
        ContactDatabase dm(ContactDatabaseRole::Viewer, db.connectPath);
        dm.openDatabase();
        // Removing the table makes the file look like a database created before block rules
        // existed.
        dm.databaseConnection.execDirect(QStringLiteral("DROP TABLE blockrule"));
    }
    {
        // A read-only connection to the same database must not create the table; loading rules
        // through it is expected to throw.
        DatabaseConnection monitor(QStringLiteral("monitor"));
        monitor.ConnectPath = db.connectPath;
        monitor.ReadOnly = true;
        monitor.Connect();
        EXPECT_FALSE(hasBlockRuleTable(monitor));
        // The monitor reads no rules from such a database, and says so.
        EXPECT_THROW(BlockRuleStore(&monitor).loadRules(), EADSDatabaseError);
    }
    // Opening through ContactDatabase as a Viewer creates the table again, empty.
    ContactDatabase viewer(ContactDatabaseRole::Viewer, db.connectPath);
    viewer.openDatabase();
    EXPECT_TRUE(hasBlockRuleTable(viewer.databaseConnection));
    EXPECT_TRUE(BlockRuleStore(&viewer.databaseConnection).loadRules().empty());
}

// SQLite only, because the trigger below uses SQLite's RAISE syntax.
TEST(BlockRuleStore, FailedImportStoresNothing)
{
    StoreDb db(Store::SQLite);
    ContactDatabase dm(ContactDatabaseRole::Viewer, db.connectPath);
    dm.openDatabase();
    BlockRuleStore store(&dm.databaseConnection);
    store.importLines(linesOf("0900*;Werbung\n"), NumberNormaliser());
    // A trigger fails the second insert of the next import halfway through.
    QSqlQuery trigger(dm.databaseConnection.database());
    // The trigger aborts any insert whose pattern is '0180*'.
    ASSERT_TRUE(trigger.exec(QStringLiteral("CREATE TRIGGER nomore BEFORE INSERT ON blockrule WHEN NEW.pattern = '0180*' "
                                            "BEGIN SELECT RAISE(ABORT, 'voll'); END")))
        << trigger.lastError().text().toStdString();
    // The import throws, and 0137*, which was inserted before the failure, is not kept either;
    // only the rule from the first import remains.
    EXPECT_THROW(store.importLines(linesOf("0137*;Mehrwert\n0180*;Service\n"), NumberNormaliser()), EADSDatabaseError);
    ASSERT_EQ(store.loadRules().size(), 1u);
    EXPECT_EQ(store.loadRules()[0].pattern, QStringLiteral("0900*"));
}
