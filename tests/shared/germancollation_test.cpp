/*
 * Tests the German text rules: GermanCompare for ordering, plus UnicodeUpper, UnicodeLower and
 * UnicodeLike for case and pattern matching. It also checks that SQL on any DatabaseConnection
 * uses the same rules through the DE collation, UPPER, LOWER and LIKE. sortedGerman gives the
 * code-side order that the SQL results are compared against. column reads one column over all rows
 * of an open query. NamedContacts builds a connected database from a word list.
 */
#include "contactdb_fixture.h"

#include "shared/Dataset.h"
#include "shared/GermanCollation.h"

#include <algorithm>

namespace {

QStringList sortedGerman(QStringList list)
{
    // std::sort needs a strict weak order, which GermanCompare provides through its sign.
    std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) { return GermanCompare(a, b) < 0; });
    return list;
}

QStringList column(DatabaseQuery &q, const char *name)
{
    QStringList out;
    // The walk starts with First, so the query's current row before the call does not matter.
    for (q.First(); !q.eof(); q.Next())
        out << q.fieldByName(QLatin1String(name)).asString();
    return out;
}

// A connected contact database with one contact per display name, ids from 1.
struct NamedContacts {
    // db is built from the generated statements before the body runs, so db.path is ready for
    // Connect.
    explicit NamedContacts(const QStringList &names) : db(inserts(names))
    {
        connection.ConnectPath = db.path;
        connection.Connect();
    }
    static QByteArray inserts(const QStringList &names)
    {
        QByteArray sql;
        for (int i = 0; i < names.size(); ++i)
            sql += QStringLiteral("INSERT INTO contact (id, contbez) VALUES (%1, '%2');").arg(i + 1).arg(names[i]).toUtf8();
        return sql;
    }
    ContactDb db;
    DatabaseConnection connection;
};

} // namespace

TEST(GermanText, SortsAsAGermanUserExpects)
{
    const QStringList expected = {
        QStringLiteral("Abel"),   QStringLiteral("äbel"),   QStringLiteral("Adler"),  QStringLiteral("Öl"),
        QStringLiteral("Otto"),   QStringLiteral("Strasse"), QStringLiteral("Straße"), QStringLiteral("Strassen"),
        QStringLiteral("Zander"), QStringLiteral("zander"),
    };
    QStringList shuffled = expected;
    std::reverse(shuffled.begin(), shuffled.end());
    // Reversing and then rotating by 3 gives Straße, Strasse, Otto, Öl, Adler, äbel, Abel, zander,
    // Zander, Strassen, so the sort cannot just undo one reversal.
    std::rotate(shuffled.begin(), shuffled.begin() + 3, shuffled.end());
    EXPECT_EQ(sortedGerman(shuffled), expected);

    // Only identical texts compare equal; the order is antisymmetric.
    EXPECT_EQ(GermanCompare(u"Müller", u"Müller"), 0);
    // Requiring exact negation, and not just the opposite sign, fixes the result's magnitude for a
    // pair in either order.
    for (const QString &a : expected)
        for (const QString &b : expected)
            EXPECT_EQ(GermanCompare(a, b), -GermanCompare(b, a)) << a.toStdString() << " " << b.toStdString();
    // Case decides last: Zander comes before zander, yet the two never compare equal.
    EXPECT_NE(GermanCompare(u"Zander", u"zander"), 0);
}

TEST(GermanText, UpperAndLikeCoverUnicode)
{
    // ß upper-cases to SS, which makes the result one character longer.
    EXPECT_EQ(UnicodeUpper(QStringLiteral("äpfel straße")), QStringLiteral("ÄPFEL STRASSE"));
    EXPECT_EQ(UnicodeLower(QStringLiteral("ÖL ÜBER")), QStringLiteral("öl über"));

    const struct {
        const char *pattern, *text;
        bool match;
    } cases[] = {
        {"Ä%", "äpfel", true},  {"ä%", "ÄPFEL", true},   {"A%", "Äpfel", false}, {"%ÜLLER", "Müller", true},
        {"M_ller", "Müller", true}, {"M_ller", "Mller", false}, {"%", "", true},     {"_", "", false},
        {"a%b%c", "aXbYc", true}, {"a%b%c", "aXbYd", false}, {"%%x", "abx", true}, {"abc", "ab", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UnicodeLike(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text)), c.match)
            << c.pattern << " ~ " << c.text;
    // With ! as the escape, !% is a literal percent sign, so 1000 does not match.
    EXPECT_TRUE(UnicodeLike(u"100!%", u"100%", U'!'));
    EXPECT_FALSE(UnicodeLike(u"100!%", u"1000", U'!'));
}

// The same rules inside SQL: the view sorts by the column's collation, the
// letter filter of the contact list works for umlauts.
TEST(GermanText, AppliesOnEveryConnection)
{
    ContactDb db("INSERT INTO contact (id, contbez) VALUES (1,'Zeller'),(2,'über'),(3,'Ulm'),(4,'Abel'),(5,'Öz'),"
                 "(6,'ober'),(7,'Ärger');");
    DatabaseConnection connection;
    connection.ConnectPath = db.path;
    connection.Connect();
    DatabaseQuery q(&connection);
    q.SQL << QStringLiteral("SELECT * FROM contactforlistview ORDER BY contbez COLLATE DE ASC");
    q.Open();
    // Umlauts sort beside their base letter and case is ignored first: Ärger follows Abel, Öz
    // follows ober, and über comes before Ulm because b comes before l.
    EXPECT_EQ(column(q, "contbez"), (QStringList{QStringLiteral("Abel"), QStringLiteral("Ärger"),
                                                QStringLiteral("ober"), QStringLiteral("Öz"), QStringLiteral("über"),
                                                QStringLiteral("Ulm"), QStringLiteral("Zeller")}));

    q.SQL.clear();
    q.SQL << QStringLiteral("SELECT * FROM contactforlistview")
          << QStringLiteral("WHERE (UPPER(contbez) LIKE 'Ü%') or (UPPER(contbez) LIKE 'U%')")
          << QStringLiteral(" ORDER BY contbez COLLATE DE DESC");
    q.Open();
    // Only U and Ü initials pass the filter, ober and Öz do not. DESC then puts Ulm before über.
    EXPECT_EQ(column(q, "contbez"), (QStringList{QStringLiteral("Ulm"), QStringLiteral("über")}));

    q.SQL.clear();
    q.SQL << QStringLiteral("SELECT UPPER('straße') AS u, LOWER('ÄÖÜ') AS l, UPPER(NULL) AS n, 'x' LIKE NULL AS ln");
    q.Open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("u")).asString(), QStringLiteral("STRASSE"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("l")).asString(), QStringLiteral("äöü"));
    EXPECT_TRUE(q.fieldByName(QStringLiteral("n")).IsNull());
    // A NULL argument gives NULL from both UPPER and LIKE, not empty text or false.
    EXPECT_TRUE(q.fieldByName(QStringLiteral("ln")).IsNull());

    // SQLite's order agrees with GermanCompare, plain ASCII names included.
    const QStringList names = {QStringLiteral("strasse"), QStringLiteral("Straße"), QStringLiteral("Strasse"),
                               QStringLiteral("abel"),    QStringLiteral("Äbel"),   QStringLiteral("Abel"),
                               QStringLiteral("Abels"),   QStringLiteral("ab"),     QStringLiteral("Zürich")};
    DatabaseQuery insert(&connection);
    insert.SQL << QStringLiteral("INSERT INTO kat (id, katbez) VALUES (:id, :kb)");
    for (int i = 0; i < names.size(); ++i) {
        insert.Params(0).setAsInteger(i + 1);
        insert.Params(1).setAsString(names[i]);
        insert.execSQL();
    }
    // DISTINCT applies to the pair with the unique id, so every inserted row stays.
    q.SQL = QStringList{QStringLiteral("SELECT DISTINCT katbez, id FROM kat ORDER BY katbez COLLATE DE")};
    q.Open();
    EXPECT_EQ(column(q, "katbez"), sortedGerman(names));

    q.SQL.clear();
    q.SQL << QStringLiteral("SELECT 'a' LIKE 'b' ESCAPE 'xy'");
    // An ESCAPE of two characters is an error and is thrown, not ignored.
    EXPECT_THROW(q.Open(), EADSDatabaseError);
}

// The collation inside SQL reads UTF-8 and the comparison in code reads
// UTF-16; both must give one order, also for expansions, accents and case.
TEST(GermanText, SqlCollationAndCodeAgree)
{
    // Ligatures, accents, ß against ss, case variants, a non-Latin word and the empty text are all
    // in one list, so the UTF-8 and UTF-16 comparisons must agree across all of them.
    const QStringList words = {QStringLiteral("Straße"), QStringLiteral("Strasse"), QStringLiteral("STRASSE"),
                               QStringLiteral("Æon"),    QStringLiteral("Aeon"),    QStringLiteral("aeon"),
                               QStringLiteral("Œuvre"),  QStringLiteral("Oeuvre"),  QStringLiteral("élan"),
                               QStringLiteral("Elan"),   QStringLiteral("Ärger"),   QStringLiteral("Arger"),
                               QStringLiteral("a"),      QStringLiteral("ä"),       QStringLiteral("ß"),
                               QStringLiteral("ss"),     QStringLiteral("Zürich"),  QStringLiteral("Zurich"),
                               QStringLiteral("日本"),   QStringLiteral(""),        QStringLiteral("Müller"),
                               QStringLiteral("MÜLLER"), QStringLiteral("Mülle"),   QStringLiteral("Müllér"),
                               QStringLiteral("Mueller"), QStringLiteral("Bäcker"),  QStringLiteral("Backer"),
                               QStringLiteral("Bäckerß"), QStringLiteral("Bäckerss")};
    NamedContacts contacts(words);
    DatabaseQuery q(&contacts.connection);
    q.SQL << QStringLiteral("SELECT contbez FROM contact ORDER BY contbez COLLATE DE");
    q.Open();
    EXPECT_EQ(column(q, "contbez"), sortedGerman(words));
}

// UPPER inside SQL takes a short way for Latin letters and keeps the last
// result; it must still give what the full Unicode route gives, row by row.
TEST(GermanText, SqlUpperAgreesWithUnicodeUpper)
{
    QStringList words = {QStringLiteral("straße"), QStringLiteral("ŉ"),  QStringLiteral("ǰx"),
                         QStringLiteral("ıſ"),     QStringLiteral("µÿ"), QStringLiteral("日本 ä"),
                         QStringLiteral("ß"),      QStringLiteral("ß"),  QStringLiteral("ǅ"),
                         QStringLiteral("")};
    QString latin;
    // One row holds every code point from U+00A0 to U+024F: Latin-1 Supplement and Latin
    // Extended-A and -B.
    for (char32_t c = 0xA0; c < 0x250; ++c)
        latin += QChar(c);
    words << latin;
    NamedContacts contacts(words);
    DatabaseQuery q(&contacts.connection);
    // UPPER is called twice per row, so the second call can take the kept result and both must
    // still be right.
    q.SQL << QStringLiteral("SELECT id, contbez, UPPER(contbez) AS u1, UPPER(contbez) AS u2 FROM contact ORDER BY id");
    q.Open();
    for (; !q.eof(); q.Next()) {
        const QString expected = UnicodeUpper(q.fieldByName(QStringLiteral("contbez")).asString());
        EXPECT_EQ(q.fieldByName(QStringLiteral("u1")).asString(), expected);
        EXPECT_EQ(q.fieldByName(QStringLiteral("u2")).asString(), expected);
    }
}
