/*
 * Checks TvmMiniKontakt's list of TvmKomm entries and its text setters. AddKD appends an entry and
 * returns its index, works out numberof, vorwnumber and lcvorwnumber from lc, vorw and number, and
 * cuts kommbez and bemerkung. EditKD replaces an entry's data but keeps its id and cid, while
 * DeleteKD only marks the entry. A bad index makes either call return false and report a message.
 * RecordingMessages collects those texts, so the other tests can check that none was raised.
 */
#include "viewer/MiniContact.h"

#include "platform/MessageBox.h"

#include <functional>
#include <gtest/gtest.h>

using platform::RecordingMessages;

namespace {

// Builds an entry from Latin-1 texts for country code, area code and number, with the state New
// unless given; every other field keeps its default.
TvmKomm komm(const char *lc, const char *vorw, const char *number, uint8_t state = TvmKomm::New)
{
    TvmKomm k;
    k.lc = QString::fromLatin1(lc);
    k.vorw = QString::fromLatin1(vorw);
    k.number = QString::fromLatin1(number);
    k.state = state;
    return k;
}

} // namespace

TEST(MiniKontakt, AddComputesStoredFormsAndCutsTexts)
{
    // Collects the texts of the message boxes raised while it is in scope; the test ends by
    // requiring none.
    RecordingMessages messages;
    TvmMiniKontakt k;
    TvmKomm in = komm("+49", "030", "123 45 67");
    in.id = 7;
    in.cid = 3;
    in.kommbez = QString(25, QLatin1Char('k'));
    in.bemerkung = QString(45, QLatin1Char('b'));
    in.autoreject = true;
    // The three "999" values are overwritten, because AddKD works the stored forms out from lc,
    // vorw and number.
    in.numberof = QStringLiteral("999"); // ignored: always derived
    in.vorwnumber = QStringLiteral("999");
    in.lcvorwnumber = QStringLiteral("999");
    // Worked example: "+49", "030" and "123 45 67" give numberof "1234567" with the blanks
    // dropped, vorwnumber "30" + "1234567", and lcvorwnumber "49" + "301234567", without the plus
    // sign or the area code's leading zero.
    EXPECT_EQ(k.AddKD(in), 0);
    // The second entry gets index 1; its number "0815" is stored as "815", losing its leading
    // zero.
    EXPECT_EQ(k.AddKD(komm("", "", "0815")), 1);

    const TvmKomm &e = k.KommData()[0];
    EXPECT_EQ(e.id, 7);
    EXPECT_EQ(e.cid, 3);
    EXPECT_EQ(e.kommbez, QString(20, QLatin1Char('k')));
    EXPECT_EQ(e.bemerkung, QString(40, QLatin1Char('b')));
    EXPECT_TRUE(e.autoreject);
    EXPECT_EQ(e.state, TvmKomm::New);
    EXPECT_EQ(e.numberof, QStringLiteral("1234567"));
    EXPECT_EQ(e.vorwnumber, QStringLiteral("301234567"));
    EXPECT_EQ(e.lcvorwnumber, QStringLiteral("490301234567"));
    EXPECT_EQ(k.KommData()[1].numberof, QStringLiteral("815"));

    k.ClearKD();
    EXPECT_TRUE(k.KommData().empty());
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST(MiniKontakt, EditAndDeleteKeepNewEntriesNew)
{
    RecordingMessages messages;
    struct Case {
        uint8_t before;
        uint8_t afterEdit;
    };
    // An edit changes only the state Stored, which becomes Changed; New, Changed and Deleted
    // entries keep their state.
    const Case cases[] = {{TvmKomm::Stored, TvmKomm::Changed},
                          {TvmKomm::New, TvmKomm::New},
                          {TvmKomm::Changed, TvmKomm::Changed},
                          {TvmKomm::Deleted, TvmKomm::Deleted}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.before));
        TvmMiniKontakt k;
        TvmKomm stored = komm("", "030", "1", c.before);
        stored.id = 11;
        stored.cid = 4;
        ASSERT_EQ(k.AddKD(stored), 0);
        // The state Stored and the new id and cid are not taken over; only the texts and number
        // parts are.
        TvmKomm changed = komm("", "040", "2", TvmKomm::Stored);
        changed.id = 99; // id and owner stay
        changed.cid = 98;
        changed.kommbez = QStringLiteral("Mobil");
        EXPECT_TRUE(k.EditKD(changed, 0));
        const TvmKomm &e = k.KommData()[0];
        EXPECT_EQ(e.state, c.afterEdit);
        EXPECT_EQ(e.id, 11);
        EXPECT_EQ(e.cid, 4);
        EXPECT_EQ(e.kommbez, QStringLiteral("Mobil"));
        // "040" and "2" give "402": the area code loses its leading zero.
        EXPECT_EQ(e.vorwnumber, QStringLiteral("402"));
        // Deleting marks the entry Deleted whatever its state was, New included, and leaves it in
        // the list.
        EXPECT_TRUE(k.DeleteKD(0));
        EXPECT_EQ(k.KommData()[0].state, TvmKomm::Deleted);
        EXPECT_EQ(k.KommData().size(), 1u);
    }
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST(MiniKontakt, BadIndexIsReportedNotFollowed)
{
    RecordingMessages messages;
    TvmMiniKontakt k;
    k.AddKD(komm("", "", "1"));
    // Index 1 is one past the single entry, and -1 is below the first; neither call changes the
    // list.
    EXPECT_FALSE(k.EditKD(komm("", "", "2"), 1));
    EXPECT_FALSE(k.DeleteKD(-1));
    EXPECT_EQ(k.KommData()[0].number, QStringLiteral("1"));
    ASSERT_EQ(messages.texts().size(), 2);
    // Each report starts with the class and method and the error kind.
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("# TvmMiniKontakt - EditKD\r\nERangeError / ")));
    EXPECT_TRUE(messages.texts()[1].startsWith(QStringLiteral("# TvmMiniKontakt - DeleteKD\r\nERangeError / ")));
}

TEST(MiniKontakt, SettersCutToColumnLengths)
{
    TvmMiniKontakt k;
    EXPECT_EQ(k.id(), 0);
    EXPECT_EQ(k.kat(), 0);
    struct Field {
        const char *name;
        std::function<void(TvmMiniKontakt &, const QString &)> set;
        std::function<QString(const TvmMiniKontakt &)> get;
        int max;
    };
    // The maximum length of each setter's field; a longer text keeps only its first characters.
    const Field fields[] = {
        {"anrede", &TvmMiniKontakt::setAnrede, &TvmMiniKontakt::anrede, 30},
        {"vname", &TvmMiniKontakt::setVname, &TvmMiniKontakt::vname, 30},
        {"name", &TvmMiniKontakt::setName, &TvmMiniKontakt::name, 30},
        {"firma", &TvmMiniKontakt::setFirma, &TvmMiniKontakt::firma, 50},
        {"titel", &TvmMiniKontakt::setTitel, &TvmMiniKontakt::titel, 25},
        {"contbez", &TvmMiniKontakt::setContbez, &TvmMiniKontakt::contbez, 80},
        {"str", &TvmMiniKontakt::setStr, &TvmMiniKontakt::str, 40},
        {"plz", &TvmMiniKontakt::setPlz, &TvmMiniKontakt::plz, 10},
        {"ort", &TvmMiniKontakt::setOrt, &TvmMiniKontakt::ort, 35},
        {"zusatz", &TvmMiniKontakt::setZusatz, &TvmMiniKontakt::zusatz, 30},
        {"katbez", &TvmMiniKontakt::setKatbez, &TvmMiniKontakt::katbez, 30},
    };
    const QString longText(100, QLatin1Char('x'));
    for (const Field &f : fields) {
        SCOPED_TRACE(f.name);
        f.set(k, longText);
        EXPECT_EQ(f.get(k), longText.left(f.max));
        f.set(k, QStringLiteral("kurz"));
        EXPECT_EQ(f.get(k), QStringLiteral("kurz"));
    }
}
