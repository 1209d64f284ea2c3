/*
 * Checks the CAPI info-code text lookup. The table that InfoTextTable returns must hold 243
 * entries in strictly ascending code order, and InfoText must agree with the table for every
 * entry. Sampled codes then check specific texts, including the shared text for codes that have no
 * entry of their own.
 */
#include "capi/wire/InfoText.h"

#include <gtest/gtest.h>

#include <string>

using namespace capi;

namespace {

TEST(InfoText, TableIsCompleteAndSorted)
{
    const auto table = InfoTextTable();
    EXPECT_EQ(table.size(), 243u);
    // Strict less-than also rules out duplicate codes, and the streamed code names the first entry
    // that is out of order.
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_LT(table[i - 1].Code, table[i].Code) << table[i].Code;
    for (const auto &e : table)
        EXPECT_STREQ(InfoText(e.Code), e.Text);
}

TEST(InfoText, Texts)
{
    struct Case {
        uint16_t Code;
        const char *Text;
    };
    // 0x3484 and 0xFFFF have no entry of their own, so they come back with the same text as code
    // 0.
    const Case cases[] = {
        {0, "No additional information"},
        {0x3484, "No additional information"},
        {0xFFFF, "No additional information"},
        {1, "NCPI not supported by current protocol, NCPI ignored"},
        {101, "Alloc/FreeController: All b-channels of controller in use."},
        {307, "Line not in state \"Held\"."},
        {405, "COMMON-ISDN-API 2.0 (capi2032.dll) DLL not found."},
        {542, "HandleCONF_ERR: Illegal controller. CAPI implementation error. Please contact "
              "your manufacturer for new drivers!!"},
        {0x1104, "Message queue is empty"},
        {0x3400, "Call cleared. Reason unknown."},
        {0x3490, "Normal call clearing"},
        {0x34A2, "No circuit / channel available"},
        {0x34FF, "Interworking, unspecified"},
        {0x3606, "The served user\u00b4s number provided is not a valid number."},
        {0x3802, "PLCI(s) is (are) not in any or not in the same interconnection."},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(InfoText(c.Code), c.Text) << c.Code;
    EXPECT_STREQ(InfoText(0x1109), InfoText(0x1009));
    EXPECT_STREQ(InfoText(0x110B), InfoText(0x100B));
}

}  // namespace
