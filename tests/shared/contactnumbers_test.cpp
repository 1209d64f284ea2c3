#include "shared/ContactNumbers.h"

#include <gtest/gtest.h>

TEST(NormalizeNumber, KeepsDigitsAndDropsLeadingZeros)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"", ""},
        {"0", ""},
        {"000", ""},
        {"+49 (030) 123-45 67", "490301234567"},
        {"0301234567", "301234567"},
        {"0800-12 34", "8001234"},
        {"00 0 1 0 2", "102"},   // zeros after the first other digit stay
        {"Tel. a0b7c", "7"},     // letters are dropped before the zero test
        {"１２３", ""},           // only ASCII digits count
    };
    for (const auto &c : cases)
        EXPECT_EQ(NormalizeNumber(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(storedNumberFormsOf, DerivedFromCountryAreaAndNumber)
{
    const struct {
        const char *lc, *vorw, *number;
        StoredNumberForms expected;
    } cases[] = {
        // The area code keeps its zero when a country code precedes it.
        {"+49", "030", "123 45 67", {"1234567", "301234567", "490301234567"}},
        {"", "", "0800-12 34", {"8001234", "8001234", "8001234"}},
        {"", "089", "55 66 77", {"556677", "89556677", "89556677"}},
        {"", "", "000", {"", "", ""}},
        {"", "", "", {"", "", ""}},
        {"+4999", "0123456789", "42", {"42", "12345678942", "4999012345678942"}},
        // 30 significant digits: lcvorwnumber keeps 29.
        {"12345", "6789012345", "123456789012345",
         {"123456789012345", "6789012345123456789012345", "12345678901234512345678901234"}},
        // Country and area code are cut to 15 characters together (blanks
        // count) before the number joins.
        {"+49", "0 30 12 34 56 7", "89", {"89", "30123456789", "490301234589"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(storedNumberFormsOf(QString::fromUtf8(c.lc), QString::fromUtf8(c.vorw), QString::fromUtf8(c.number)),
                  c.expected)
            << c.lc << "|" << c.vorw << "|" << c.number;
}
