/*
 * Tests TCallerSetObject's empty state and its per-field length limits, the service and reason
 * text helpers, and TvmMiniKontakt's list of TvmKomm entries. In that list, AddKD, EditKD and
 * DeleteKD keep a state for each entry and derive several number forms. The MiniKontakt tests
 * share a small builder that fills lc, vorw, number and state. They catch message boxes in
 * RecordingMessages so that range errors can be checked as texts.
 */
#include "shared/_tvc.h"

#include "platform/MessageBox.h"

#include <functional>
#include <gtest/gtest.h>

using platform::RecordingMessages;

TEST(CallerSetObject, StartsEmptyAndCutsTextsToTheirFields)
{
    TCallerSetObject c;
    EXPECT_EQ(c.Service(), -1);
    EXPECT_EQ(c.LogPosition(), -1);
    EXPECT_EQ(c.CallTime(), 0.0);
    EXPECT_EQ(c.Line(), nullptr);
    EXPECT_TRUE(c.Caller().isEmpty());

    struct Field {
        const char *name;
        // std::function lets setter and getter member pointers share one table with a common call
        // form.
        std::function<void(TCallerSetObject &, const QString &)> set;
        std::function<QString(const TCallerSetObject &)> get;
        int max;
    };
    const Field fields[] = {
        {"CallerName", &TCallerSetObject::setCallerName, &TCallerSetObject::CallerName, 50},
        {"Caller", &TCallerSetObject::setCaller, &TCallerSetObject::Caller, 25},
        {"CallerSubaddress", &TCallerSetObject::setCallerSubaddress, &TCallerSetObject::CallerSubaddress, 25},
        {"CalledNumber", &TCallerSetObject::setCalledNumber, &TCallerSetObject::CalledNumber, 25},
        {"MsnName", &TCallerSetObject::setMsnName, &TCallerSetObject::MsnName, 30},
        {"Status", &TCallerSetObject::setStatus, &TCallerSetObject::Status, 15},
    };
    // This text has 62 characters, more than every limit; the largest limit is 50.
    const QString longText = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    for (const Field &f : fields) {
        SCOPED_TRACE(f.name);
        f.set(c, longText);
        EXPECT_EQ(f.get(c), longText.left(f.max));
        // Setting the same text again must give the same cut result, and the shorter text
        // afterwards must fully replace the cut one.
        f.set(c, longText); // the same text again changes nothing
        EXPECT_EQ(f.get(c), longText.left(f.max));
        f.set(c, QStringLiteral("kurz"));
        EXPECT_EQ(f.get(c), QStringLiteral("kurz"));
    }
}

TEST(Services, TableAndOutOfRangeIndexes)
{
    struct Case {
        int cip;
        int service;
        const char *text;
        int image;
    };
    const Case cases[] = {
        {0, 0, "Service unbekannt", 3},
        {1, 1, "Sprachanruf", 0},
        {3, 3, "Datenanruf (beschränkt)", 2},
        {4, 4, "Fax- oder Telefonanruf (analog)", 5},
        {5, 5, "Fax- oder Telefonanruf (analog)", 5},
        {10, 10, "Telefonanruf", 0},
        {11, 11, "Fax (2/3)", 1},
        {12, 12, "Fax (4)", 1},
        {16, 16, "Videotext", 3},
        {22, 22, "Videotelefonat (2ND)", 3},
        {23, -1, "", 3},
        {-1, -1, "", 3},
        {255, -1, "", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cip);
        EXPECT_EQ(CipToService(c.cip), c.service);
        EXPECT_EQ(ServiceText(c.service), QString::fromUtf8(c.text));
        EXPECT_EQ(ServiceImageIndex(c.service), c.image);
    }
    EXPECT_TRUE(ServiceText(23).isEmpty());
    EXPECT_EQ(ServiceImageIndex(99), 3);
}

TEST(Reasons, OwnWordsAndFallback)
{
    EXPECT_EQ(ReasonText(0x3400), QStringLiteral("Abgewiesen"));
    EXPECT_EQ(ReasonText(0x3490), QStringLiteral("Aufgelegt"));
    EXPECT_EQ(ReasonText(0x349A), QStringLiteral("Angenommen"));
    EXPECT_EQ(ReasonText(0x34D1), QStringLiteral("Unbekannt"));
    EXPECT_EQ(ReasonText(0x34E6), QStringLiteral("Abwesend"));
    // Every other reason speaks the CAPI layer's words.
    EXPECT_EQ(ReasonText(0x3491), QStringLiteral("User busy"));
    EXPECT_EQ(ReasonText(0x34A2), QStringLiteral("No circuit / channel available"));
    EXPECT_EQ(ReasonText(0), QStringLiteral("No additional information"));
}

TEST(HtmlEscapeTest, OnlyAmpersandAndFiveSigns)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("A&B"), QStringLiteral("A&amp;B")},
        {QStringLiteral("&amp;"), QStringLiteral("&amp;amp;")},
        {QStringLiteral("<b>x</b>"), QStringLiteral("<b>x</b>")},
        {QStringLiteral("™ € © ¶ §"), QStringLiteral("&trade; &euro; &copy; &para; &sect;")},
        {QStringLiteral("Müller & Söhne"), QStringLiteral("Müller &amp; Söhne")},
        {QString(), QString()},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(HtmlEscape(in), out) << in.toStdString();
}

namespace {

// Builds an entry with only lc, vorw, number and state set; state defaults to New.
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
    RecordingMessages messages;
    TvmMiniKontakt k;
    TvmKomm in = komm("+49", "030", "123 45 67");
    in.id = 7;
    in.cid = 3;
    in.kommbez = QString(25, QLatin1Char('k'));
    in.bemerkung = QString(45, QLatin1Char('b'));
    in.autoreject = true;
    in.numberof = QStringLiteral("999"); // ignored: always derived
    in.vorwnumber = QStringLiteral("999");
    in.lcvorwnumber = QStringLiteral("999");
    // AddKD returns the index of the new entry, 0 for the first and 1 for the second.
    EXPECT_EQ(k.AddKD(in), 0);
    EXPECT_EQ(k.AddKD(komm("", "", "0815")), 1);

    const TvmKomm &e = k.KommData()[0];
    EXPECT_EQ(e.id, 7);
    EXPECT_EQ(e.cid, 3);
    // kommbez is cut from 25 to 20 characters and bemerkung from 45 to 40. id, cid and autoreject
    // are copied unchanged, and the state stays New.
    EXPECT_EQ(e.kommbez, QString(20, QLatin1Char('k')));
    EXPECT_EQ(e.bemerkung, QString(40, QLatin1Char('b')));
    EXPECT_TRUE(e.autoreject);
    EXPECT_EQ(e.state, TvmKomm::New);
    // numberof drops the blanks, so 123 45 67 gives 1234567, and 0815 gives 815. vorwnumber is
    // vorw without its leading zero followed by that, giving 301234567. lcvorwnumber is 49 from
    // +49 followed by 030 and the number, giving 490301234567.
    EXPECT_EQ(e.numberof, QStringLiteral("1234567"));
    EXPECT_EQ(e.vorwnumber, QStringLiteral("301234567"));
    EXPECT_EQ(e.lcvorwnumber, QStringLiteral("490301234567"));
    EXPECT_EQ(k.KommData()[1].numberof, QStringLiteral("815"));

    // ClearKD removes entries outright, whereas DeleteKD only marks them.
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
    // Only Stored becomes Changed on an edit; New, Changed and Deleted keep their state.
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
        TvmKomm changed = komm("", "040", "2", TvmKomm::Stored);
        // The incoming entry's state, id and cid are ignored, and the edited entry's derived forms
        // are recomputed: 040 and 2 give vorwnumber 402.
        changed.id = 99; // id and owner stay
        changed.cid = 98;
        changed.kommbez = QStringLiteral("Mobil");
        EXPECT_TRUE(k.EditKD(changed, 0));
        const TvmKomm &e = k.KommData()[0];
        EXPECT_EQ(e.state, c.afterEdit);
        EXPECT_EQ(e.id, 11);
        EXPECT_EQ(e.cid, 4);
        EXPECT_EQ(e.kommbez, QStringLiteral("Mobil"));
        EXPECT_EQ(e.vorwnumber, QStringLiteral("402"));
        // DeleteKD marks the entry Deleted whatever its prior state, New included, and the entry
        // stays in the list.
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
    // With one entry, index 1 is out of range, so EditKD returns false, reports an ERangeError and
    // leaves number 1 in place.
    EXPECT_FALSE(k.EditKD(komm("", "", "2"), 1));
    EXPECT_FALSE(k.DeleteKD(-1));
    EXPECT_EQ(k.KommData()[0].number, QStringLiteral("1"));
    ASSERT_EQ(messages.texts().size(), 2);
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("# TvmMiniKontakt - EditKD\r\nERangeError / ")));
    EXPECT_TRUE(messages.texts()[1].startsWith(QStringLiteral("# TvmMiniKontakt - DeleteKD\r\nERangeError / ")));
}

// Each setter cuts to its own column length: anrede 30, firma 50, contbez 80, plz 10, ort 35 and
// katbez 30. id and kat start at 0.
TEST(MiniKontakt, SettersCutToColumnLengths)
{
    TvmMiniKontakt k;
    const QString text(100, QLatin1Char('x'));
    k.setAnrede(text);
    k.setFirma(text);
    k.setContbez(text);
    k.setPlz(text);
    k.setOrt(text);
    k.setKatbez(text);
    EXPECT_EQ(k.anrede().size(), 30);
    EXPECT_EQ(k.firma().size(), 50);
    EXPECT_EQ(k.contbez().size(), 80);
    EXPECT_EQ(k.plz().size(), 10);
    EXPECT_EQ(k.ort().size(), 35);
    EXPECT_EQ(k.katbez().size(), 30);
    EXPECT_EQ(k.id(), 0);
    EXPECT_EQ(k.kat(), 0);
}
