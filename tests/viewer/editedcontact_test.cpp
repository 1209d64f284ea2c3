/*
 * Checks EditedContact, the in-memory edit buffer for a contact and its numbers. addKD derives
 * each entry's stored number forms from country code, area code and number, and cuts long texts.
 * editKD and deleteKD change entries by index and move their state. An out-of-range index is
 * reported through the message box and not followed. Each test holds a RecordingMessages, so it
 * can assert that no message or exactly the expected ones were raised.
 */
#include "viewer/contacts/EditedContact.h"

#include "platform/MessageBox.h"

#include <functional>
#include <gtest/gtest.h>

using platform::RecordingMessages;

namespace {

// Builds an entry from Latin-1 country code, area code and number; state defaults to New and the
// other fields keep their defaults.
EditedNumber komm(const char *lc, const char *vorw, const char *number, uint8_t state = EditedNumber::New)
{
    EditedNumber k;
    k.lc = QString::fromLatin1(lc);
    k.vorw = QString::fromLatin1(vorw);
    k.number = QString::fromLatin1(number);
    k.state = state;
    return k;
}

} // namespace

TEST(MiniKontakt, AddComputesStoredFormsAndCutsTexts)
{
    RecordingMessages messages;
    EditedContact k;
    EditedNumber in = komm("+49", "030", "123 45 67");
    in.id = 7;
    in.cid = 3;
    in.kommbez = QString(25, QLatin1Char('k'));
    in.bemerkung = QString(45, QLatin1Char('b'));
    in.autoreject = true;
    // addKD overwrites derived forms passed in, so these values must not survive.
    in.numberof = QStringLiteral("999"); // ignored: always derived
    in.vorwnumber = QStringLiteral("999");
    in.lcvorwnumber = QStringLiteral("999");
    // addKD returns the index of the new entry, so the second add yields 1.
    EXPECT_EQ(k.addKD(in), 0);
    EXPECT_EQ(k.addKD(komm("", "", "0815")), 1);

    const EditedNumber &e = k.kommData()[0];
    EXPECT_EQ(e.id, 7);
    EXPECT_EQ(e.cid, 3);
    // kommbez is cut from 25 to 20 characters and bemerkung from 45 to 40.
    EXPECT_EQ(e.kommbez, QString(20, QLatin1Char('k')));
    EXPECT_EQ(e.bemerkung, QString(40, QLatin1Char('b')));
    EXPECT_TRUE(e.autoreject);
    EXPECT_EQ(e.state, EditedNumber::New);
    // Worked example: "123 45 67" loses its spaces to give 1234567; area code 030 loses its
    // leading zero to give 301234567; country code +49 loses its plus and is followed by the full
    // area code and number, giving 490301234567.
    EXPECT_EQ(e.numberof, QStringLiteral("1234567"));
    EXPECT_EQ(e.vorwnumber, QStringLiteral("301234567"));
    EXPECT_EQ(e.lcvorwnumber, QStringLiteral("490301234567"));
    // A leading zero of the number itself is dropped too: 0815 becomes 815.
    EXPECT_EQ(k.kommData()[1].numberof, QStringLiteral("815"));

    k.clearKD();
    EXPECT_TRUE(k.kommData().empty());
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST(MiniKontakt, EditAndDeleteKeepNewEntriesNew)
{
    RecordingMessages messages;
    struct Case {
        uint8_t before;
        uint8_t afterEdit;
    };
    // Editing a Stored entry marks it Changed, while New, Changed and Deleted entries keep their
    // state.
    const Case cases[] = {{EditedNumber::Stored, EditedNumber::Changed},
                          {EditedNumber::New, EditedNumber::New},
                          {EditedNumber::Changed, EditedNumber::Changed},
                          {EditedNumber::Deleted, EditedNumber::Deleted}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.before));
        EditedContact k;
        EditedNumber stored = komm("", "030", "1", c.before);
        stored.id = 11;
        stored.cid = 4;
        ASSERT_EQ(k.addKD(stored), 0);
        EditedNumber changed = komm("", "040", "2", EditedNumber::Stored);
        changed.id = 99; // id and owner stay
        changed.cid = 98;
        changed.kommbez = QStringLiteral("Mobil");
        EXPECT_TRUE(k.editKD(changed, 0));
        const EditedNumber &e = k.kommData()[0];
        EXPECT_EQ(e.state, c.afterEdit);
        EXPECT_EQ(e.id, 11);
        EXPECT_EQ(e.cid, 4);
        EXPECT_EQ(e.kommbez, QStringLiteral("Mobil"));
        // Recomputed from the edited values: area code 040 without its zero, then number 2.
        EXPECT_EQ(e.vorwnumber, QStringLiteral("402"));
        EXPECT_TRUE(k.deleteKD(0));
        // Deleting only marks the entry, which stays in the list, so the size is still 1.
        EXPECT_EQ(k.kommData()[0].state, EditedNumber::Deleted);
        EXPECT_EQ(k.kommData().size(), 1u);
    }
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST(MiniKontakt, BadIndexIsReportedNotFollowed)
{
    RecordingMessages messages;
    EditedContact k;
    k.addKD(komm("", "", "1"));
    // Index 1 is past the single entry and -1 is negative; both calls return false and leave the
    // entry unchanged.
    EXPECT_FALSE(k.editKD(komm("", "", "2"), 1));
    EXPECT_FALSE(k.deleteKD(-1));
    EXPECT_EQ(k.kommData()[0].number, QStringLiteral("1"));
    ASSERT_EQ(messages.texts().size(), 2);
    // Each report starts with a caption naming the operation, then a CRLF, then the error kind.
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("# MiniKontakt - EditKD\r\nERangeError / ")));
    EXPECT_TRUE(messages.texts()[1].startsWith(QStringLiteral("# MiniKontakt - DeleteKD\r\nERangeError / ")));
}

TEST(MiniKontakt, SettersCutToColumnLengths)
{
    EditedContact k;
    EXPECT_EQ(k.id(), 0);
    EXPECT_EQ(k.kat(), 0);
    struct Field {
        const char *name;
        std::function<void(EditedContact &, const QString &)> set;
        std::function<QString(const EditedContact &)> get;
        int max;
    };
    // Maximum length per setter: a 100-character text must come back cut to exactly that many
    // characters, and a short one unchanged.
    const Field fields[] = {
        {"anrede", &EditedContact::setAnrede, &EditedContact::anrede, 30},
        {"vname", &EditedContact::setVname, &EditedContact::vname, 30},
        {"name", &EditedContact::setName, &EditedContact::name, 30},
        {"firma", &EditedContact::setFirma, &EditedContact::firma, 50},
        {"titel", &EditedContact::setTitel, &EditedContact::titel, 25},
        {"contbez", &EditedContact::setContbez, &EditedContact::contbez, 80},
        {"str", &EditedContact::setStr, &EditedContact::str, 40},
        {"plz", &EditedContact::setPlz, &EditedContact::plz, 10},
        {"ort", &EditedContact::setOrt, &EditedContact::ort, 35},
        {"zusatz", &EditedContact::setZusatz, &EditedContact::zusatz, 30},
        {"katbez", &EditedContact::setKatbez, &EditedContact::katbez, 30},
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
