// Matching calling numbers against block patterns, and reading block lists.
#include "blocklist/BlockListText.h"
#include "blocklist/BlockRuleSet.h"

#include <gtest/gtest.h>

namespace {

// Fills only pattern, label and action; every other field keeps BlockRule's default, which is why
// the tests switch a rule off after building it.
BlockRule rule(const char *pattern, const char *label, BlockAction action = BlockAction::Reject)
{
    BlockRule r;
    r.pattern = QString::fromUtf8(pattern);
    r.label = QString::fromUtf8(label);
    r.action = action;
    return r;
}

// A null match becomes "-", so case tables can say "no rule" as a string; a matched rule with an
// empty label reads as empty, not "-".
QString labelFor(const BlockRuleSet &set, const char *number)
{
    const BlockRule *r = set.match(QString::fromUtf8(number));
    return r ? r->label : QStringLiteral("-");
}

} // namespace

TEST(NumberNormaliser, NationalAndInternationalFormsMeet)
{
    // The country code is given here with "+", below as "0049" and "43", and all three forms are
    // accepted. A national number loses its trunk 0 and gains the code: "0900 1234567" becomes
    // "49" + "9001234567". "+49" and "0049" both give "49", "(0)" is dropped, and a trunk 0 after
    // a foreign code goes too. A number without a leading 0 or + stays unchanged, and text without
    // digits gives an empty key.
    const NumberNormaliser n(QStringLiteral("+49"));
    struct Case {
        const char *text;
        const char *key;
    } cases[] = {
        {"0900 1234567", "499001234567"},
        {"+49 900 1234567", "499001234567"},
        {"0049900-1234567", "499001234567"},
        {"+49 (0)30 1234567", "49301234567"},
        {"+44 20 7946 0018", "442079460018"},
        {"0044 020 7946 0018", "442079460018"}, // the British trunk prefix after +44
        {"4711", "4711"},                        // an extension stays as it is
        {"", ""},
        {"Nummer unterdrückt", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(n.numberKey(QString::fromUtf8(c.text)), c.key) << c.text;
}

TEST(NumberNormaliser, PatternsAreNormalisedOrRefused)
{
    // Refused patterns come back as an empty optional. "*" may appear only once, as the last
    // character, and "?" may not lead. A prefix with no country digits ("+", "+*", "00*") is
    // refused. Words for a withheld number map to "-".
    const NumberNormaliser n(QStringLiteral("0049"));
    struct Case {
        const char *pattern;
        const char *key; // nullptr: refused
    } cases[] = {
        {"0900*", "49900*"},       {"+49 900*", "49900*"},   {"0049900*", "49900*"},
        {"+44*", "44*"},           {"0044 020*", "4420*"},   {"0301234????", "49301234????"},
        {"030 1234 567", "493012345"
                                   "67"},
        {"unterdrückt", "-"},      {"Anonym", "-"},          {"*", "*"},
        {"", nullptr},             {"+", nullptr},           {"09*00", nullptr},
        {"?900", nullptr},         {"+*", nullptr},          {"00*", nullptr},
        {"0900 abc", nullptr},     {"**", nullptr},
    };
    for (const Case &c : cases) {
        const auto key = n.patternKey(QString::fromUtf8(c.pattern));
        // A null expected key means refusal; if a key comes back anyway, the stream shows which
        // one.
        if (!c.key)
            EXPECT_FALSE(key) << c.pattern << " gave " << key.value_or("");
        else
            EXPECT_EQ(key.value_or("(refused)"), c.key) << c.pattern;
    }
}

TEST(NumberNormaliser, CountryCodeFromTheSettings)
{
    EXPECT_EQ(NumberNormaliser(QStringLiteral("43")).numberKey(u"0900 123456"), "43900123456");
    EXPECT_EQ(NumberNormaliser(QStringLiteral("43")).patternKey(u"0900*").value_or(""), "43900*");
    // Nonsense falls back to Germany rather than to no country at all.
    EXPECT_EQ(NumberNormaliser(QStringLiteral("abc")).countryCode(), "49");
    // Even an all-digit code can be rejected, so the check is more than a digit test.
    EXPECT_EQ(NumberNormaliser(QStringLiteral("999")).countryCode(), "49");
}

TEST(BlockRuleSet, NumbersAgainstPatterns)
{
    BlockRule off = rule("0171*", "Aus");
    off.enabled = false;
    // Both 0900 rules and the three 030 rules overlap on purpose, so the cases below show how the
    // most specific pattern is chosen. The rule that is switched off sits among the others and
    // must never match.
    const BlockRuleSet set({rule("0900*", "Werbung"), rule("09001*", "Gewinnspiel"), rule("+44*", "England"),
                            rule("0301234????", "Firma"), rule("03012345???", "Zentrale"), rule("03012345678", "Einzeln"),
                            rule("unterdrückt", "Anonym", BlockAction::Silent), off, rule("0137*", "Mehrwert")},
                           NumberNormaliser(QStringLiteral("49")));
    struct Case {
        const char *number;
        const char *label; // "-": no rule
    } cases[] = {
        {"09005551234", "Werbung"},
        {"+49 900 5551234", "Werbung"},
        {"0049 900 5551234", "Werbung"},
        {"0900", "Werbung"},              // "*" takes an empty rest too
        {"09001234567", "Gewinnspiel"},   // more fixed digits win
        {"+4920123456", "-"},
        {"+44 20 7946 0018", "England"},
        {"00442079460018", "England"},
        {"03012349999", "Firma"},         // ? is one digit each
        {"030123499999", "-"},            // one digit too many for ????
        {"0301234999", "-"},              // one too few
        {"03012345999", "Zentrale"},      // more fixed digits beat ?
        {"03012345678", "Einzeln"},       // the exact number beats both
        {"+49 30 12345678", "Einzeln"},
        {"", "Anonym"},                   // withheld
        {"Nummer unterdrückt", "Anonym"}, // as the monitor writes it
        {"01711234567", "-"},             // rule switched off
        {"0137123", "Mehrwert"},
        {"4711", "-"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(labelFor(set, c.number), QString::fromUtf8(c.label)) << c.number;
}

TEST(BlockRuleSet, EmptyAndBrokenRulesBlockNobody)
{
    // A default-built set holds no rules and matches nothing, not even an empty number.
    const BlockRuleSet none;
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none.match(u"09001234"), nullptr);
    EXPECT_EQ(none.match(u""), nullptr);
    // A pattern someone broke in the database is passed over.
    const BlockRuleSet broken({rule("09x0*", "Kaputt"), rule("", "Leer")}, NumberNormaliser());
    EXPECT_EQ(broken.match(u"09001234"), nullptr);
    EXPECT_TRUE(broken.isEmpty());
}

TEST(BlockListText, LinesCommentsLabelsAndRefusals)
{
    const QByteArray text = "\xEF\xBB\xBF# Liste von Nachbarn\n"
                            "0900*;Werbung\n"
                            "\n"
                            "  +44* ; Callcenter \r\n"
                            "0137*\n"
                            "09x*;Kaputt\n"
                            "unterdrückt;Anonym;still\n"
                            "0180*;a;b;c\n"
                            "0190*;Alt;laut\n";
    const ParsedBlockList list = parseBlockList(text, NumberNormaliser());
    ASSERT_TRUE(list.ok) << list.error.toStdString();
    ASSERT_EQ(list.lines.size(), 4u);
    EXPECT_EQ(list.lines[0].rule.label, QStringLiteral("Werbung"));
    EXPECT_EQ(list.lines[0].lineNumber, 2);
    EXPECT_EQ(list.lines[1].rule.pattern, QStringLiteral("+44*"));
    EXPECT_EQ(list.lines[1].rule.label, QStringLiteral("Callcenter"));
    EXPECT_EQ(list.lines[1].key, "44*");
    EXPECT_TRUE(list.lines[2].rule.label.isEmpty());
    EXPECT_EQ(list.lines[3].rule.action, BlockAction::Silent);
    // Single bad lines are collected in refused with their line numbers and do not make ok false.
    ASSERT_EQ(list.refused.size(), 3u);
    EXPECT_EQ(list.refused[0].lineNumber, 6);
    EXPECT_EQ(list.refused[1].lineNumber, 8);
    EXPECT_EQ(list.refused[2].lineNumber, 9);
}

TEST(BlockListText, WrittenListsReadBackTheSame)
{
    BlockRule silent = rule("unterdrückt", "Anonym", BlockAction::Silent);
    // The first label holds ';', the field separator. The third rule tests that Silent is written
    // as a third field.
    const std::vector<BlockRule> rules{rule("0900*", "Werbung; teuer"), rule("+44*", ""), silent};
    const ParsedBlockList back = parseBlockList(blockListText(rules), NumberNormaliser());
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.lines.size(), 3u);
    EXPECT_TRUE(back.refused.empty());
    EXPECT_EQ(back.lines[0].rule.label, QStringLiteral("Werbung, teuer")); // ';' would split the line
    EXPECT_EQ(back.lines[1].rule.pattern, QStringLiteral("+44*"));
    EXPECT_EQ(back.lines[2].rule.action, BlockAction::Silent);
    EXPECT_EQ(back.lines[2].rule.label, QStringLiteral("Anonym"));
}

TEST(BlockListText, RulesSwitchedOffAreCommentsThatReadBackSwitchedOff)
{
    BlockRule off = rule("0900*", "Werbung");
    off.enabled = false;
    BlockRule offSilent = rule("unterdrückt", "", BlockAction::Silent);
    offSilent.enabled = false;
    const QByteArray text = blockListText({rule("+44*", "England"), off, offSilent});
    // Rules switched on are written as before; the others as comments.
    EXPECT_EQ(text, QByteArray("# Sperrliste (Muster;Bezeichnung)\n"
                               "+44*;England\n"
                               "#aus: 0900*;Werbung\n"
                               "#aus: unterdrückt;;still\n"));
    // The "#aus:" marker is matched case-insensitively, and a space after the colon is optional. A
    // marker with nothing after it, a longer word such as "#ausland", or a space after "#" leaves
    // an ordinary comment that is neither read nor refused.
    const struct {
        const char *line;
        bool read;     // a rule, not a comment
        bool enabled;
        bool refused;
    } cases[] = {
        {"#aus: 0900*;Werbung", true, false, false},
        {"#AUS:0137*", true, false, false},
        {"#aus: 09x*;Kaputt", false, false, true}, // ours, so a broken one is reported
        {"#aus:", false, false, false},
        {"#ausland 0044*", false, false, false},   // an ordinary comment
        {"# aus: 0900*", false, false, false},
        {"0900*;Werbung", true, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const ParsedBlockList list = parseBlockList(QByteArray(c.line), NumberNormaliser());
        ASSERT_TRUE(list.ok);
        ASSERT_EQ(list.lines.size(), c.read ? 1u : 0u);
        if (c.read) {
            EXPECT_EQ(list.lines[0].rule.enabled, c.enabled);
        }
        EXPECT_EQ(list.refused.size(), c.refused ? 1u : 0u);
    }
    const ParsedBlockList back = parseBlockList(text, NumberNormaliser());
    ASSERT_EQ(back.lines.size(), 3u);
    EXPECT_TRUE(back.lines[0].rule.enabled);
    // Whole-rule equality shows that enabled = false and the Silent action both survive writing
    // and reading.
    EXPECT_EQ(back.lines[1].rule, off);
    EXPECT_EQ(back.lines[2].rule, offSilent);
}

TEST(BlockListText, FilesThatAreNoTextListAreRefusedWhole)
{
    // The first array is given with an explicit length of 9 so the NUL and the control bytes after
    // it are kept. The second holds bytes that are not valid UTF-8. Either one rejects the whole
    // list, with an error text and no lines.
    for (const QByteArray &bytes : {QByteArray("0900*\n\0\x01\x02", 9), QByteArray("0900*;Gr\xFC\xDF" "e\n")}) {
        const ParsedBlockList list = parseBlockList(bytes, NumberNormaliser());
        EXPECT_FALSE(list.ok);
        EXPECT_FALSE(list.error.isEmpty());
        EXPECT_TRUE(list.lines.empty());
    }
}
