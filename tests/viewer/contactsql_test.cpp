// The list and card statements as the frames build them, on the SQLite file
// and on a PostgreSQL server: the same text gives the same German order and
// the same letter filters, umlauts and ß included.
#include "../shared/contactdb_fixture.h"
#include "platform/MessageBox.h"
#include "shared/ContactDatabase.h"
#include "viewer/contacts/ContactFilter.h"
#include "viewer/contacts/ContactStore.h"

#include <gtest/gtest.h>

namespace {

// Thirteen contacts chosen for German ordering: umlauts, ß, lower-case first letters, and Mueller
// beside müller. kat 0 means no category, and only the first four contacts have an address row.
const QByteArray kContacts =
    "INSERT INTO kat (id, katbez) VALUES (1,'Ärzte'),(2,'apotheke'),(3,'Zahn'),(4,'Büro');"
    "INSERT INTO contact (id, contbez, kat) VALUES (1,'Zander',3),(2,'Ärztehaus',1),(3,'apfel',0),"
    "(4,'Anton',2),(5,'Öztürk',0),(6,'Otto',0),(7,'ßler',0),(8,'Sommer',4),(9,'Übel',0),(10,'Ulm',0),"
    "(11,'müller',0),(12,'Mueller',0),(13,'straße',0);"
    "INSERT INTO addr (cid, ort) VALUES (1,'Berlin'),(2,'Bad Tölz'),(3,'Österreich'),(4,'Bremen');";

class ContactSql : public testing::TestWithParam<Store> {
protected:
    // db_ is declared before dm_, so the scratch store exists when dm_ is built. The database is
    // opened only when the store is available, and SetUp then skips the test otherwise.
    ContactSql() : db_(GetParam(), kContacts), dm_(ContactDatabaseRole::Viewer, db_.connectPath)
    {
        if (db_.unavailable.isEmpty())
            dm_.openDatabase();
    }
    void SetUp() override { SKIP_UNLESS_AVAILABLE(db_); }

    // Runs the statement lines and collects the named field of every row in the statement's own
    // order.
    QStringList column(const QStringList &sql, const char *name)
    {
        DatabaseQuery q(&dm_.databaseConnection);
        q.SQL = sql;
        q.Open();
        QStringList out;
        for (q.First(); !q.eof(); q.Next())
            out << q.fieldByName(QLatin1String(name)).asString();
        return out;
    }

    StoreDb db_;
    ContactDatabase dm_;
};
INSTANTIATE_TEST_SUITE_P(Stores, ContactSql, testing::Values(Store::SQLite, Store::PostgreSQL), storeName);

TEST_P(ContactSql, GermanOrderAndLetterFilters)
{
    using namespace viewer;
    // Ä sorts with A and ß as ss, case is ignored, and Mueller comes before müller.
    EXPECT_EQ(column(AllContactsStatement(), "contbez"),
              QString::fromUtf8("Anton apfel Ärztehaus Mueller müller Otto Öztürk Sommer ßler straße Übel Ulm Zander")
                  .split(QLatin1Char(' ')));
    // The empty-list statement must return no rows at all.
    EXPECT_TRUE(column(NoContactsStatement(), "contbez").isEmpty());

    const struct {
        const char *column;
        // The letter is given by its position in the alphabet, as the cases show: 1 is A, 13 is M,
        // 19 is S, 26 is Z.
        int tag;
        const char *direction;
        const char *expected; // in the statement's order
    } cases[] = {
        {"contbez", 1, "ASC", "Anton apfel Ärztehaus"},     // A takes Ä, lower case too
        {"contbez", 15, "ASC", "Otto Öztürk"},
        {"contbez", 19, "ASC", "Sommer ßler straße"},       // S takes ß, sorted as ss
        {"contbez", 21, "DESC", "Ulm Übel"},
        {"contbez", 13, "ASC", "Mueller müller"},
        {"ort", 2, "ASC", "Bad_Tölz Berlin Bremen"},
        {"ort", 15, "ASC", "Österreich"},
        {"katbez", 1, "DESC", "Ärzte apotheke"},
    };
    for (const auto &c : cases) {
        const QString col = QLatin1String(c.column);
        // Each case filters one column by a letter and sorts by that same column. For example,
        // katbez with tag 1 in DESC order gives Ärzte before apotheke.
        const QStringList got = column(ListStatement(LetterCondition(col, c.tag), col, QLatin1String(c.direction)), c.column);
        // Expected texts write a space inside a value as "_" (Bad_Tölz), replaced before comparing
        // with the space-joined result.
        EXPECT_EQ(got.join(QLatin1Char(' ')), QString::fromUtf8(c.expected).replace(QLatin1Char('_'), QLatin1Char(' ')))
            << c.column << " " << c.tag;
    }
    // The card statement takes the same condition. Z leaves only Zander.
    EXPECT_EQ(column(CardStatement(LetterCondition(QStringLiteral("contbez"), 26)), "contbez"),
              QStringList{QStringLiteral("Zander")});

    platform::RecordingMessages messages;
    viewer::ContactStore store(&dm_.databaseConnection);
    QStringList categories;
    // The categories come back in the same German order, and no message may have been shown while
    // reading them.
    for (const auto &k : store.getKategorien())
        categories << k.katbez;
    EXPECT_EQ(categories.join(QLatin1Char(' ')), QString::fromUtf8("apotheke Ärzte Büro Zahn"));
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('\n')).toStdString();
}

} // namespace
