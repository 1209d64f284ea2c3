// Saving, changing and deleting contacts against a scratch database made
// from the real schema; what a failed or refused save leaves behind.
#include "../shared/contactdb_fixture.h"
#include "platform/MessageBox.h"
#include "shared/ContactDatabase.h"
#include "viewer/contacts/ContactEditRules.h"
#include "viewer/contacts/ContactStore.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

using viewer::ContactStore;
using namespace viewer::contactedit;

namespace {

// Makes the number insert fail for a number labelled BOOM, as a full disk or
// a damaged page would in the middle of a save.
const QByteArray kFailingComTrigger =
    "CREATE TRIGGER com_boom BEFORE INSERT ON com WHEN NEW.kommbez = 'BOOM'\n"
    "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;\n"
    "CREATE TRIGGER com_boom_upd BEFORE UPDATE ON com WHEN NEW.kommbez = 'BOOM'\n"
    "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;\n";
// On the server, one plpgsql function serves both inserts and updates. It raises the same text as
// the SQLite triggers, so the message checks hold on both stores.
const QByteArray kFailingComTriggerServer =
    "CREATE FUNCTION com_boom() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN\n"
    "IF NEW.kommbez = 'BOOM' THEN RAISE EXCEPTION 'disk I/O error'; END IF; RETURN NEW; END $$;\n"
    "CREATE TRIGGER com_boom BEFORE INSERT OR UPDATE ON com FOR EACH ROW EXECUTE FUNCTION com_boom();\n";

// Every case runs on the SQLite file and on a PostgreSQL server.
class ContactStoreTest : public ::testing::TestWithParam<Store> {
protected:
    // Each store gets its own form of the failing-number trigger. When the store is unavailable,
    // nothing is opened and SetUp skips the test.
    ContactStoreTest()
        : db_(GetParam(), GetParam() == Store::SQLite ? kFailingComTrigger : kFailingComTriggerServer),
          dm_(ContactDatabaseRole::Viewer, db_.connectPath)
    {
        if (!db_.unavailable.isEmpty())
            return;
        dm_.openDatabase();
        // Records every refresh as (mode, id). The tests expect mode 0 after an insert, 1 after an
        // edit, and no entry after a failed save.
        store_.setRefreshHook([this](int mode, int id) { refreshed_.push_back({mode, id}); });
    }

    // Returns the first column of the first row as an integer. Every query passed in yields
    // exactly one row.
    int count(const QString &sql)
    {
        DatabaseQuery q(&dm_.databaseConnection);
        q.SQL << sql;
        q.Open();
        q.First();
        return q.fieldByName(q.fieldNames().first()).asInteger();
    }

    // A contact with a display name proposed from its parts and a fixed Berlin address, so tests
    // can look for the addr row.
    static EditedContact person(const QString &v, const QString &n, const QString &f = {})
    {
        EditedContact c;
        c.setVname(v);
        c.setName(n);
        c.setFirma(f);
        c.setContbez(ProposedDisplayName(v, n, f));
        c.setStr(QStringLiteral("Hauptstraße 1"));
        c.setPlz(QStringLiteral("10115"));
        c.setOrt(QStringLiteral("Berlin"));
        return c;
    }

    void SetUp() override { SKIP_UNLESS_AVAILABLE(db_); }

    StoreDb db_;
    ContactDatabase dm_;
    // Declared after dm_, so it is built with the connection of an already constructed dm_.
    ContactStore store_{&dm_.databaseConnection};
    // Collects the texts of the messages the store shows. Tests compare them word for word and set
    // the answer to its questions with setAnswer.
    platform::RecordingMessages messages_;
    std::vector<std::pair<int, int>> refreshed_;
};

INSTANTIATE_TEST_SUITE_P(Stores, ContactStoreTest, testing::Values(Store::SQLite, Store::PostgreSQL), storeName);

TEST_P(ContactStoreTest, NewContactIsSavedWholeReadBackAndFoundByTheMonitor)
{
    EditedContact c = person(QStringLiteral("Jürgen"), QStringLiteral("Müller"));
    c.setKatbez(QStringLiteral("Familie"));
    // NumberEntry arguments as used throughout: label, country code, area code, number, note,
    // auto-reject flag.
    c.addKD(NumberEntry(QStringLiteral("Tel.Privat"), QStringLiteral("+49"), QStringLiteral("030"),
                        QStringLiteral("123 45 67"), QStringLiteral("abends"), false));
    c.addKD(NumberEntry(QStringLiteral("Werbung"), {}, QStringLiteral("0800"), QStringLiteral("123456"), {}, true));
    // Added and deleted again before the first save: never written.
    c.addKD(NumberEntry(QStringLiteral("Irrtum"), {}, {}, QStringLiteral("1"), {}, false));
    // Removes the third entry, the one just added, so only two numbers reach the database.
    c.deleteKD(2);

    ASSERT_TRUE(store_.insertConData(&c)) << messages_.texts().join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(messages_.texts().isEmpty());
    EXPECT_EQ(c.id(), 1);  // first contact of an empty database
    EXPECT_EQ(c.kat(), 1); // and its first category
    EXPECT_EQ(c.katbez(), QStringLiteral("Familie"));
    ASSERT_EQ(c.kommData().size(), 2u);
    for (const EditedNumber &k : c.kommData()) {
        EXPECT_GT(k.id, 0);
        EXPECT_EQ(k.cid, 1);
        EXPECT_EQ(k.state, EditedNumber::Stored);
    }
    // Exactly one refresh, mode 0, for the new contact 1.
    EXPECT_EQ(refreshed_, (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM addr WHERE cid = 1 AND ort = 'Berlin'")), 1);

    // The monitor's own connection finds it at once, by each stored form.
    ContactDatabase monitor(ContactDatabaseRole::Monitor, db_.connectPath);
    ASSERT_TRUE(monitor.openDatabase());
    // Keys tried: the number alone; area code without its leading 0 plus number; country code plus
    // the area code as typed plus number. Examples: 30 + 1234567, and 49 + 030 + 1234567. Each
    // must give the display name.
    for (const char *key : {"1234567", "301234567", "490301234567"})
        EXPECT_EQ(monitor.lookupCaller(QLatin1String(key)).label, QStringLiteral("Müller, Jürgen")) << key;
    // The 0800 number was saved with auto-reject, so its lookup reports a reject.
    EXPECT_TRUE(monitor.lookupCaller(QStringLiteral("800123456")).reject);
}

TEST_P(ContactStoreTest, CategoryIsCreatedOnceWhateverTheCaseOfItsLetters)
{
    EditedContact a = person(QStringLiteral("A"), QStringLiteral("Eins"));
    a.setKatbez(QStringLiteral("Kunden"));
    ASSERT_TRUE(store_.insertConData(&a));

    EditedContact b = person(QStringLiteral("B"), QStringLiteral("Zwei"));
    b.setKatbez(QStringLiteral("KUNDEN"));
    // CategoryIdOf finds the stored Kunden despite the different case, so this save reuses its id
    // instead of adding a category.
    b.setKat(CategoryIdOf(b.katbez(), store_.getKategorien()));
    ASSERT_TRUE(store_.insertConData(&b));
    EXPECT_EQ(b.kat(), a.kat());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM kat")), 1);
}

TEST_P(ContactStoreTest, EditAppliesEachNumberByItsState)
{
    EditedContact c = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    c.addKD(NumberEntry(QStringLiteral("Büro"), {}, QStringLiteral("089"), QStringLiteral("111"), {}, false));
    c.addKD(NumberEntry(QStringLiteral("Alt"), {}, QStringLiteral("089"), QStringLiteral("222"), {}, false));
    ASSERT_TRUE(store_.insertConData(&c));
    const int id = c.id();

    EditedContact e;
    ASSERT_TRUE(store_.getDSID_Data(&e, id));
    e.setName(QStringLiteral("Berg-Hof"));
    e.setContbez(ProposedDisplayName(e.vname(), e.name(), e.firma()));
    // Entry 0 gets a new number and auto-reject. Entry 1 is marked deleted.
    e.editKD(NumberEntry(QStringLiteral("Büro"), {}, QStringLiteral("089"), QStringLiteral("333"), {}, true), 0);
    e.deleteKD(1);
    // New in this form, then changed: inserted once with the changed values.
    const int added = e.addKD(NumberEntry(QStringLiteral("Neu"), {}, {}, QStringLiteral("444"), {}, false));
    e.editKD(NumberEntry(QStringLiteral("Neu"), {}, {}, QStringLiteral("555"), {}, false), added);
    // New and deleted again: W9 with id 0 deletes nothing.
    e.deleteKD(e.addKD(NumberEntry(QStringLiteral("Weg"), {}, {}, QStringLiteral("666"), {}, false)));

    ASSERT_TRUE(store_.editConData(&e)) << messages_.texts().join(QStringLiteral("\n")).toStdString();
    // The edit refreshes with mode 1 and the contact's id.
    EXPECT_EQ(refreshed_.back(), (std::pair<int, int>{1, id}));
    // The display name is proposed afresh from the changed surname.
    EXPECT_EQ(e.contbez(), QStringLiteral("Berg-Hof, Anna"));
    QStringList numbers;
    for (const EditedNumber &k : e.kommData())
        numbers << k.number + (k.autoreject ? QStringLiteral("!") : QString());
    numbers.sort();
    // "!" marks auto-reject. The list is sorted so the order of kommData does not matter.
    EXPECT_EQ(numbers, (QStringList{"333!", "555"}));
    // vorwnumber joins the area code without its leading 0 to the number: 089 and 333 give 89333.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM com WHERE vorwnumber = '89333' AND numberof = '333'")), 1);

    // Deleting the contact also removes its address and number rows.
    ASSERT_TRUE(store_.deleteDS(id));
    EXPECT_EQ(count(QStringLiteral("SELECT (SELECT count(*) FROM contact) + (SELECT count(*) FROM addr)"
                                   " + (SELECT count(*) FROM com)")),
              0);
}

TEST_P(ContactStoreTest, AFailureInTheMiddleOfASaveLeavesNothingBehind)
{
    EditedContact c = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    c.setKatbez(QStringLiteral("Neu angelegt"));
    c.addKD(NumberEntry(QStringLiteral("Gut"), {}, {}, QStringLiteral("111"), {}, false));
    // This second number hits the trigger after the contact, address, new category and first
    // number were already written.
    c.addKD(NumberEntry(QStringLiteral("BOOM"), {}, {}, QStringLiteral("222"), {}, false));
    EXPECT_FALSE(store_.insertConData(&c));
    ASSERT_EQ(messages_.texts().size(), 1);
    // The message gives the failing step's header, the error class and the database's own text,
    // then the closing line.
    EXPECT_TRUE(messages_.texts()[0].startsWith(QStringLiteral("# Kalvio - InsertComDB\r\nEADSDatabaseError / ")));
    EXPECT_TRUE(messages_.texts()[0].contains(QStringLiteral("disk I/O error")));
    EXPECT_TRUE(messages_.texts()[0].endsWith(QStringLiteral("\r\nKontaktdaten können nicht gespeichert werden.")));
    // kat is counted too: the category created for this save is rolled back with everything else.
    EXPECT_EQ(count(QStringLiteral("SELECT (SELECT count(*) FROM contact) + (SELECT count(*) FROM addr)"
                                   " + (SELECT count(*) FROM com) + (SELECT count(*) FROM kat)")),
              0);
    EXPECT_EQ(c.kat(), 0) << "the rolled-back category id must not stay on the contact";
    EXPECT_TRUE(refreshed_.empty());

    // A failed change keeps the stored contact as it was, and the entry states
    // so that saving again retries everything.
    c.clearKD();
    c.addKD(NumberEntry(QStringLiteral("Gut"), {}, {}, QStringLiteral("111"), {}, false));
    ASSERT_TRUE(store_.insertConData(&c));
    messages_.clear();
    c.setName(QStringLiteral("Geändert"));
    // Making entry 0 a BOOM number fails the number update after the contact row was already
    // changed.
    c.editKD(NumberEntry(QStringLiteral("BOOM"), {}, {}, QStringLiteral("999"), {}, false), 0);
    EXPECT_FALSE(store_.editConData(&c));
    EXPECT_TRUE(messages_.texts().value(0).startsWith(QStringLiteral("# Kalvio - EditOneComData\r\n")));
    // The surname is still Berg, because the contact update was rolled back with the number.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM contact WHERE name = 'Berg'")), 1);
    EXPECT_EQ(c.kommData()[0].state, EditedNumber::Changed);
}

// Another desk (or window) deletes the contact a form has open, and maybe a
// new contact takes its id: the form's save writes nothing anywhere.
TEST_P(ContactStoreTest, ASaveNeverLandsOnAContactThatIsGoneOrReplaced)
{
    struct Case {
        const char *name;
        bool replaced; // a new contact took the freed id
    };
    // Each case uses a fresh second desk. Its store fails the test on any message, so only the
    // fixture's store may complain.
    for (const Case &t : {Case{"deleted", false}, Case{"replaced by a new contact", true}}) {
        SCOPED_TRACE(t.name);
        ContactDatabase otherDesk(ContactDatabaseRole::Viewer, db_.connectPath);
        ASSERT_TRUE(otherDesk.openDatabase());
        ContactStore other(&otherDesk.databaseConnection);
        other.setErrorSink([](const QString &text) { ADD_FAILURE() << text.toStdString(); });

        EditedContact stored = person(QStringLiteral("Alt"), QStringLiteral("Weg"));
        stored.addKD(NumberEntry(QStringLiteral("Tel"), {}, QStringLiteral("030"), QStringLiteral("111"), {}, true));
        ASSERT_TRUE(other.insertConData(&stored));
        EditedContact form;
        // The form loads the contact through the fixture's connection before the other desk
        // deletes it.
        ASSERT_TRUE(store_.getDSID_Data(&form, stored.id()));
        ASSERT_TRUE(other.deleteDS(stored.id()));
        EditedContact newcomer = person(QStringLiteral("Neu"), QStringLiteral("Andere"));
        if (t.replaced) {
            ASSERT_TRUE(other.insertConData(&newcomer));
            // The replaced case proves something only when the new row really has the freed id.
            ASSERT_EQ(newcomer.id(), stored.id());
        }

        messages_.clear();
        messages_.setAnswer(false); // "Trotzdem speichern?" Nein
        form.setOrt(QStringLiteral("Hamburg"));
        // The form changes both the address and the number. Neither may be written.
        form.editKD(NumberEntry(QStringLiteral("Tel"), {}, QStringLiteral("030"), QStringLiteral("222"), {}, true), 0);
        EXPECT_FALSE(store_.editConData(&form));
        if (t.replaced) {
            // The store sees the row is not the one the form loaded and asks. With No, the
            // newcomer keeps its own name and the Berlin address from person().
            EXPECT_EQ(messages_.texts(), QStringList{ContactStore::kChangedMeanwhile});
            EditedContact after;
            ASSERT_TRUE(store_.getDSID_Data(&after, newcomer.id()));
            EXPECT_EQ(after.name(), QStringLiteral("Andere"));
            EXPECT_EQ(after.ort(), QStringLiteral("Berlin"));
        } else {
            // When the row is gone, a not-found message is shown instead of a question, and the
            // table stays empty.
            EXPECT_EQ(messages_.texts(),
                      QStringList{QStringLiteral("# Kalvio - EditConData\r\nKontakt konnte in der Datenbank nicht "
                                                 "gefunden werden!\r\nKontakt kann nicht gespeichert werden.")});
            EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM contact")), 0);
        }
        // No orphan (or marked) number rows for the next contact to inherit.
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM com WHERE autoreject")), 0);
        // The Hamburg address was not written for either case.
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM addr WHERE ort = 'Hamburg'")), 0);
        if (t.replaced) {
            // The newcomer is removed so no contact is left when the loop ends.
            ASSERT_TRUE(other.deleteDS(newcomer.id()));
        }
    }
    // Puts the answer back to Yes.
    messages_.setAnswer(true);
}

// Two desks change the same contact, one the first name, the other the street.
TEST_P(ContactStoreTest, AChangeFromAnotherDeskIsNotBlankedWithoutAsking)
{
    EditedContact c = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    ASSERT_TRUE(store_.insertConData(&c));
    // Both passes use the one stored contact, so the second pass starts from whatever the first
    // left.
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "Ja" : "Nein");
        ContactDatabase otherDesk(ContactDatabaseRole::Viewer, db_.connectPath);
        ASSERT_TRUE(otherDesk.openDatabase());
        ContactStore other(&otherDesk.databaseConnection);
        EditedContact here, there;
        ASSERT_TRUE(store_.getDSID_Data(&here, c.id()));
        ASSERT_TRUE(other.getDSID_Data(&there, c.id()));
        there.setVname(overwrite ? QStringLiteral("Anne") : QStringLiteral("Annika"));
        // The other desk loaded the current row, so its save goes through without a question.
        ASSERT_TRUE(other.editConData(&there));

        messages_.clear();
        messages_.setAnswer(overwrite);
        here.setStr(overwrite ? QStringLiteral("Ja-Weg 2") : QStringLiteral("Nein-Weg 1"));
        // The row changed after the form loaded it, so the store asks, and the answer decides the
        // result.
        EXPECT_EQ(store_.editConData(&here), overwrite);
        EXPECT_EQ(messages_.texts(), QStringList{ContactStore::kChangedMeanwhile});
        EditedContact now;
        ASSERT_TRUE(store_.getDSID_Data(&now, c.id()));
        // Ja: the form's own values win, the other desk's name included.
        EXPECT_EQ(now.vname(), overwrite ? here.vname() : there.vname());
        // With No, the street stays as person() set it.
        EXPECT_EQ(now.str(), overwrite ? QStringLiteral("Ja-Weg 2") : QStringLiteral("Hauptstraße 1"));

        // The form's own saves, one after the other, ask nothing.
        messages_.clear();
        // now was loaded after the conflict. The form's own earlier save must not count as a
        // change made elsewhere.
        now.setPlz(QStringLiteral("20095"));
        EXPECT_TRUE(store_.editConData(&now));
        now.setPlz(QStringLiteral("20097"));
        EXPECT_TRUE(store_.editConData(&now));
        EXPECT_TRUE(messages_.texts().isEmpty()) << messages_.texts().join(QStringLiteral("|")).toStdString();
    }
    messages_.setAnswer(true);
}

// A number row deleted meanwhile: its change is not found and nothing of the save stays.
TEST_P(ContactStoreTest, ANumberGoneMeanwhileFailsTheWholeSave)
{
    EditedContact c = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    c.addKD(NumberEntry(QStringLiteral("Tel"), {}, {}, QStringLiteral("111"), {}, false));
    ASSERT_TRUE(store_.insertConData(&c));
    // Removes the number row behind the store's back, on the same connection.
    DatabaseQuery del(&dm_.databaseConnection);
    del.SQL << QStringLiteral("DELETE FROM com");
    del.execSQL();
    messages_.clear();
    c.setName(QStringLiteral("Geändert"));
    // Changes entry 0, whose row no longer exists.
    c.editKD(NumberEntry(QStringLiteral("Tel"), {}, {}, QStringLiteral("222"), {}, false), 0);
    EXPECT_FALSE(store_.editConData(&c));
    EXPECT_EQ(messages_.texts(), QStringList{QStringLiteral("# Kalvio - EditOneComData\r\nRufnummer konnte in der "
                                                            "Datenbank nicht gefunden werden!\r\nKontaktdaten "
                                                            "können nicht gespeichert werden.")});
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM contact WHERE name = 'Berg'")), 1);
    // The failed save neither re-inserts the missing number nor keeps the name change.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM com")), 0);
}

// A contact made with another tool may lack its address row.
TEST_P(ContactStoreTest, AnAddressTypedForAContactWithoutAddressRowIsStored)
{
    DatabaseQuery add(&dm_.databaseConnection);
    // A contact row with no addr row, as another tool might leave it.
    add.SQL << QStringLiteral("INSERT INTO contact (id,vname,name,contbez) VALUES (7,'Ohne','Adresse','Adresse, Ohne')");
    add.execSQL();
    EditedContact c;
    ASSERT_TRUE(store_.getDSID_Data(&c, 7));
    c.setOrt(QStringLiteral("Ulm"));
    c.setPlz(QStringLiteral("89073"));
    // The save has to add the address row, since there is none to update.
    ASSERT_TRUE(store_.editConData(&c)) << messages_.texts().join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM addr WHERE cid = 7 AND ort = 'Ulm' AND plz = '89073'")), 1);
    EditedContact r;
    ASSERT_TRUE(store_.getDSID_Data(&r, 7));
    EXPECT_EQ(r.ort(), QStringLiteral("Ulm"));
}

// The save commits but reading it back fails: the next save changes the
// contact instead of inserting it a second time.
TEST_P(ContactStoreTest, ACommittedSaveIsNotInsertedAgainWhenItsReadBackFailed)
{
    const bool server = GetParam() != Store::SQLite;
    QString viewSql;
    if (!server) {
        DatabaseQuery q(&dm_.databaseConnection);
        // On SQLite the view is dropped and later recreated from its saved CREATE text. On the
        // server it is renamed away and back.
        q.SQL << QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'contactforlistview'");
        q.Open();
        viewSql = q.fieldByName(QStringLiteral("sql")).asString();
        ASSERT_FALSE(viewSql.isEmpty());
    }
    // Without the list view, reading the saved contact back fails after the commit.
    dm_.databaseConnection.execDirect(server ? QStringLiteral("ALTER VIEW contactforlistview RENAME TO hidden_view")
                                             : QStringLiteral("DROP VIEW contactforlistview"));
    EditedContact c = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    c.addKD(NumberEntry(QStringLiteral("Tel"), {}, {}, QStringLiteral("111"), {}, false));
    // The save is reported as done because its data were committed. The one message comes from the
    // read-back.
    EXPECT_TRUE(store_.insertConData(&c));
    EXPECT_EQ(messages_.texts().size(), 1); // the read-back's message
    // The id stays on the contact, so the next save is an edit.
    EXPECT_EQ(c.id(), 1);
    dm_.databaseConnection.execDirect(server ? QStringLiteral("ALTER VIEW hidden_view RENAME TO contactforlistview")
                                             : viewSql);

    c.setName(QStringLiteral("Berg-Hof"));
    ASSERT_TRUE(store_.editConData(&c)) << messages_.texts().join(QStringLiteral("\n")).toStdString();
    // One contact and one number: the edit changed the row instead of inserting a second copy.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM contact")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM com")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM contact WHERE name = 'Berg-Hof'")), 1);
}

// Saves inside an outer write: a failing one drops only itself, and the outer
// write decides for the rest.
TEST_P(ContactStoreTest, NestedSavesRollBackOnlyThemselves)
{
    // Opens an outer write that the following saves run inside.
    store_.BeginWrite();
    EditedContact good = person(QStringLiteral("A"), QStringLiteral("Gut"));
    EditedContact bad = person(QStringLiteral("B"), QStringLiteral("Schlecht"));
    bad.addKD(NumberEntry(QStringLiteral("BOOM"), {}, {}, QStringLiteral("1"), {}, false));
    EXPECT_TRUE(store_.insertConData(&good));
    // The failing save rolls back only its own rows and leaves the outer write open.
    EXPECT_FALSE(store_.insertConData(&bad));
    EXPECT_TRUE(store_.inWrite());
    store_.commitWrite();
    EXPECT_FALSE(store_.inWrite());
    // Only the good contact was committed by the outer write.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM contact")), 1);

    store_.BeginWrite();
    EditedContact dropped = person(QStringLiteral("C"), QStringLiteral("Verworfen"));
    EXPECT_TRUE(store_.insertConData(&dropped));
    // Rolling back the outer write also drops a nested save that had succeeded.
    store_.rollbackWrite();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM contact")), 1);
}

TEST_P(ContactStoreTest, TextsAreStoredAsTyped)
{
    // Quotes, ampersand, angle brackets, apostrophe and ß, padded with 80 x so the label exceeds
    // 80 characters.
    const QString label = QStringLiteral("\"Ärzte\" & <Söhne> 'Praxis' ß") + QString(80, QLatin1Char('x'));
    EditedContact c = person(QStringLiteral("O'Brien"), QStringLiteral("\"Müller\" & <Co>"));
    c.setContbez(label);
    c.setKatbez(QStringLiteral("Größe & <Maß>"));
    c.addKD(NumberEntry(QStringLiteral("Büro \"1\" & <2>"), QStringLiteral("+49"), QStringLiteral("30"),
                        QStringLiteral("12'34"), QStringLiteral("ü; DROP TABLE com; --"), false));
    ASSERT_TRUE(store_.insertConData(&c));
    EditedContact r;
    ASSERT_TRUE(store_.getDSID_Data(&r, c.id()));
    // The display name is cut to its first 80 characters. The other texts come back unchanged.
    EXPECT_EQ(r.contbez(), label.left(80));
    EXPECT_EQ(r.contbez().size(), 80);
    EXPECT_EQ(r.name(), QStringLiteral("\"Müller\" & <Co>"));
    EXPECT_EQ(r.vname(), QStringLiteral("O'Brien"));
    EXPECT_EQ(r.katbez(), QStringLiteral("Größe & <Maß>"));
    ASSERT_EQ(r.kommData().size(), 1u);
    EXPECT_EQ(r.kommData()[0].kommbez, QStringLiteral("Büro \"1\" & <2>"));
    EXPECT_EQ(r.kommData()[0].bemerkung, QStringLiteral("ü; DROP TABLE com; --"));
    // The lookup number is built from country code without "+", area code, and number without its
    // apostrophe: +49, 30 and 12'34 give 49301234.
    EXPECT_EQ(r.kommData()[0].lcvorwnumber, QStringLiteral("4930 1234").remove(QLatin1Char(' ')));
}

TEST_P(ContactStoreTest, RefusedSavesShowTheOperationsMessages)
{
    EditedContact c = person(QStringLiteral("A"), QStringLiteral("B"));
    // The messages arrive in call order: first the one for the missing contact data, then the one
    // for the unknown id 4711.
    EXPECT_FALSE(store_.insertConData(nullptr));
    EXPECT_FALSE(store_.getDSID_Data(&c, 4711));
    EXPECT_EQ(messages_.texts(),
              (QStringList{QStringLiteral("# Kalvio - InsertConData\r\nDatentyp ist nicht initialisiert!\r\n"
                                          "Kontakt kann nicht gespeichert werden."),
                           QStringLiteral("# Kalvio - GetDSID_Data\r\nKontakt konnte in der Datenbank nicht "
                                          "gefunden werden!\r\nAufgabe kann nicht durchgeführt werden.")}));
    messages_.clear();

    // With the database closed, each operation refuses with a no-connection message carrying its
    // own header and closing line.
    dm_.closeDatabase();
    EXPECT_FALSE(store_.insertConData(&c));
    EXPECT_FALSE(store_.editConData(&c));
    EXPECT_FALSE(store_.getDSID_Data(&c, 1));
    EXPECT_EQ(messages_.texts(),
              (QStringList{QStringLiteral("# Kalvio - InsertConData\r\nKeine Verbindung zur Datenbank!\r\n"
                                          "Kontakt kann nicht gespeichert werden."),
                           QStringLiteral("# Kalvio - EditConData\r\nKeine Verbindung zur Datenbank!\r\n"
                                          "Kontakt kann nicht gespeichert werden."),
                           QStringLiteral("# Kalvio - GetDSID_Data\r\nKeine Verbindung zur Datenbank!\r\n"
                                          "Aufgabe kann nicht durchgeführt werden.")}));
}

TEST_P(ContactStoreTest, ReadOnlyAndLockedDatabasesRefuseTheSaveWithAMessage)
{
    EditedContact c = person(QStringLiteral("A"), QStringLiteral("B"));
    // The flag is set and the database reopened. The insert must then fail with a database error
    // message.
    dm_.databaseConnection.ReadOnly = true;
    dm_.openDatabase();
    EXPECT_FALSE(store_.insertConData(&c));
    ASSERT_EQ(messages_.texts().size(), 1);
    EXPECT_TRUE(messages_.texts()[0].startsWith(QStringLiteral("# Kalvio - "))) << messages_.texts()[0].toStdString();
    EXPECT_TRUE(messages_.texts()[0].contains(QStringLiteral("EADSDatabaseError / ")));
    messages_.clear();

    if (GetParam() != Store::SQLite)
        return; // a server's lock waits are its own (lock_timeout)
    dm_.databaseConnection.ReadOnly = false;
    dm_.openDatabase();
    // Another program holds the write lock for longer than the wait.
    {
        // A second Qt connection, under the name "locker", to the same SQLite file.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        other.setDatabaseName(db_.connectPath);
        ASSERT_TRUE(other.open());
        QSqlQuery lock(other);
        // BEGIN IMMEDIATE takes the write lock at once and holds it through the insert below.
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        EXPECT_FALSE(store_.insertConData(&c));
        lock.exec(QStringLiteral("ROLLBACK"));
    }
    // Called only after the block, once other and lock are destroyed, because Qt expects no
    // QSqlDatabase or QSqlQuery still using a connection when it is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    ASSERT_EQ(messages_.texts().size(), 1);
    EXPECT_TRUE(messages_.texts()[0].startsWith(QStringLiteral("# Kalvio - InsertConData\r\nEADSDatabaseError / ")));
    EXPECT_TRUE(messages_.texts()[0].contains(QStringLiteral("locked"))) << messages_.texts()[0].toStdString();
    // The refused insert left no contact behind.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM contact")), 0);

    // Once the lock is gone the same contact saves.
    messages_.clear();
    EXPECT_TRUE(store_.insertConData(&c));
}

} // namespace

namespace {

// The server restarted while kalvio stays open: the next reads and saves
// work on a new connection; a save that was under way when the connection
// went is reported as failed, never as saved.
TEST(ContactStoreServer, ViewerCarriesOnAfterAServerRestart)
{
    // PostgreSQL only. The test is skipped when no server is available.
    StoreDb db(Store::PostgreSQL);
    SKIP_UNLESS_AVAILABLE(db);
    // The shared scratch server, which the test stops and starts.
    ScratchPostgres *server = ScratchPostgres::shared();
    platform::RecordingMessages messages;
    ContactDatabase dm(ContactDatabaseRole::Viewer, db.connectPath);
    ASSERT_TRUE(dm.openDatabase());
    ContactStore store(&dm.databaseConnection);
    // A minimal contact: surname and display name only.
    auto contact = [](const char *name) {
        EditedContact c;
        c.setName(QString::fromUtf8(name));
        c.setContbez(QString::fromUtf8(name));
        return c;
    };
    EditedContact first = contact("Erster");
    ASSERT_TRUE(store.insertConData(&first));

    ASSERT_TRUE(server->stop());
    ASSERT_TRUE(server->start());
    EditedContact read;
    // After the restart, the read and the insert must succeed on a new connection without showing
    // any message.
    EXPECT_TRUE(store.getDSID_Data(&read, first.id()));
    EditedContact second = contact("Zweiter");
    EXPECT_TRUE(store.insertConData(&second));
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('\n')).toStdString();

    // An import's outer write loses its connection half-way.
    store.BeginWrite();
    EditedContact third = contact("Dritter");
    // Saved inside the outer write, on the connection that then goes away.
    EXPECT_TRUE(store.insertConData(&third));
    ASSERT_TRUE(server->stop());
    ASSERT_TRUE(server->start());
    EditedContact fourth = contact("Vierter");
    // Fails, because the outer write's connection is gone.
    EXPECT_FALSE(store.insertConData(&fourth));
    // The commit throws, and rollbackWrite must still end the write state.
    EXPECT_THROW(store.commitWrite(), EADSDatabaseError);
    store.rollbackWrite();
    EXPECT_FALSE(store.inWrite());

    DatabaseQuery q(&dm.databaseConnection);
    q.SQL << QStringLiteral("SELECT contbez FROM contact ORDER BY id");
    q.Open();
    QStringList names;
    for (q.First(); !q.eof(); q.Next())
        names << q.fieldByName(QStringLiteral("contbez")).asString();
    // Only the two contacts saved outside the outer write remain. The third was lost with the
    // outer transaction, although its insert returned true.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Erster"), QStringLiteral("Zweiter")}));
}

} // namespace
