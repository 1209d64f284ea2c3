// The contact views' display-free parts: the card and number page texts,
// the letter filters and captions, the grouped list model and the card grid.
#include "../shared/contactdb_fixture.h"
#include "shared/ContactDatabase.h"
#include "viewer/contacts/ContactCardModel.h"
#include "viewer/contacts/ContactDataHtml.h"
#include "viewer/contacts/ContactFilter.h"
#include "viewer/contacts/ContactListModel.h"

#include <gtest/gtest.h>

using namespace viewer;

namespace {

// Builds a number row with only the label (first field) and the number (fourth field) set; the
// country code, area code and remark stay empty, so the card line shows just the number and its
// bold label.
ContactNumberData number(const char *kommbez, const char *number)
{
    return {QString::fromUtf8(kommbez), QString(), QString(), QString::fromUtf8(number), QString()};
}

// The card text places the numbers beside the address lines. The address lines are salutation,
// "first last", company, street and town, and the first number goes beside the salutation, the
// second beside the name, and so on. Numbers beyond the address lines get lines of their own.
TEST(ContactCardText, AddressLinesCarryTheNumbersBeside)
{
    ContactCardData c;
    c.contbez = QStringLiteral("Meier, Hans");
    c.anrede = QStringLiteral("Herr");
    c.vname = QStringLiteral("Hans");
    c.name = QStringLiteral("Meier");
    c.firma = QStringLiteral("Meier GmbH");
    c.str = QStringLiteral("Hauptstraße 1");
    c.ort = QStringLiteral("Berlin");
    std::vector<ContactNumberData> four;
    for (const char *n : {"1", "2", "3", "4"})
        four.push_back(number("Tel", n));
    const QStringList lines = ContactCardLines(c, four);
    // Four numbers against five address lines: the street line takes the fourth number and the
    // town line stands alone.
    ASSERT_EQ(lines.size(), 6); // head + five address lines, nothing more
    EXPECT_EQ(lines[0], QStringLiteral("<BR>  <IMG src=\"idx:0\" align=\"middle\">  <B>Meier, Hans</B><BR><BR>"));
    EXPECT_EQ(lines[1], QStringLiteral("<IND x=\"35\">Herr<IND x=\"310\">1   <B>Tel</B> <BR>"));
    EXPECT_EQ(lines[2], QStringLiteral("<IND x=\"35\">Hans Meier<IND x=\"310\">2   <B>Tel</B> <BR>"));
    EXPECT_EQ(lines[5], QStringLiteral("<IND x=\"35\">Berlin<BR>"));

    // Seven numbers outrun the five address lines by two. The fifth number sits beside the town,
    // and the sixth and seventh get extra lines holding only the number at indent 310.
    auto seven = four;
    for (const char *n : {"5", "6", "7"})
        seven.push_back(number("Fax", n));
    const QStringList more = ContactCardLines(c, seven);
    ASSERT_EQ(more.size(), 8);
    EXPECT_EQ(more[5], QStringLiteral("<IND x=\"35\">Berlin<IND x=\"310\">5   <B>Fax</B> <BR>"));
    EXPECT_EQ(more[6], QStringLiteral("<IND x=\"310\">6   <B>Fax</B> <BR>"));
    EXPECT_EQ(more[7], QStringLiteral("<IND x=\"310\">7   <B>Fax</B> <BR>"));
}

// Checks the head with its category joined by "  -  ", HTML quoting of &, <, > and double quotes,
// and the full number format "country (area) - number   label   / remark".
TEST(ContactCardText, NumberPartsCategoryAndQuoting)
{
    ContactCardData c;
    c.contbez = QStringLiteral("Müller & <Söhne>");
    c.katbez = QStringLiteral("Kunden");
    ContactNumberData n{QStringLiteral("Büro"), QStringLiteral("+49"), QStringLiteral("030"), QStringLiteral("123 45"),
                        QStringLiteral("nur \"vormittags\"")};
    const QStringList lines = ContactCardLines(c, {n, number("Fax", "9")});
    // With no address field set, the card has only the head and one line per number.
    ASSERT_EQ(lines.size(), 3); // no address: head and two number lines
    EXPECT_EQ(lines[0], QStringLiteral("<BR>  <IMG src=\"idx:0\" align=\"middle\">  <B>Müller &amp; &lt;Söhne&gt;  -  "
                                       "Kunden</B><BR><BR>"));
    EXPECT_EQ(lines[1], QStringLiteral("<IND x=\"310\">+49 (030) - 123 45   <B>Büro</B>   / nur &quot;vormittags&quot;<BR>"));

    // An empty card is the picture alone, with no label and no blank lines after it.
    EXPECT_EQ(EmptyContactCard(), QStringList{QStringLiteral("<BR>  <IMG src=\"idx:0\" align=\"middle\">")});
    // Id 0 or -1 never touches the database (there is none here).
    EXPECT_FALSE(ReadContactCard(nullptr, 0));
    EXPECT_FALSE(ReadContactCard(nullptr, -1));
}

// A number page has nine lines either way: picture, title, quoted contact label, rule, then the
// "no data" sentence or the number lines, a spacer, the close link and a final spacer. With one
// number, that number takes the sentence's place.
TEST(ContactCardText, NumberWindowPages)
{
    const QStringList none = NoNumberDataPage(QStringLiteral("A&B"));
    EXPECT_EQ(none, (QStringList{QStringLiteral("<BR>"), QStringLiteral("  <IMG src=\"idx:0\" align=\"middle\">"),
                                 QStringLiteral("<IND x=\"30\"><B>Kommunikationsdaten von:</B><BR>"),
                                 QStringLiteral("<IND x=\"30\"><B>A&amp;B</B>"), QStringLiteral("<BR><HR><BR>"),
                                 QStringLiteral("<IND x=\"15\">Keine Kommunikationsdaten vorhanden."),
                                 QStringLiteral("<BR><BR>"),
                                 QStringLiteral("<IND x=\"15\"><A href=\"close\">Schließen</A>"),
                                 QStringLiteral("<BR><BR>")}));
    const QStringList page = NumberPageLines(
        QStringLiteral("X"), {{QStringLiteral("Tel"), QStringLiteral("+49"), QStringLiteral("30"), QStringLiteral("1"),
                               QStringLiteral("abends")}});
    ASSERT_EQ(page.size(), 9);
    // The page's number format differs from the card's: two blanks after the country code and
    // before the label, and "  / " before the remark.
    EXPECT_EQ(page[5], QStringLiteral("<IND x=\"15\">+49  (30) - 1  <B>Tel</B>  / abends<BR>"));
    EXPECT_EQ(page[7], QStringLiteral("<IND x=\"15\"><A href=\"close\">Schließen</A>"));
}

// Category 1 puts its name after the label in the head, and the address's postcode and town join
// into one line, e.g. "10115 Berlin".
TEST(ContactCardText, ReadFromTheDatabase)
{
    ContactDb db("INSERT INTO kat VALUES (1,'Familie');"
                 "INSERT INTO contact (id,vname,name,contbez,kat) VALUES (7,'Eva','Öz','Öz, Eva',1);"
                 "INSERT INTO addr (cid,plz,ort) VALUES (7,'10115','Berlin');"
                 "INSERT INTO com (cid,kommbez,number) VALUES (7,'Handy','0171 1');");
    ContactDatabase dm(ContactDatabaseRole::Viewer, db.path);
    dm.openDatabase();
    const auto card = ReadContactCard(&dm.databaseConnection, 7);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->join(QString()),
              QStringLiteral("<BR>  <IMG src=\"idx:0\" align=\"middle\">  <B>Öz, Eva  -  Familie</B><BR><BR>"
                             "<IND x=\"35\">Eva Öz<IND x=\"310\">0171 1   <B>Handy</B> <BR>"
                             "<IND x=\"35\">10115 Berlin<BR>"));
    // Id 8 has no contact row, so there is no card, and below no label either.
    EXPECT_FALSE(ReadContactCard(&dm.databaseConnection, 8));
    EXPECT_EQ(ReadContactLabel(&dm.databaseConnection, 7), QStringLiteral("Öz, Eva"));
    EXPECT_FALSE(ReadContactLabel(&dm.databaseConnection, 8));
    // Contact 7 has exactly one com row, so exactly one number.
    EXPECT_EQ(ReadContactNumbers(&dm.databaseConnection, 7).size(), 1u);
}

// Each letter tag turns into a LIKE on the upper-cased column. The tags for A, O, S and U add an
// alternative for Ä, Ö, ß and Ü, M gets a single test, and tags 0 and 27 give an empty condition.
TEST(ContactFilter, ConditionsAndCaptions)
{
    struct Case {
        const char *column;
        int tag;
        const char *condition;
    };
    const Case cases[] = {
        {"contbez", 1, "(UPPER(contbez) LIKE 'A%')or(UPPER(contbez) LIKE 'Ä%')"},
        {"contbez", 13, "(UPPER(contbez) LIKE 'M%')"},
        {"ort", 15, "(UPPER(ort) LIKE 'O%')or(UPPER(ort) LIKE 'Ö%')"},
        {"contbez", 19, "(UPPER(contbez) LIKE 'S%')or(UPPER(contbez) LIKE 'ß%')"},
        {"plz", 21, "(UPPER(plz) LIKE 'U%')or(UPPER(plz) LIKE 'Ü%')"},
        {"contbez", 0, ""},
        {"contbez", 27, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LetterCondition(QLatin1String(c.column), c.tag), QString::fromUtf8(c.condition)) << c.tag;
    // The typed prefix is upper-cased and gets a trailing %, so "ab" becomes 'AB%'; an empty
    // column name yields no condition at all.
    EXPECT_EQ(LikeCondition(QStringLiteral("str"), QStringLiteral("ab")), QStringLiteral("(UPPER(str) LIKE 'AB%')"));
    EXPECT_EQ(LikeCondition(QString(), QStringLiteral("a")), QString());

    // The caption names the filtered column in German, e.g. ort becomes Ort and str becomes
    // Straße; an empty filter reads as all contacts.
    EXPECT_EQ(ListCaption(QString(), QStringLiteral("ort")), QStringLiteral("Kontakte (alle)"));
    EXPECT_EQ(ListCaption(QStringLiteral("B"), QStringLiteral("ort")),
              QStringLiteral("Kontakte (Ort gefiltert nach \"B\")"));
    EXPECT_EQ(ListCaption(QStringLiteral("S"), QStringLiteral("str")),
              QStringLiteral("Kontakte (Straße gefiltert nach \"S\")"));
    // The card caption names no column, only the filter text.
    EXPECT_EQ(CardCaption(QStringLiteral("U")), QStringLiteral("Kontakte (gefiltert nach \"U\")"));
    // The statement comes back as three lines: the select from the list view, the WHERE clause,
    // and ORDER BY with the DE collation and the direction.
    EXPECT_EQ(ListStatement(QStringLiteral("(x)"), QStringLiteral("plz"), QStringLiteral("DESC")),
              (QStringList{QStringLiteral("SELECT * FROM contactforlistview"), QStringLiteral("WHERE (x)"),
                           QStringLiteral(" ORDER BY plz COLLATE DE DESC")}));
}

// Turns six strings per row into list rows in field order; the rows below put the town at index 3
// and the id at index 5.
std::vector<ContactListRow> rows(std::initializer_list<std::array<const char *, 6>> list)
{
    std::vector<ContactListRow> out;
    for (const auto &r : list) {
        ContactListRow row;
        for (size_t i = 0; i < 6; ++i)
            row.field[i] = QString::fromUtf8(r[i]);
        out.push_back(row);
    }
    return out;
}

// Five rows in four distinct towns, since "Berlin" and "berlin" are kept apart; German order puts
// Äschach first and Ulm last.
TEST(ContactListModel, GroupsOpenCloseAndSortInMemory)
{
    ContactListModel m;
    m.setRows(rows({{"Adam", "", "", "Berlin", "", "1"},
                    {"Bert", "", "", "Ulm", "", "2"},
                    {"Cora", "", "", "berlin", "", "3"},
                    {"Dora", "", "", "Äschach", "", "4"},
                    {"Emil", "", "", "Berlin", "", "5"}}));
    EXPECT_EQ(m.rowCount(), 5);
    // The second argument is the prefix that the header's bold text starts with.
    m.group(FieldOrt, QStringLiteral("Ort: "));
    // One closed header row per town, in German order; the town column is gone.
    ASSERT_EQ(m.rowCount(), 4);
    EXPECT_EQ(m.headerText(0), QStringLiteral("Äschach"));
    EXPECT_EQ(m.headerText(1), QStringLiteral("Berlin"));
    EXPECT_EQ(m.headerText(2), QStringLiteral("berlin"));
    // Column 0 of a grouped row is the open/close node and maps to no field; the header text sits
    // in column 1.
    EXPECT_EQ(m.index(1, 1).data(ContactListModel::MiniHtmlRole).toString(), QStringLiteral("<B>Ort: Berlin</B>"));
    EXPECT_EQ(m.fieldOfColumn(0), -1);
    // With the town column gone, column 3 now shows the postcode and column 4 the category.
    EXPECT_EQ(m.fieldOfColumn(3), FieldPlz);
    EXPECT_EQ(m.fieldOfColumn(4), FieldKatbez);
    // Header rows carry no id.
    EXPECT_EQ(m.idAt(1), QString());

    // Opening header 1 inserts its two contacts, ids 1 and 5, directly below it: 4 + 2 = 6 rows.
    // headerOf maps a data row back to its header row.
    m.setOpen(1, true);
    ASSERT_EQ(m.rowCount(), 6);
    EXPECT_EQ(m.idAt(2), QStringLiteral("1"));
    EXPECT_EQ(m.idAt(3), QStringLiteral("5"));
    EXPECT_EQ(m.headerOf(3), 1);
    // The sort works inside each group and keeps Berlin open; descending puts id 5 before id 1.
    m.sortGrouped(1, Qt::DescendingOrder);
    EXPECT_EQ(m.openHeaders(), QStringList{QStringLiteral("Berlin")});
    EXPECT_EQ(m.idAt(2), QStringLiteral("5"));
    // After closing everything, groups can be opened again by header text. Ulm is header 3, so its
    // single contact, id 2, becomes row 4 of five.
    m.closeAll();
    m.openHeaders({QStringLiteral("Ulm")});
    EXPECT_EQ(m.rowCount(), 5);
    EXPECT_EQ(m.idAt(4), QStringLiteral("2"));
    // Ungrouping brings back the five rows in the order setRows gave them, so row 4 holds id 5
    // again.
    m.ungroup();
    EXPECT_EQ(m.rowCount(), 5);
    EXPECT_EQ(m.idAt(4), QStringLiteral("5"));
}

// Up to 768 px the grid gets two card columns and from 769 px three. The expected widths match
// (grid − 19) / columns rounded down, e.g. (769 − 19) / 3 = 250 and (200 − 19) / 1 = 181, and a 19
// px grid leaves 0.
TEST(ContactCards, TemplateColumnsAndTheLinkTarget)
{
    struct Width {
        int grid, columns, columnWidth;
    };
    for (const Width &w : {Width{768, 2, 374}, Width{769, 3, 250}, Width{200, 1, 181}, Width{19, 1, 0}}) {
        EXPECT_EQ(CardColumnsForWidth(w.grid), w.columns) << w.grid;
        EXPECT_EQ(CardColumnWidth(w.grid, w.columns), w.columnWidth) << w.grid;
    }
    ASSERT_EQ(ContactCardTemplate().size(), 12);
    // The filler answers only the id and the label and gives empty text for every other column the
    // template asks for.
    const QString card = FillCardTemplate(ContactCardTemplate(), [](const QString &column) {
        return column == QLatin1String("id") ? QStringLiteral("42")
            : column == QLatin1String("contbez") ? QStringLiteral("Müller & Söhne <GmbH>")
                                                 : QString();
    });
    // The label is quoted when it is filled into the template.
    EXPECT_TRUE(card.contains(QStringLiteral("<B>Müller &amp; Söhne &lt;GmbH&gt;</B>")));
    // The id is read back from the filled card's link. A link whose target is not a number, or an
    // empty text, gives -1.
    EXPECT_EQ(CardContactId(card), 42);
    EXPECT_EQ(CardContactId(QStringLiteral("<A href=\"x\">")), -1);
    EXPECT_EQ(CardContactId(QString()), -1);
}

} // namespace
