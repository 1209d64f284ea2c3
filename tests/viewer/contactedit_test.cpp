// The edit form's rules without widgets: display name, when it follows the
// name fields, key filters, enabled states, category ids, number rows.
#include "viewer/contacts/ContactEditRules.h"

#include <gtest/gtest.h>

using namespace viewer::contactedit;

TEST(ContactEditRules, DisplayNameTable)
{
    const QString longFirm(75, QLatin1Char('F'));
    struct Case {
        const char *v, *n, *f, *expected;
    } cases[] = {
        {"Anna", "Berg", "Cura GmbH", "Cura GmbH / Berg, Anna"},
        {"Anna", "Berg", "", "Berg, Anna"},
        {"Anna", "", "Cura GmbH", "Cura GmbH / Anna"},
        {"", "Berg", "Cura GmbH", "Cura GmbH / Berg"},
        {"Anna", "", "", "Anna"},
        {"", "Berg", "", "Berg"},
        {"", "", "Cura GmbH", "Cura GmbH"},
        {"", "", "", ""},
        {"Jürgen", "Müller & Söhne", "\"<Ärzte>\"", "\"<Ärzte>\" / Müller & Söhne, Jürgen"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProposedDisplayName(QString::fromUtf8(c.v), QString::fromUtf8(c.n), QString::fromUtf8(c.f)),
                  QString::fromUtf8(c.expected))
            << c.v << "|" << c.n << "|" << c.f;

    // Joined proposals are cut to 80; a single part is taken as it is.
    const QString joined = ProposedDisplayName(QStringLiteral("Vorname"), QStringLiteral("Name"), longFirm);
    EXPECT_EQ(joined, (longFirm + QStringLiteral(" / Name, Vorname")).left(80));
    EXPECT_EQ(ProposedDisplayName({}, {}, longFirm), longFirm);
}

// The form's sequence: V A, N B, F C give "C / B, A"; clearing F gives
// "B, A" unless the user typed a label of their own before.
TEST(ContactEditRules, DisplayNameFollowsUntilTheUserTypesOwnText)
{
    DisplayNameFollower follower;
    QString label = ProposedDisplayName(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"));
    label = follower.afterNameChange(label, ProposedDisplayName(QStringLiteral("A"), QStringLiteral("B"), {}));
    EXPECT_EQ(label, QStringLiteral("B, A"));

    // The user's own text: the next key in a name field stops the following.
    label = QStringLiteral("Tante Berta");
    follower.afterDisplayNameChange(label, QStringLiteral("B, A"));
    EXPECT_TRUE(follower.follows()) << "still follows until a name key is typed";
    follower.beforeNameKey(label, QStringLiteral("B, A"));
    EXPECT_FALSE(follower.follows());
    EXPECT_EQ(follower.afterNameChange(label, QStringLiteral("Bx, A")), QStringLiteral("Tante Berta"));

    // Typing the proposal again into the label makes it follow again.
    follower.afterDisplayNameChange(QStringLiteral("Bx, A"), QStringLiteral("Bx, A"));
    EXPECT_TRUE(follower.follows());
    EXPECT_EQ(follower.afterNameChange(QStringLiteral("Bx, A"), QStringLiteral("Bxy, A")), QStringLiteral("Bxy, A"));
}

TEST(ContactEditRules, KeyFiltersAndEnabledStates)
{
    EXPECT_TRUE(DropsLeadingBlank(QLatin1Char(' '), 0));
    EXPECT_FALSE(DropsLeadingBlank(QLatin1Char(' '), 3));
    EXPECT_FALSE(DropsLeadingBlank(QLatin1Char('A'), 0));

    for (QChar c : QStringLiteral("0123456789+"))
        EXPECT_TRUE(AcceptsCountryCodeKey(c)) << c.toLatin1();
    for (QChar c : QStringLiteral("a -()/ä٣"))
        EXPECT_FALSE(AcceptsCountryCodeKey(c));
    EXPECT_TRUE(AcceptsAreaCodeKey(QLatin1Char('0')));
    EXPECT_FALSE(AcceptsAreaCodeKey(QLatin1Char('+')));
    EXPECT_FALSE(AcceptsAreaCodeKey(QChar(0x0663))); // an Arabic-Indic three is no dial digit

    EXPECT_TRUE(OkEnabled(false, {}, {}, QStringLiteral("Firma")));
    EXPECT_FALSE(OkEnabled(false, {}, {}, {}));
    EXPECT_FALSE(OkEnabled(true, QStringLiteral("A"), {}, {}));
    EXPECT_FALSE(ApplyEnabled(false, false, QStringLiteral("A"), {}, {}));
    EXPECT_TRUE(ApplyEnabled(false, true, QStringLiteral("A"), {}, {}));
    EXPECT_FALSE(NumberOkEnabled({}));
}

TEST(ContactEditRules, CategoryIdComparesOnlyLettersAToZWithoutCase)
{
    const std::vector<Category> list{{QStringLiteral("Familie"), 1}, {QStringLiteral("Ärzte"), 2},
                                     {QStringLiteral("familie"), 3}};
    EXPECT_EQ(CategoryIdOf(QStringLiteral("FAMILIE"), list), 1); // the first equal one
    EXPECT_EQ(CategoryIdOf(QStringLiteral("Ärzte"), list), 2);
    EXPECT_EQ(CategoryIdOf(QStringLiteral("ärzte"), list), 0); // ä is not among a to z
    EXPECT_EQ(CategoryIdOf(QStringLiteral("Freunde"), list), 0);
    EXPECT_EQ(CategoryIdOf(QStringLiteral("Familie"), {}), 0);
}

TEST(ContactEditRules, NumberEntriesAreCutAndDeletedOnesAreNotShown)
{
    const EditedNumber e = NumberEntry(QString(25, QLatin1Char('k')), QStringLiteral("+49123"), QString(12, QLatin1Char('3')),
                                  QString(20, QLatin1Char('5')), QString(50, QLatin1Char('b')), true);
    EXPECT_EQ(e.kommbez.size(), 20);
    EXPECT_EQ(e.lc, QStringLiteral("+4912"));
    EXPECT_EQ(e.vorw.size(), 10);
    EXPECT_EQ(e.number.size(), 15);
    EXPECT_EQ(e.bemerkung.size(), 40);
    EXPECT_EQ(e.state, EditedNumber::New);

    EditedContact c;
    c.addKD(PresetNumberEntry(QStringLiteral("0301234567")));
    c.addKD(NumberEntry(QStringLiteral("Fax"), {}, {}, QStringLiteral("99"), {}, false));
    c.addKD(NumberEntry(QStringLiteral("Mobil"), {}, {}, QStringLiteral("77"), {}, false));
    c.deleteKD(1);
    const auto rows = VisibleNumberRows(c);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].entry->kommbez, QStringLiteral("Telefon"));
    EXPECT_EQ(rows[0].entry->numberof, QStringLiteral("301234567"));
    EXPECT_EQ(rows[1].position, 2); // the grid's hidden column names the list position
}
