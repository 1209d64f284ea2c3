// vCard files as phones and mail programs write them, read into contacts,
// written back, refused when broken; the numbers split for the lookup.
#include "../shared/contactdb_fixture.h"
#include "platform/MessageBox.h"
#include "shared/ContactNumbers.h"
#include "shared/ContactDatabase.h"
#include "viewer/contacts/ContactEditRules.h"
#include "viewer/contacts/ContactStore.h"
#include "viewer/contacts/PhoneNumberSplit.h"
#include "viewer/contacts/VCard.h"
#include "viewer/contacts/VCardTransfer.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <thread>
#include <gtest/gtest.h>

using namespace viewer;

namespace {

// A phone's export: 3.0, folded lines (one inside a UTF-8 umlaut's
// neighbourhood), grouped TEL with a label line, escaped comma and semicolon,
// a folded base64 photo, CRLF.
const QByteArray kPhone3 =
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "PRODID:-//Handy//Adressbuch 1.0//DE\r\n"
    "N:M\xC3\xBCller;J\xC3\xBCrgen;;Herr Dr.;\r\n"
    "FN:J\xC3\xBCrgen M\xC3\xBC\r\n"
    " ller\r\n"
    "ORG:M\xC3\xBCller\\, Lang \\; Partner;Vertrieb\r\n"
    "ADR;TYPE=WORK:;Hinterhaus;Hauptstra\xC3\x9F""e 1;Berlin;;10115;Deutschland\r\n"
    "item1.TEL;TYPE=CELL:0171 1234567\r\n"
    "item1.X-ABLabel:Handy\r\n"
    "TEL;TYPE=WORK,VOICE:030 1234\r\n"
    " 567\r\n"
    "TEL;TYPE=HOME;TYPE=FAX:+49 (89) 998877\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0a\r\n"
    " HBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/2wBDAQkJCQwLDBgNDRgyIRwhMjIy\r\n"
    " MjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjL/wAARCAABAAED\r\n"
    "CATEGORIES:Familie,Freunde\r\n"
    "END:VCARD\r\n";

// An old mail program: 2.1, Latin-1 declared, quoted-printable with a soft
// line break, bare type parameters, a base64 photo in 2.1's unfolded style.
const QByteArray kMail21 =
    "BEGIN:VCARD\n"
    "VERSION:2.1\n"
    "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Gr=FC=DFer;B=E4rbel\n"
    "FN;CHARSET=ISO-8859-1:Gr\xFC\xDF""er B\xE4rbel\n"
    "ORG;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:B=E4ckerei Gr=FC=DFer & S=F6hne =\n"
    "GmbH\n"
    "TEL;WORK;VOICE:0221/445566\n"
    "TEL;CELL:+43 664 1234567\n"
    "PHOTO;ENCODING=BASE64;TYPE=GIF:\n"
    "    R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7\n"
    "    AAAA\n"
    "\n"
    "ADR;HOME;CHARSET=ISO-8859-1:;;Am M\xFChlbach 3;K\xF6ln;;50667;\n"
    "END:VCARD\n";

// An address-book server: 4.0 with tel: URIs and a quoted type list.
const QByteArray kServer4 =
    "BEGIN:VCARD\r\n"
    "VERSION:4.0\r\n"
    "FN:Praxis am Markt\r\n"
    "ORG:Praxis am Markt\r\n"
    "TEL;VALUE=uri;TYPE=\"work,voice\";PREF=1:tel:+49-40-123456;ext=12\r\n"
    "CATEGORIES:\xC3\x84rzte\r\n"
    "END:VCARD\r\n";

// Expects exactly one card and no error; on failure it records a non-fatal test failure and
// returns an empty contact, so the caller's field checks fail instead of reading past an empty
// list.
VCardContact parseOne(const QByteArray &data)
{
    const VCardParseResult r = ParseVCards(data);
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.contacts.size(), 1u);
    return r.contacts.empty() ? VCardContact() : r.contacts.front();
}

TEST(VCardRead, PhoneExportWithFoldingEscapesGroupsAndPhoto)
{
    const VCardContact c = parseOne(kPhone3);
    EXPECT_EQ(c.familyName, QStringLiteral("Müller"));
    EXPECT_EQ(c.givenName, QStringLiteral("Jürgen"));
    // The N prefix "Herr Dr." comes back split into salutation and title.
    EXPECT_EQ(c.salutation, QStringLiteral("Herr"));
    EXPECT_EQ(c.title, QStringLiteral("Dr."));
    // FN is folded inside the family name; unfolding drops the line break and the one leading
    // space, joining both halves.
    EXPECT_EQ(c.formattedName, QStringLiteral("Jürgen Müller"));
    // The escaped comma and semicolon come back as plain characters, and the ORG unit after the
    // unescaped semicolon is not part of the organization.
    EXPECT_EQ(c.organization, QStringLiteral("Müller, Lang ; Partner"));
    EXPECT_EQ(c.street, QStringLiteral("Hauptstraße 1"));
    // ADR components are post-office box, extended, street, locality, region, postal code,
    // country; the empty box and region are skipped by position.
    EXPECT_EQ(c.extended, QStringLiteral("Hinterhaus"));
    EXPECT_EQ(c.locality, QStringLiteral("Berlin"));
    EXPECT_EQ(c.postalCode, QStringLiteral("10115"));
    // Only the first entry of the CATEGORIES list is kept.
    EXPECT_EQ(c.category, QStringLiteral("Familie"));
    ASSERT_EQ(c.phones.size(), 3u);
    EXPECT_EQ(c.phones[0].number, QStringLiteral("0171 1234567"));
    // A grouped TEL with an item label line still gets a label.
    EXPECT_EQ(c.phones[0].label, QStringLiteral("Mobil"));
    // This number was folded after "1234"; unfolding makes it one number again.
    EXPECT_EQ(c.phones[1].number, QStringLiteral("030 1234567"));
    EXPECT_EQ(c.phones[1].label, QStringLiteral("Tel.Büro"));
    // Two separate TYPE parameters, HOME and FAX, combine into one label.
    EXPECT_EQ(c.phones[2].label, QStringLiteral("Fax Privat"));
}

TEST(VCardRead, Latin1QuotedPrintableWithSoftBreaksAndUnfoldedPhoto)
{
    const VCardContact c = parseOne(kMail21);
    EXPECT_EQ(c.familyName, QStringLiteral("Grüßer"));
    EXPECT_EQ(c.givenName, QStringLiteral("Bärbel"));
    // FN carries raw Latin-1 bytes without quoted-printable; the declared charset decodes them.
    EXPECT_EQ(c.formattedName, QStringLiteral("Grüßer Bärbel"));
    // The trailing "=" is a soft line break: the next line continues the value with no break
    // inserted.
    EXPECT_EQ(c.organization, QStringLiteral("Bäckerei Grüßer & Söhne GmbH"));
    // ADR follows the indented photo lines and the blank line that ends them; the photo must not
    // swallow it.
    EXPECT_EQ(c.street, QStringLiteral("Am Mühlbach 3"));
    EXPECT_EQ(c.locality, QStringLiteral("Köln"));
    ASSERT_EQ(c.phones.size(), 2u);
    // Bare WORK;VOICE parameters in 2.1 give the same label as TYPE=WORK,VOICE in 3.0.
    EXPECT_EQ(c.phones[0].label, QStringLiteral("Tel.Büro"));
    EXPECT_EQ(c.phones[1].number, QStringLiteral("+43 664 1234567"));
}

TEST(VCardRead, Version4TelUris)
{
    // A 4.0 card with a tel: URI value and a quoted, comma-separated type list.
    const VCardContact c = parseOne(kServer4);
    EXPECT_EQ(c.organization, QStringLiteral("Praxis am Markt"));
    EXPECT_EQ(c.category, QStringLiteral("Ärzte"));
    ASSERT_EQ(c.phones.size(), 1u);
    // The URI's extension stays; its other parameters go.
    EXPECT_EQ(c.phones[0].number, QStringLiteral("+49-40-123456;ext=12"));
    // The quoted "work,voice" list gives the same label as the unquoted form.
    EXPECT_EQ(c.phones[0].label, QStringLiteral("Tel.Büro"));
}

TEST(VCardRead, Utf16WithByteOrderMark)
{
    // The server card is rebuilt as UTF-16 little-endian behind the byte order mark FF FE; the
    // byte count is size() * 2 because each UTF-16 unit takes two bytes.
    const QString text = QString::fromUtf8(kServer4);
    QByteArray le("\xFF\xFE");
    le.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    EXPECT_EQ(parseOne(le).category, QStringLiteral("Ärzte"));
}

// Every case must yield no contacts and an error containing the case's reason fragment.
TEST(VCardRead, BrokenFilesGiveAReasonAndNoContacts)
{
    // 4096 random bytes behind a valid BEGIN line; the bytes differ on every run, so the check
    // cannot depend on any one pattern.
    QByteArray binary(4096, '\0');
    for (char &b : binary)
        b = char(QRandomGenerator::global()->bounded(256));
    binary.prepend("BEGIN:VCARD\r\n");
    // Enough copies to pass the size limit by at least one card: for example, a limit of 1000
    // bytes and a 300-byte card give 1000 / 300 + 1 = 4 copies, 1200 bytes.
    QByteArray big = kPhone3.repeated(int(kMaxVCardFileBytes / kPhone3.size()) + 1);
    const struct {
        const char *name;
        QByteArray data;
        const char *reason;
    } cases[] = {
        {"binary", binary, "Binärdaten"},
        {"truncated", kPhone3 + kMail21.left(kMail21.size() / 2), "END:VCARD fehlt"},
        {"unterminated then new card", kServer4.left(kServer4.indexOf("FN:")) + kServer4, "BEGIN:VCARD ohne"},
        {"no card", "Name;Telefon\nMüller;0301234567\n", "keine vCard"},
        {"empty", "", "keine vCard"},
        {"too big", big, "zu groß"},
        {"no property", "BEGIN:VCARD\r\nVERSION:3.0\r\nnur Text ohne Doppelpunkt\r\nEND:VCARD\r\n", "Zeile 3"},
    };
    // The cases are: random binary; a second card cut in half; a card left open before the next
    // BEGIN; CSV text; nothing at all; too large; and a card whose third line has no colon.
    for (const auto &c : cases) {
        const VCardParseResult r = ParseVCards(c.data);
        EXPECT_TRUE(r.contacts.empty()) << c.name;
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.reason))) << c.name << ": " << r.error.toStdString();
    }
}

// A TEL value far longer than any number is passed over with a note (and
// never reaches the number parser); the card's other numbers stay.
TEST(VCardRead, OverlongNumbersArePassedOverAndNamed)
{
    // Lengths just over the limit, 30000 characters, and 10 MiB (10 << 20 = 10485760 digits).
    for (const qsizetype digits : {qsizetype(kMaxPhoneChars + 1), qsizetype(30000), qsizetype(10) << 20}) {
        SCOPED_TRACE(digits);
        const QByteArray data = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lang;Lea;;;\r\nTEL:" + QByteArray(digits, '7') +
                                "\r\nTEL:030 1234567\r\nEND:VCARD\r\n";
        // PrepareVCards gives the converted contacts plus notes, which ParseVCards does not
        // report.
        const PreparedVCards prepared = PrepareVCards(data);
        ASSERT_TRUE(prepared.error.isEmpty()) << prepared.error.toStdString();
        ASSERT_EQ(prepared.contacts.size(), 1u);
        ASSERT_EQ(prepared.contacts[0].kommData().size(), 1u);
        // The second number survives and is split; its number part drops the 030 area code.
        EXPECT_EQ(prepared.contacts[0].kommData()[0].number, QStringLiteral("1234567"));
        // The overlong TEL is the card's fourth line, after BEGIN, VERSION and N; the note gives
        // the exact character count.
        EXPECT_EQ(prepared.notes, QStringList{QStringLiteral("Zeile 4: TEL mit %1 Zeichen ist keine Rufnummer und wird "
                                                             "übergangen.").arg(digits)});
    }
    // A number of exactly kMaxPhoneChars is still read: the limit is inclusive.
    EXPECT_EQ(parseOne("BEGIN:VCARD\r\nN:A;B;;;\r\nTEL:" + QByteArray(kMaxPhoneChars, '1') + "\r\nEND:VCARD\r\n")
                  .phones.size(),
              1u);
}

// Line ends of old Macs, a NUL smuggled in as quoted-printable, and one
// number in several spellings.
TEST(VCardRead, CrOnlyLinesNulBytesAndOneNumberSpeltFourWays)
{
    QByteArray crOnly = kServer4;
    // Every CRLF becomes a lone CR, as old Mac files end their lines.
    crOnly.replace("\r\n", "\r");
    EXPECT_EQ(parseOne(crOnly).formattedName, QStringLiteral("Praxis am Markt"));
    // The last line without its line break, as some programs end a file.
    QByteArray unbroken = kServer4;
    // chop(2) drops the final CRLF, so the file ends right after END:VCARD.
    unbroken.chop(2);
    ASSERT_TRUE(unbroken.endsWith("END:VCARD"));
    EXPECT_EQ(parseOne(unbroken).formattedName, QStringLiteral("Praxis am Markt"));

    const VCardParseResult nul = ParseVCards("BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE:A=00B;C\r\n"
                                             "END:VCARD\r\n");
    EXPECT_TRUE(nul.contacts.empty());
    EXPECT_EQ(nul.error, QStringLiteral("Zeile 3: Der Wert enthält ein NUL-Zeichen."));

    // Four spellings of the same Berlin number and one Austrian number on a single card.
    const VCardContact card = parseOne("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Vier;Fach;;;\r\nTEL:030 1234567\r\n"
                                       "TEL:+49 30 1234567\r\nTEL:(030) 123 45 67\r\nTEL:+49-30-1234567\r\n"
                                       "TEL:+43 664 1234567\r\nEND:VCARD\r\n");
    EditedContact contact;
    // ContactFromVCard merges numbers that differ only in spelling, leaving one Berlin and one
    // Austrian entry.
    ContactFromVCard(card, contact);
    ASSERT_EQ(contact.kommData().size(), 2u); // the Austrian one is another number
    EXPECT_EQ(contact.kommData()[1].lc, QStringLiteral("+43"));
}

// A large file's cards are converted in parallel: each contact must still be
// its own card's, in file order, the progress only grows, and a cancelled
// read gives nothing.
TEST(VCardRead, ManyCardsKeepTheirOrderAndACancelledReadGivesNothing)
{
    // Every seventh card carries a UID naming id i + 1; odd cards have an international number,
    // even ones a national 089 number.
    constexpr int kCards = 3000;
    QByteArray data;
    for (int i = 0; i < kCards; ++i) {
        const QByteArray n = QByteArray::number(i);
        data += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Name" + n + ";Vor;;;\r\n";
        if (i % 7 == 0)
            data += "UID:urn:velmora:kontakt:" + QByteArray::number(i + 1) + "\r\n";
        data += (i % 2 ? "TEL:+49 30 " : "TEL:089 ") + QByteArray::number(1000000 + i) + "\r\nEND:VCARD\r\n";
    }
    std::vector<std::pair<int, int>> reports;
    // The callback records each (done, total) report and returns true to keep going.
    const PreparedVCards prepared = PrepareVCards(data, [&reports](int done, int total) {
        reports.emplace_back(done, total);
        return true;
    });
    ASSERT_EQ(prepared.contacts.size(), size_t(kCards));
    for (int i = 0; i < kCards; ++i) {
        const EditedContact &c = prepared.contacts[size_t(i)];
        ASSERT_EQ(c.name(), QStringLiteral("Name%1").arg(i)) << i;
        ASSERT_EQ(c.kommData().size(), 1u) << i;
        // Both spellings yield the area code without its national leading zero: "+49 30" gives 30,
        // "089" gives 89.
        EXPECT_EQ(c.kommData()[0].vorw, i % 2 ? QStringLiteral("30") : QStringLiteral("89")) << i;
        EXPECT_EQ(c.kommData()[0].number, QString::number(1000000 + i)) << i;
        // uidIds runs parallel to contacts; a card without a UID gets 0.
        EXPECT_EQ(prepared.uidIds[size_t(i)], i % 7 == 0 ? i + 1 : 0) << i;
    }
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::make_pair(kCards, kCards));
    // Reports may repeat a count, but done never falls, however the parallel work finishes.
    for (size_t r = 1; r < reports.size(); ++r)
        EXPECT_LE(reports[r - 1].first, reports[r].first) << r;

    int calls = 0;
    // The callback returns true on its first call and false on every later one, so conversion
    // stops at the second report.
    const PreparedVCards cancelled = PrepareVCards(data, [&calls](int, int) { return ++calls < 2; });
    EXPECT_TRUE(cancelled.contacts.empty());
    // read still reports all 3000 parsed cards even though no converted contact is returned.
    EXPECT_EQ(cancelled.read, kCards);
}

TEST(VCardWrite, RoundTripsInBothVersionsWithFoldedUtf8)
{
    VCardContact c;
    c.salutation = QStringLiteral("Frau");
    c.title = QStringLiteral("Prof.");
    c.givenName = QStringLiteral("Zoë");
    // The family name holds a semicolon and double quotes, which must be escaped on the way out.
    c.familyName = QStringLiteral("Weiß; \"Schwarz\"");
    // Thirty ü take two UTF-8 bytes each, so this value exceeds one line and gets folded, with
    // some fold landing near an umlaut.
    c.organization = QStringLiteral("Ärztehaus, Süd & <Nord> ") + QString(30, QChar(0x00FC)); // long: gets folded
    c.formattedName = QStringLiteral("Ärztehaus / Weiß, Zoë");
    // A literal backslash, which the writer must escape so it is not read back as an escape.
    c.street = QStringLiteral("Große Straße 5\\a");
    c.postalCode = QStringLiteral("80331");
    c.locality = QStringLiteral("München");
    c.category = QStringLiteral("Ärzte, Kliniken");
    c.phones = {{QStringLiteral("+49 89 123456"), QStringLiteral("Tel.Büro")},
                {QStringLiteral("+49 171 7654321"), QStringLiteral("Mobil")},
                {QStringLiteral("+49 89 99"), QStringLiteral("Empfang \"3\"")}};
    for (const VCardVersion v : {VCardVersion::V3, VCardVersion::V4}) {
        const QByteArray text = WriteVCard(c, v);
        for (const QByteArray &line : text.split('\n')) {
            // Splitting on LF leaves each line's CR, so 76 bytes means 75 octets of content.
            EXPECT_LE(line.size(), 76) << line.constData(); // 75 octets plus the CR
            // Decoding and re-encoding must give back the same bytes; a fold inside a multi-byte
            // sequence would turn it into a replacement character.
            EXPECT_TRUE(QString::fromUtf8(line).toUtf8() == line) << "a UTF-8 sequence was cut";
        }
        const VCardContact back = parseOne(text);
        EXPECT_EQ(back.salutation, c.salutation);
        EXPECT_EQ(back.title, c.title);
        EXPECT_EQ(back.givenName, c.givenName);
        EXPECT_EQ(back.familyName, c.familyName);
        EXPECT_EQ(back.organization, c.organization.trimmed());
        EXPECT_EQ(back.formattedName, c.formattedName);
        EXPECT_EQ(back.street, c.street);
        EXPECT_EQ(back.locality, c.locality);
        EXPECT_EQ(back.postalCode, c.postalCode);
        EXPECT_EQ(back.category, c.category);
        ASSERT_EQ(back.phones.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(back.phones[i].label, c.phones[i].label);
            // Numbers are compared after NormalizeNumber because the writer may re-spell them, for
            // example with hyphens in a 4.0 tel: URI.
            EXPECT_EQ(NormalizeNumber(back.phones[i].number), NormalizeNumber(c.phones[i].number));
        }
    }
}

// An extension survives the way out and back in, as a 3.0 text value and as
// a 4.0 tel: URI with ";ext=".
TEST(VCardWrite, ExtensionsTravelWithTheirNumber)
{
    VCardContact c;
    c.familyName = QStringLiteral("Amt");
    // The extension is written with " x" after the number.
    c.phones = {{QStringLiteral("+49 30 1234567 x99"), QStringLiteral("Tel.Büro")}};
    for (const VCardVersion v : {VCardVersion::V3, VCardVersion::V4}) {
        const QByteArray text = WriteVCard(c, v);
        const VCardContact back = parseOne(text);
        ASSERT_EQ(back.phones.size(), 1u) << text.constData();
        const SplitPhoneNumber s = SplitPhone(back.phones[0].number);
        // Joining the split parts with spaces must rebuild the original text, extension included.
        EXPECT_EQ(s.lc + u' ' + s.vorw + u' ' + s.number, QStringLiteral("+49 30 1234567 x99")) << text.constData();
    }
    // In 4.0 the number becomes a tel: URI with hyphens and the extension as ";ext=99".
    EXPECT_TRUE(WriteVCard(c, VCardVersion::V4).contains("tel:+49-30-1234567;ext=99"));
}

TEST(PhoneSplit, NumbersAsWrittenGiveCountryAreaAndNumber)
{
    const struct {
        const char *text, *lc, *vorw, *number;
    } cases[] = {
        {"030 1234567", "+49", "30", "1234567"},
        {"+49 (30) 123 45 67", "+49", "30", "1234567"},
        {"0049 30 1234567", "+49", "30", "1234567"},
        {"0171/1234567", "+49", "171", "1234567"},
        {"0221-445566", "+49", "221", "445566"},
        {"+43 664 1234567", "+43", "664", "1234567"},
        {"+1 650 253 0000", "+1", "650", "2530000"},
        {"1234567", "", "", "1234567"}, // a local number has no area code to find
        // Extensions stay with the number, however they are written.
        {"+49-30-1234567;ext=99", "+49", "30", "1234567 x99"},
        {"030 1234567 x99", "+49", "30", "1234567 x99"},
        {"+49 30 1234567 ext. 12", "+49", "30", "1234567 x12"},
        {"+49 30 1234567-99", "+49", "30", "123456799"},
        {"Zentrale", "", "", "Zentrale"},
    };
    // Each text is split into country code, area code and number; a hyphenated tail such as "-99"
    // is not an extension and stays part of the number.
    for (const auto &c : cases) {
        const SplitPhoneNumber s = SplitPhone(QString::fromUtf8(c.text));
        EXPECT_EQ(s.lc, QLatin1String(c.lc)) << c.text;
        EXPECT_EQ(s.vorw, QLatin1String(c.vorw)) << c.text;
        EXPECT_EQ(s.number, QString::fromUtf8(c.number)) << c.text;
    }
    // With a country code the area code's leading zero is dropped: "030" is written as 30.
    EXPECT_EQ(PhoneTextOf(QStringLiteral("+49"), QStringLiteral("030"), QStringLiteral("1234567")),
              QStringLiteral("+49 30 1234567"));
    // Without a country code the national form is written, with a leading zero added to the area
    // code.
    EXPECT_EQ(PhoneTextOf({}, QStringLiteral("30"), QStringLiteral("1234567")), QStringLiteral("030 1234567"));
}

// The import on the SQLite file and on a PostgreSQL server.
class VCardImportTest : public ::testing::TestWithParam<Store> {
protected:
    // Installs a trigger that aborts any com insert whose number is '666' with "disk I/O error",
    // written in SQLite or PL/pgSQL to match the store; the failing-write test relies on it.
    VCardImportTest()
        : db_(GetParam(), GetParam() == Store::SQLite
                              ? QByteArray("CREATE TRIGGER com_boom BEFORE INSERT ON com WHEN NEW.number = '666'\n"
                                           "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;\n")
                              : QByteArray("CREATE FUNCTION com_boom() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN\n"
                                           "IF NEW.number = '666' THEN RAISE EXCEPTION 'disk I/O error'; END IF;\n"
                                           "RETURN NEW; END $$;\n"
                                           "CREATE TRIGGER com_boom BEFORE INSERT ON com FOR EACH ROW\n"
                                           "EXECUTE FUNCTION com_boom();\n")),
          dm_(ContactDatabaseRole::Viewer, db_.connectPath)
    {
        // Opened only when the store is reachable; SetUp then skips the test otherwise, so the
        // constructor must not assert.
        if (db_.unavailable.isEmpty())
            dm_.openDatabase();
    }
    void SetUp() override { SKIP_UNLESS_AVAILABLE(db_); }

    // Returns the row count of the given table over the viewer connection.
    int count(const char *table)
    {
        DatabaseQuery q(&dm_.databaseConnection);
        q.SQL << QStringLiteral("SELECT count(*) AS n FROM ") + QLatin1String(table);
        q.Open();
        return q.fieldByName(QStringLiteral("n")).asInteger();
    }

    StoreDb db_;
    ContactDatabase dm_;
    // Declared after dm_ so it is initialized after it: members are built in declaration order,
    // and store_ takes dm_'s connection.
    ContactStore store_{&dm_.databaseConnection};
    platform::RecordingMessages messages_;
};
// Every test in this suite runs once against SQLite and once against PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Stores, VCardImportTest, testing::Values(Store::SQLite, Store::PostgreSQL), storeName);

TEST_P(VCardImportTest, ImportedContactsAreFoundByTheMonitorAndNotDoubledByASecondImport)
{
    const QByteArray file = kPhone3 + kMail21 + kServer4;
    VCardImportResult r = ImportVCards(store_, file);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.added, 3);
    EXPECT_EQ(count("contact"), 3);
    EXPECT_EQ(count("addr"), 3);
    // Three, two and one numbers from the three cards give six com rows; two categories, since the
    // 2.1 card has none.
    EXPECT_EQ(count("com"), 6);
    EXPECT_EQ(count("kat"), 2);

    EditedContact c;
    ASSERT_TRUE(store_.getDSID_Data(&c, 1));
    // The display label is built as "organization / family, given".
    EXPECT_EQ(c.contbez(), QStringLiteral("Müller, Lang ; Partner / Müller, Jürgen"));
    EXPECT_EQ(c.anrede(), QStringLiteral("Herr"));
    EXPECT_EQ(c.titel(), QStringLiteral("Dr."));
    EXPECT_EQ(c.katbez(), QStringLiteral("Familie"));
    EXPECT_EQ(c.zusatz(), QStringLiteral("Hinterhaus"));

    ContactDatabase monitor(ContactDatabaseRole::Monitor, db_.connectPath);
    ASSERT_TRUE(monitor.openDatabase());
    // 030 1234567 calling: the key is its digits without the leading zero.
    EXPECT_EQ(monitor.lookupCaller(NormalizeNumber(QStringLiteral("0301234567"))).label, c.contbez());
    // Presented internationally, too.
    EXPECT_EQ(monitor.lookupCaller(QStringLiteral("49301234567")).label, c.contbez());
    EXPECT_EQ(monitor.lookupCaller(NormalizeNumber(QStringLiteral("0221445566"))).label,
              QStringLiteral("Bäckerei Grüßer & Söhne GmbH / Grüßer, Bärbel"));

    // Importing the same file again adds and updates nothing.
    r = ImportVCards(store_, file);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.added, 0);
    EXPECT_EQ(r.updated, 0);
    EXPECT_EQ(count("contact"), 3);
    EXPECT_EQ(count("com"), 6);

    // The same person with one more number: only that number is added.
    QByteArray more = kServer4;
    // A cell number is added before END:VCARD of the server card, which otherwise matches the
    // stored contact.
    more.replace("END:VCARD", "TEL;TYPE=cell:0160 5555555\r\nEND:VCARD");
    r = ImportVCards(store_, more);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.added, 0);
    EXPECT_EQ(r.updated, 1);
    EXPECT_EQ(count("contact"), 3);
    EXPECT_EQ(count("com"), 7);
    EXPECT_TRUE(messages_.texts().isEmpty());
}

TEST_P(VCardImportTest, ABadFileOrAFailingWriteImportsNothing)
{
    // The second card is cut off at 120 bytes, so the file is refused before anything is written.
    VCardImportResult r = ImportVCards(store_, kPhone3 + kMail21.left(120));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QStringLiteral("END:VCARD fehlt")));

    // The third card's number cannot be written: the first two go too.
    QByteArray failing = kServer4;
    // The third card's number becomes '666', which the trigger refuses.
    failing.replace("tel:+49-40-123456;ext=12", "666");
    r = ImportVCards(store_, kPhone3 + kMail21 + failing);
    EXPECT_FALSE(r.ok);
    // The error text starts with the store's own message heading rather than the bare database
    // error.
    EXPECT_TRUE(r.error.startsWith(QStringLiteral("# Kalvio - InsertComDB"))) << r.error.toStdString();
    EXPECT_EQ(r.added, 0);
    // Nothing from the first two cards remains in any of the four tables.
    for (const char *t : {"contact", "addr", "com", "kat"})
        EXPECT_EQ(count(t), 0) << t;
    // The store's messages went into the result, not into boxes.
    EXPECT_TRUE(messages_.texts().isEmpty());
    EXPECT_FALSE(store_.inWrite());
}

// Whatever kind of file is named, at most the size limit is read: a pipe's
// cards are imported, /dev/zero and a folder are refused with a reason.
TEST_P(VCardImportTest, AnyFileKindIsReadUpToTheLimit)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("karten.vcf"));
    // A FIFO reports no size up front, so its content can only be read as a stream.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer runs on its own
    // thread and is joined after the import has read it.
    std::thread writer([&] {
        QFile f(fifo);
        if (f.open(QIODevice::WriteOnly))
            f.write(kServer4);
    });
    VCardImportResult r = ImportVCardFile(store_, fifo);
    writer.join();
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.added, 1);

    const struct {
        QString path;
        const char *reason;
    } refused[] = {
        {QStringLiteral("/dev/zero"), "ist zu groß für eine vCard-Datei (höchstens 32 MB)"},
        {dir.path(), "Es ist ein Ordner"},
        {dir.filePath(QStringLiteral("fehlt.vcf")), "No such file or directory"},
    };
    for (const auto &c : refused) {
        r = ImportVCardFile(store_, c.path);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.reason))) << r.error.toStdString();
    }
    // Only the pipe's contact was added; the refused paths added nothing.
    EXPECT_EQ(count("contact"), 1);
}

// Export, then import into the same database and into an emptied one:
// nothing is doubled, and the reject flag, the remark and a display name of
// the user's own come back, so a restore never un-blocks a marked caller.
TEST_P(VCardImportTest, ExportThenImportChangesNothingAndRestoresEverything)
{
    EditedContact c;
    c.setVname(QStringLiteral("Jürgen"));
    c.setName(QStringLiteral("Müller"));
    c.setContbez(QStringLiteral("Opa Jürgen"));
    // The last argument marks this entry for automatic rejection; its remark contains double
    // quotes that must survive the file.
    c.addKD(contactedit::NumberEntry(QStringLiteral("Werbung"), QStringLiteral("+49"), QStringLiteral("800"),
                                     QStringLiteral("123456"), QStringLiteral("nie \"rangehen\""), true));
    c.addKD(contactedit::NumberEntry(QStringLiteral("Tel.Privat"), {}, QStringLiteral("030"), QStringLiteral("1234567"),
                                     {}, false));
    ASSERT_TRUE(store_.insertConData(&c));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("alle.vcf"));
    ASSERT_TRUE(ExportVCardFile(&dm_.databaseConnection, file).ok);

    VCardImportResult r = ImportVCardFile(store_, file);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Importing the file just exported into the same database finds every contact and number
    // unchanged.
    EXPECT_EQ(r.added, 0);
    EXPECT_EQ(r.updated, 0);
    EXPECT_EQ(count("contact"), 1);
    EXPECT_EQ(count("com"), 2);

    DatabaseQuery wipe(&dm_.databaseConnection);
    // Every contact, address, number and category row is deleted, so the next import starts from
    // an empty database.
    for (const char *t : {"com", "addr", "contact", "kat"}) {
        wipe.SQL.clear();
        wipe.SQL << QStringLiteral("DELETE FROM ") + QLatin1String(t);
        wipe.execSQL();
    }
    r = ImportVCardFile(store_, file);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.added, 1);
    EditedContact back;
    ASSERT_TRUE(store_.getDSID_Data(&back, 1));
    EXPECT_EQ(back.contbez(), QStringLiteral("Opa Jürgen"));
    ASSERT_EQ(back.kommData().size(), 2u);
    for (const EditedNumber &k : back.kommData()) {
        // Only the "Werbung" entry comes back with the reject flag and the quoted remark; the
        // other has neither.
        EXPECT_EQ(k.autoreject, k.kommbez == QStringLiteral("Werbung")) << k.kommbez.toStdString();
        EXPECT_EQ(k.bemerkung, k.autoreject ? QStringLiteral("nie \"rangehen\"") : QString());
    }
    ContactDatabase monitor(ContactDatabaseRole::Monitor, db_.connectPath);
    ASSERT_TRUE(monitor.openDatabase());
    // The restored blocked number is still reported as rejected when it calls, given as the number
    // without country code.
    EXPECT_TRUE(monitor.lookupCaller(QStringLiteral("800123456")).reject);
}

// An exported card names its contact by UID: importing it after the contact
// was renamed adds nothing, but a UID whose contact has neither the card's
// names nor any of its numbers (another database) is not taken for it.
TEST_P(VCardImportTest, TheUidFindsARenamedContactButNoStranger)
{
    EditedContact c;
    c.setVname(QStringLiteral("Jürgen"));
    c.setName(QStringLiteral("Müller"));
    c.setContbez(QStringLiteral("Opa Jürgen"));
    c.addKD(contactedit::NumberEntry(QStringLiteral("Tel.Privat"), {}, QStringLiteral("030"), QStringLiteral("1234567"),
                                     {}, false));
    ASSERT_TRUE(store_.insertConData(&c));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("alle.vcf"));
    ASSERT_TRUE(ExportVCardFile(&dm_.databaseConnection, file).ok);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The export writes the contact's id as a UID on its own CRLF-terminated line.
    EXPECT_TRUE(written.readAll().contains("\r\nUID:urn:velmora:kontakt:" + QByteArray::number(c.id()) + "\r\n"));

    DatabaseQuery rename(&dm_.databaseConnection);
    // Changes the given name and label of every contact, which here is the single one.
    rename.SQL << QStringLiteral("UPDATE contact SET vname = 'Jürg', contbez = 'Opa'");
    rename.execSQL();
    VCardImportResult r = ImportVCardFile(store_, file);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // The UID still finds the contact, though its names changed: nothing is added or updated.
    EXPECT_EQ(r.added, 0);
    EXPECT_EQ(r.updated, 0);
    EXPECT_EQ(count("contact"), 1);

    // Same UID, but different names and a number the stored contact lacks; it is added as a new
    // contact.
    const QByteArray stranger = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Fremd;Anna;;;\r\nFN:Anna Fremd\r\nUID:urn:velmora:kontakt:"
                              + QByteArray::number(c.id()) + "\r\nTEL:089 999999\r\nEND:VCARD\r\n";
    r = ImportVCards(store_, stranger);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.added, 1);
    EXPECT_EQ(count("contact"), 2);
}

} // namespace
