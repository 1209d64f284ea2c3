/*
 * Checks the coding and decoding of CAPI party-number and subaddress structs, the dial-string
 * filter and the CIP value tables. Structs are written as hex: a length byte, or FF followed by a
 * 16-bit length, and then the content. Coded renders a struct over its whole wire size, so every
 * expected string includes that length prefix. Decoding is tested on party objects preloaded with
 * other values, so each field that is checked must be written by the decoder and not just kept.
 */
#include "capi/wire/CapiNumbers.h"
#include "common/Hex.h"

#include <gtest/gtest.h>

using namespace capi;
using testcommon::fromHex;

namespace {

// StructWireSize counts the length prefix too, so the hex starts with the length byte; for
// example, an empty calling number renders as 02 00 80.
std::string Coded(StructBytes s)
{
    return testcommon::structHex(s, StructWireSize(s));
}

TEST(CallingNumber, DecodesStructs)
{
    struct Case {
        const char *Struct;
        TypeOfNumber Type;
        NumberingPlan Plan;
        PresentationIndicator Presentation;
        ScreeningIndicator Screening;
        const char *Number;
    };
    // In 05 21 83 31 32 33, 05 is the content length, 0x21 is octet 3 (national type, ISDN plan),
    // 0x83 is octet 3a (presentation allowed, screened by the network), and the rest are the
    // digits 123. Comparing the cases, the upper bits of octet 3 hold the type and its low four
    // bits the plan, while octet 3a keeps presentation in 0x60 and screening in 0x03.
    const Case cases[] = {
        {"05 21 83 31 32 33", ntNational, npISDN, piAllowed, siNetwork, "123"},
        {"02 01 A0", ntUnknown, npISDN, piRestricted, siUserNotScreened, ""},
        {"03 11 C1 39", ntInternational, npISDN, piNotAvail, siUserPassed, "9"},
        // Codes without an entry fall back to the first member.
        {"03 52 E2 37", ntUnknown, npUnknown, piReserved, siUserFailed, "7"},
        // Octet 3a is absent when bit 8 of octet 3 is set.
        {"04 A1 31 32 33", ntNational, npISDN, piAllowed, siUserNotScreened, "123"},
        {"01 21", ntNational, npISDN, piAllowed, siUserNotScreened, ""},
        // The 16-bit length form.
        {"FF 04 00 41 80 35 36", ntSubscriber, npISDN, piAllowed, siUserNotScreened, "56"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Struct);
        const auto s = fromHex(c.Struct);
        CallingPartyInfo n;
        // The non-default presets show that a struct without octet 3a resets presentation and
        // screening to allowed and not screened, instead of keeping the old values.
        n.Presentation = piReserved;
        n.Screening = siNetwork;
        n.Number = "old";
        n.decodeCallingNumber(s.data());
        EXPECT_EQ(n.NumberType, c.Type);
        EXPECT_EQ(n.NumberPlan, c.Plan);
        EXPECT_EQ(n.Presentation, c.Presentation);
        EXPECT_EQ(n.Screening, c.Screening);
        EXPECT_EQ(n.Number, c.Number);
    }
}

TEST(CallingNumber, EmptyStructClearsNumberOnly)
{
    const auto empty = fromHex("00");
    // A null pointer and a zero-length struct take the same path: only Number is cleared, and the
    // type and presentation already set stay as they were.
    for (StructBytes s : {static_cast<StructBytes>(nullptr), static_cast<StructBytes>(empty.data())}) {
        CallingPartyInfo n;
        n.Number = "123";
        n.NumberType = ntNational;
        n.Presentation = piRestricted;
        n.decodeCallingNumber(s);
        EXPECT_EQ(n.Number, "");
        EXPECT_EQ(n.NumberType, ntNational);
        EXPECT_EQ(n.Presentation, piRestricted);
    }
}

TEST(CallingNumber, CodesStructs)
{
    CallingPartyInfo n;
    n.Number = "0 30/1234-5";
    // Digits are filtered before coding, so 0 30/1234-5 becomes eight digits. With the default
    // unknown type and plan, octet 3 is 00 and octet 3a is 0x80, so the length is 2 + 8 = 0x0A.
    EXPECT_EQ(Coded(n.callingNumberStruct()), "0A 00 80 30 33 30 31 32 33 34 35");

    n.Number = "";
    EXPECT_EQ(Coded(n.callingNumberStruct()), "02 00 80");

    n.Number = "*31#1";
    n.NumberType = ntNational;
    n.NumberPlan = npISDN;
    n.Presentation = piRestricted;
    n.Screening = siNetwork;
    // National type with the ISDN plan gives octet 3 as 0x21, and restricted presentation with
    // network screening gives 0x80 | 0x20 | 0x03 = 0xA3. The * and # characters are coded as
    // digits.
    EXPECT_EQ(Coded(n.callingNumberStruct()), "07 21 A3 2A 33 31 23 31");

    // Cut to 64 content bytes: the two octets and 62 digits.
    n.Number = std::string(100, '5');
    StructBytes s = n.callingNumberStruct();
    EXPECT_EQ(StructLength(s), 64u);
    EXPECT_EQ(StructData(s)[63], '5');

    // Decoding what was coded gives the attributes back.
    CallingPartyInfo back;
    n.Number = "0221 998877";
    // Coding drops the space, so the round trip yields 0221998877.
    back.decodeCallingNumber(n.callingNumberStruct());
    EXPECT_EQ(back.Number, "0221998877");
    EXPECT_EQ(back.NumberType, ntNational);
    EXPECT_EQ(back.NumberPlan, npISDN);
    EXPECT_EQ(back.Presentation, piRestricted);
    EXPECT_EQ(back.Screening, siNetwork);
}

TEST(CalledNumber, CodesWithPrefix)
{
    struct Case {
        const char *Prefix;
        int PrefixCount;
        const char *Number;
        const char *Struct;
    };
    // A prefix is added only when PrefixCount is 0 or the number text has at least PrefixCount
    // characters: 123 with a count of 4 gets none, while 1234 gets the leading 0. The called
    // struct has a single octet, which is 0x80 when type and plan are unknown.
    const Case cases[] = {
        {"0", 4, "123", "04 80 31 32 33"},
        {"0", 4, "1234", "06 80 30 31 32 33 34"},
        {"0", 0, "12", "04 80 30 31 32"},
        {"", 0, "", "01 80"},
        // The length test counts the text before filtering; the prefix is not filtered.
        {"9-", 4, "1 23", "06 80 39 2D 31 32 33"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Struct);
        CalledPartyInfo n;
        n.Prefix = c.Prefix;
        n.PrefixCount = c.PrefixCount;
        n.Number = c.Number;
        EXPECT_EQ(Coded(n.calledNumberStruct()), c.Struct);
    }
    CalledPartyInfo n;
    n.NumberType = ntInternational;
    n.NumberPlan = npISDN;
    n.Number = "49";
    // International type and ISDN plan give 0x80 | 0x10 | 0x01 = 0x91.
    EXPECT_EQ(Coded(n.calledNumberStruct()), "03 91 34 39");
}

TEST(CalledNumber, Decodes)
{
    CalledPartyInfo n;
    // 0xA1 is octet 3 with bit 8 set, national type and ISDN plan, so no octet 3a follows.
    const auto s = fromHex("05 A1 39 38 37 36");
    n.decodeCalledNumber(s.data());
    EXPECT_EQ(n.Number, "9876");
    EXPECT_EQ(n.NumberType, ntNational);
    EXPECT_EQ(n.NumberPlan, npISDN);

    // A null struct clears the number but leaves the type from the previous decode.
    n.decodeCalledNumber(nullptr);
    EXPECT_EQ(n.Number, "");
    EXPECT_EQ(n.NumberType, ntNational);
}

TEST(Subaddress, CodesAndDecodes)
{
    struct Case {
        SubaddressType Type;
        const char *Struct;
        const char *Decoded;
    };
    // The first content byte marks the type: 0xA0 for even user-specified, 0xA8 for odd and 0x80
    // for NSAP. The NSAP form carries one more byte before the text, and decoding keeps that byte
    // in the text, so it comes back as P12.
    const Case cases[] = {
        {stUserEVEN, "03 A0 31 32", "12"},
        {stUserODD, "03 A8 31 32", "12"},
        {stNSAP, "04 80 50 31 32", "P12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Struct);
        CallingPartyInfo calling;
        calling.Subaddress = "12";
        calling.SubaddrType = c.Type;
        EXPECT_EQ(Coded(calling.subaddressStruct()), c.Struct);
        CalledPartyInfo called;
        called.Subaddress = "12";
        called.SubaddrType = c.Type;
        EXPECT_EQ(Coded(called.subaddressStruct()), c.Struct);

        const auto s = fromHex(c.Struct);
        CalledPartyInfo back;
        // Presetting stUserODD makes the even and NSAP cases prove that the type is read from the
        // struct.
        back.SubaddrType = stUserODD;
        back.decodeSubaddress(s.data());
        EXPECT_EQ(back.Subaddress, c.Decoded);
        EXPECT_EQ(back.SubaddrType, c.Type);
    }
    CallingPartyInfo none;
    // An empty subaddress produces no struct at all, while 80 characters are cut to 64 content
    // bytes.
    EXPECT_EQ(none.subaddressStruct(), nullptr);
    none.Subaddress = "x";
    none.decodeSubaddress(nullptr);
    EXPECT_EQ(none.Subaddress, "");
    none.Subaddress = std::string(80, 'a');
    EXPECT_EQ(StructLength(none.subaddressStruct()), 64u);
}

TEST(DialString, KeepsDigitsStarAndHash)
{
    // Only digits, * and # are kept; letters, spaces, parentheses, + and - are dropped.
    EXPECT_EQ(FilterDialString("+49 (221) 12-34 *#x9"), "492211234*#9");
}

TEST(Cip, ValuesAndReverseLookup)
{
    for (int i = 0; i < kCipValueCount; ++i) {
        auto v = static_cast<CipValue>(i);
        uint16_t capiValue = CipCapiValue(v);
        // Enum positions 0 to 9 keep their number as the CAPI value, and later ones are shifted by
        // 6. So cipTelephony at position 10 becomes 16, and the last member, cipVideoTel_2ND at
        // 22, becomes 28.
        EXPECT_EQ(capiValue, i < 10 ? i : i + 6) << i;
        CipValue back;
        ASSERT_TRUE(CipFromCapiValue(capiValue, back));
        EXPECT_EQ(back, v);
        EXPECT_EQ(MapCapiCipValue(capiValue), i);
    }
    EXPECT_EQ(CipCapiValue(cipTelephony), 16);
    EXPECT_EQ(CipCapiValue(cipVideoTel_2ND), 28);
    // CAPI values 10 to 15 and anything above 28 have no enum member. For these the reverse lookup
    // fails and MapCapiCipValue passes the value through unchanged.
    for (uint16_t unknown : {10, 15, 29, 0xFFFF}) {
        CipValue v = cipSpeech;
        EXPECT_FALSE(CipFromCapiValue(unknown, v));
        EXPECT_EQ(MapCapiCipValue(unknown), unknown);
    }
}

TEST(Cip, MasksAndNames)
{
    // Each value sets the bit at its CAPI value. All therefore covers bits 0 to 9 and 16 to 28,
    // which is 0x1FFF03FF, and speech plus telephony give bits 1 and 16.
    EXPECT_EQ(CipMaskBits(CipMask::All()), 0x1FFF03FFu);
    EXPECT_EQ(CipMaskBits({cipSpeech, cipTelephony}), 0x10002u);
    EXPECT_EQ(CipMaskBits({}), 0u);
    CipMask m{cipNone};
    m.Include(cipFax_Group23);
    EXPECT_TRUE(m.Contains(cipFax_Group23));
    m.Exclude(cipNone);
    EXPECT_FALSE(m.Contains(cipNone));
    // Fax group 2/3 sits at CAPI value 17, and excluding cipNone clears bit 0.
    EXPECT_EQ(CipMaskBits(m), 1u << 17);

    EXPECT_STREQ(CipValueName(cipNone), "None");
    EXPECT_STREQ(CipValueName(cipData_Tones_Ann), "DATA (TONES & ANNOUNCEMENT)");
    EXPECT_STREQ(CipValueName(cipFax_Group23), "FAX (GROUP2/3)");
    EXPECT_STREQ(CipValueName(cipVideoTel_2ND), "VIDEOTELEPHONY (2nd CONNECTION)");
    // Position 23 is past the last member, so its name is empty.
    EXPECT_STREQ(CipValueName(static_cast<CipValue>(23)), "");
}

}  // namespace
