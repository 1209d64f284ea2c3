/*
 * Tests the CAPI message coder against byte-exact wire images. Each entry of a golden table must
 * decode, encode again to the same bytes, decode every cut-off prefix within its bytes, and refuse
 * to encode into any buffer that is too small. Corrupt images must give a fixed DecodeResult.
 * Other tests build messages field by field, check the AdditionalInfo group's length escape,
 * round-trip every parameter list through the generic ParameterInfo accessors, and check how
 * message numbers wrap. Decoded struct fields point into the input bytes, so each wire vector must
 * outlive the CapiMessage read from it.
 */
#include "capi/wire/ByteOrder.h"
#include "capi/wire/CapiMessage.h"
#include "common/Hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace capi;
using testcommon::fromHex;
using testcommon::toHex;

namespace {

// Name only describes the case, because the instantiation names tests by index. Result is the
// expected decode outcome: the MANUFACTURER_IND case gives NoParameterList, yet its header must
// still encode back unchanged.
struct Golden {
    const char *Name;
    const char *Bytes;
    DecodeResult Result;
};

// Wire images that must decode and encode again byte for byte.
const Golden kGolden[] = {
    {"ALERT_REQ, nothing to send", "11 00 01 00 01 80 01 00 01 01 00 00 04 00 00 00 00",
     DecodeResult::Ok},
    {"CONNECT_IND with numbers and subaddresses",
     "35 00 01 00 02 82 05 00 01 01 00 00 01 00 04 81 31 32 33 0A 21 83 30 33 30 31 32 33 34 "
     "35 04 80 50 31 32 03 A0 31 32 03 80 90 A3 00 02 91 81 04 00 00 00 00 00",
     DecodeResult::Ok},
    {"CONNECT_IND, all empty, AdditionalInfo default",
     "17 00 01 00 02 82 01 00 01 01 00 00 01 00 00 00 00 00 00 00 00 00 00",
     DecodeResult::Ok},
    {"CONNECT_REQ", "2D 00 01 00 02 80 01 00 01 00 00 00 10 00 04 80 31 32 33 05 00 80 34 35 36 "
                    "00 00 09 01 00 01 00 00 00 00 00 00 00 00 00 04 00 00 00 00",
     DecodeResult::Ok},
    {"LISTEN_REQ, all services",
     "1A 00 01 00 05 80 02 00 01 00 00 00 00 00 00 00 FF 03 FF 1F 00 00 00 00 00 00",
     DecodeResult::Ok},
    {"FACILITY_REQ, supported services query",
     "12 00 01 00 80 80 03 00 01 00 00 00 03 00 03 00 00 00", DecodeResult::Ok},
    {"FACILITY_REQ, call-control listen",
     "16 00 01 00 80 80 04 00 01 00 00 00 03 00 07 01 00 04 01 00 00 00", DecodeResult::Ok},
    {"FACILITY_CONF", "1A 00 01 00 80 81 03 00 01 00 00 00 00 00 03 00 09 00 00 06 00 00 0F 00 "
                      "00 00",
     DecodeResult::Ok},
    {"CONNECT_RESP, ignore", "20 00 01 00 02 83 05 00 01 01 00 00 01 00 09 00 00 00 00 00 00 00 "
                             "00 00 00 00 00 04 00 00 00 00",
     DecodeResult::Ok},
    {"CONNECT_ACTIVE_IND", "13 00 01 00 03 82 0B 00 01 01 00 00 04 00 80 31 32 00 00",
     DecodeResult::Ok},
    {"CONNECT_ACTIVE_RESP", "0C 00 01 00 03 83 06 00 01 01 00 00", DecodeResult::Ok},
    {"DISCONNECT_IND", "0E 00 01 00 04 82 07 00 01 01 00 00 90 34", DecodeResult::Ok},
    {"INFO_IND, charge", "13 00 01 00 08 82 08 00 01 01 00 00 00 40 04 0C 00 00 00",
     DecodeResult::Ok},
    {"DATA_B3_REQ", "16 00 01 00 86 80 0A 00 01 01 01 00 78 56 34 12 10 00 03 00 00 00",
     DecodeResult::Ok},
    {"DATA_B3_CONF", "10 00 01 00 86 81 0A 00 01 01 01 00 03 00 00 00", DecodeResult::Ok},
    {"DISCONNECT_B3_IND", "0F 00 01 00 84 82 09 00 01 01 01 00 00 00 00", DecodeResult::Ok},
    {"MANUFACTURER_IND, address only", "0C 00 01 00 FF 82 01 00 01 00 00 00",
     DecodeResult::NoParameterList},
};

class GoldenTest : public ::testing::TestWithParam<Golden> {};

// Decodes the image, checks the header fields, and then requires that encoding the decoded record
// gives back the same hex.
TEST_P(GoldenTest, DecodesAndEncodesAgainByteForByte)
{
    const Golden &g = GetParam();
    const std::vector<uint8_t> wire = fromHex(g.Bytes);
    // The first two bytes are the little-endian total length; for example "11 00" in the ALERT_REQ
    // image means 17 bytes, so a typo in a table string fails here first.
    ASSERT_EQ(capi::readWord(wire.data()), int(wire.size())) << "vector's own length word";

    CapiMessage msg;
    // Even with NoParameterList, msg must keep the header, because the encode below has to
    // reproduce it.
    ASSERT_EQ(DecodeMessage(wire.data(), wire.size(), msg), g.Result);
    EXPECT_EQ(msg.TotalLength, wire.size());
    EXPECT_EQ(msg.Command, wire[4]);
    EXPECT_EQ(msg.Subcommand, wire[5]);

    // The buffer gets full capacity; it is then cut to the returned count so that only written
    // bytes are compared.
    std::vector<uint8_t> out(kMessageBufferSize);
    size_t n = EncodeMessage(msg, out.data(), out.size());
    out.resize(n);
    EXPECT_EQ(toHex(out), toHex(wire));
}

TEST_P(GoldenTest, EveryPrefixDecodesWithinItsBytes)
{
    // Exact-size copies: the sanitizer reports any read past the end.
    const std::vector<uint8_t> wire = fromHex(GetParam().Bytes);
    // k runs up to and including the full size, so the complete message is also decoded here.
    for (size_t k = 0; k <= wire.size(); ++k) {
        std::vector<uint8_t> part(wire.begin(), wire.begin() + k);
        CapiMessage msg;
        DecodeResult r = DecodeMessage(part.data(), part.size(), msg);
        // The first pass keeps the original length word, which is larger than k. Decoding
        // therefore hits the buffer end, and Overrun or Ok are both allowed; only TooShort is
        // ruled out once the header fits.
        if (k < kHeaderSize) {
            EXPECT_EQ(r, DecodeResult::TooShort) << k;
            continue;
        }
        EXPECT_NE(r, DecodeResult::TooShort) << k;
        // The same bytes with a matching length word: a clean end between
        // parameters is not an error.
        part[0] = uint8_t(k);
        part[1] = uint8_t(k >> 8);
        r = DecodeMessage(part.data(), part.size(), msg);
        EXPECT_NE(r, DecodeResult::TooShort) << k;
    }
}

// For each capacity below the message size, the encoder must report 0 instead of a partial count;
// exactly the message size must succeed.
TEST_P(GoldenTest, EncoderRespectsCapacity)
{
    const std::vector<uint8_t> wire = fromHex(GetParam().Bytes);
    CapiMessage msg;
    // The decode result is ignored, so the NoParameterList case is encoded from whatever header it
    // decoded.
    DecodeMessage(wire.data(), wire.size(), msg);
    for (size_t cap = 0; cap < wire.size(); ++cap) {
        std::vector<uint8_t> out(cap);
        EXPECT_EQ(EncodeMessage(msg, out.data(), out.size()), 0u) << cap;
    }
    std::vector<uint8_t> out(wire.size());
    EXPECT_EQ(EncodeMessage(msg, out.data(), out.size()), wire.size());
}

// Test names become v0, v1, …, because the Name strings hold spaces and commas.
INSTANTIATE_TEST_SUITE_P(Messages, GoldenTest, ::testing::ValuesIn(kGolden),
                         [](const auto &info) { return "v" + std::to_string(info.index); });

// Renders a struct with its length prefix, via StructWireSize; an empty struct gives "00".
std::string StructHex(StructBytes s) { return testcommon::structHex(s, StructWireSize(s)); }

// After Clear, the AdditionalInfo group is written as "04 00 00 00 00": a length byte of 4
// followed by four empty member structs.
TEST(Coder, EncodesAlertRequestWithEmptyAdditionalInfo)
{
    CapiMessage msg;
    msg.Clear();
    msg.ApplID = 1;
    msg.Command = cmdALERT;
    msg.Subcommand = subREQ;
    msg.MessageNumber = 1;
    msg.Address = 0x0101;
    uint8_t out[kMessageBufferSize];
    ASSERT_EQ(EncodeMessage(msg, out, sizeof out), 17u);
    EXPECT_EQ(toHex(out, 17), "11 00 01 00 01 80 01 00 01 01 00 00 04 00 00 00 00");
}

TEST(Coder, EncodesFacilityQueryFromRecord)
{
    // A three-byte struct of zeros; the record holds only this pointer, so the array must outlive
    // the encode.
    static const uint8_t query[] = {0x03, 0x00, 0x00, 0x00};
    CapiMessage msg;
    msg.Clear();
    msg.ApplID = 1;
    msg.Command = cmdFACILITY;
    msg.Subcommand = subREQ;
    msg.MessageNumber = 3;
    msg.Address = 1;
    // The selector is a word and is written little-endian as "03 00" right after the address.
    msg.FacilitySelector = 3;
    msg.FacilityRequestParameter = query;
    uint8_t out[kMessageBufferSize];
    size_t n = EncodeMessage(msg, out, sizeof out);
    EXPECT_EQ(toHex(out, n), "12 00 01 00 80 80 03 00 01 00 00 00 03 00 03 00 00 00");
}

// Uses the numbers-and-subaddresses image, where every struct between the CIP value and HLC is
// filled.
TEST(Coder, DecodesConnectIndicationFields)
{
    const auto wire = fromHex(kGolden[1].Bytes);
    CapiMessage msg;
    ASSERT_EQ(DecodeMessage(wire.data(), wire.size(), msg), DecodeResult::Ok);
    EXPECT_EQ(msg.ApplID, 1);
    EXPECT_EQ(msg.MessageNumber, 5);
    EXPECT_EQ(msg.Address, 0x0101u);
    EXPECT_EQ(msg.CIPValue, 1);
    EXPECT_EQ(StructHex(msg.CalledPartyNumber), "04 81 31 32 33");
    EXPECT_EQ(StructHex(msg.CallingPartyNumber), "0A 21 83 30 33 30 31 32 33 34 35");
    EXPECT_EQ(StructHex(msg.CalledPartySubaddress), "04 80 50 31 32");
    EXPECT_EQ(StructHex(msg.CallingPartySubaddress), "03 A0 31 32");
    EXPECT_EQ(StructHex(msg.BC), "03 80 90 A3");
    EXPECT_EQ(StructHex(msg.LLC), "00");
    EXPECT_EQ(StructHex(msg.HLC), "02 91 81");
    // The group "04 00 00 00 00" after HLC has a nonzero length, so it decodes as Compose with
    // empty members such as Useruserdata.
    EXPECT_EQ(msg.AdditionalInfo, NestedMode::Compose);
    EXPECT_EQ(StructHex(msg.Useruserdata), "00");
    EXPECT_EQ(StructHex(msg.SecondCallingPartyNumber), "00");
    // References point into the received bytes, not at copies.
    EXPECT_EQ(msg.CalledPartyNumber, wire.data() + 14);
}

// The all-empty image has nine "00" bytes after the CIP value: seven structs, then the
// AdditionalInfo group with length 0, which decodes as Default, then SecondCallingPartyNumber.
TEST(Coder, EmptyCallingNumberAndShortMessage)
{
    // The empty struct is a reference to a zero-length struct ...
    auto wire = fromHex(kGolden[2].Bytes);
    CapiMessage msg;
    ASSERT_EQ(DecodeMessage(wire.data(), wire.size(), msg), DecodeResult::Ok);
    ASSERT_NE(msg.CallingPartyNumber, nullptr);
    EXPECT_EQ(StructLength(msg.CallingPartyNumber), 0u);
    EXPECT_EQ(msg.AdditionalInfo, NestedMode::Default);
    EXPECT_EQ(msg.Keypadfacility, nullptr) << "members of a default group stay empty";

    // ... while a message ending before SecondCallingPartyNumber leaves it none.
    wire = fromHex(kGolden[1].Bytes);
    // Drops the trailing empty SecondCallingPartyNumber struct. The length word falls from 0x35 to
    // 0x34, which still fits in the low byte alone.
    wire.pop_back();
    wire[0] = uint8_t(wire.size());
    ASSERT_EQ(DecodeMessage(wire.data(), wire.size(), msg), DecodeResult::Ok);
    EXPECT_EQ(msg.SecondCallingPartyNumber, nullptr);
    EXPECT_NE(msg.HLC, nullptr);
}

// AdditionalInfo members of a given total size; the keypad struct makes up
// the difference to the three one-byte empty structs.
std::vector<uint8_t> KeypadStruct(size_t memberBytes)
{
    // The three other members each take one byte, so memberBytes must be at least 4. With 300, the
    // keypad struct is 297 bytes: an escape of FF, then length 294 as "26 01", then 294 filler
    // bytes.
    size_t wire = memberBytes - 3;
    std::vector<uint8_t> s;
    // A single-byte length covers struct contents of up to 254 bytes; longer contents use the FF
    // escape with a 16-bit length.
    if (wire - 1 < 255) {
        s.push_back(uint8_t(wire - 1));
    } else {
        size_t len = wire - 3;
        s = {0xFF, uint8_t(len), uint8_t(len >> 8)};
    }
    // The filler is the digits 0–9 by position, so a misplaced byte shows up in the memcmp.
    while (s.size() < wire)
        s.push_back(uint8_t('0' + s.size() % 10));
    return s;
}

// The group length is the total member size: 254 still fits in one byte (FE), 255 needs the escape
// FF followed by "FF 00", and 300 is 0x012C, written "FF 2C 01".
TEST(Coder, NestedGroupLengthEscape)
{
    struct Case {
        size_t MemberBytes;
        const char *GroupHead;
    };
    const Case cases[] = {
        {254, "FE"},
        {255, "FF FF 00"},
        {300, "FF 2C 01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.MemberBytes);
        const std::vector<uint8_t> keypad = KeypadStruct(c.MemberBytes);
        CapiMessage msg;
        msg.Clear();
        msg.Command = cmdALERT;
        msg.Subcommand = subREQ;
        msg.Keypadfacility = keypad.data();
        uint8_t out[kMessageBufferSize];
        size_t n = EncodeMessage(msg, out, sizeof out);
        const auto head = fromHex(c.GroupHead);
        // Message size is 12 header bytes, then the group head, then the members.
        ASSERT_EQ(n, 12 + head.size() + c.MemberBytes);
        EXPECT_EQ(toHex(out + 12, head.size()), c.GroupHead);
        // BChannelinformation comes first as the empty struct "00", so the keypad starts one byte
        // after the head.
        EXPECT_EQ(out[12 + head.size()], 0) << "BChannelinformation follows the head";
        EXPECT_EQ(0, std::memcmp(out + 13 + head.size(), keypad.data(), keypad.size()));

        CapiMessage back;
        ASSERT_EQ(DecodeMessage(out, n, back), DecodeResult::Ok);
        EXPECT_EQ(back.AdditionalInfo, NestedMode::Compose);
        // Decoding the escaped group must give back the keypad's full wire size and leave
        // FacilityDataArray as a non-null empty struct.
        EXPECT_EQ(StructWireSize(back.Keypadfacility), keypad.size());
        EXPECT_EQ(StructLength(back.FacilityDataArray), 0u);
        EXPECT_NE(back.FacilityDataArray, nullptr);
    }
}

// In Default mode, the group is a single 00 byte and Useruserdata is not written even though it is
// set. That makes 13 bytes: a header with the zeroed ApplID, number and address, plus that byte.
TEST(Coder, NestedDefaultWritesEmptyStructAndSkipsMembers)
{
    static const uint8_t uus[] = {0x02, 0x41, 0x42};
    CapiMessage msg;
    msg.Clear();
    msg.Command = cmdDISCONNECT;
    msg.Subcommand = subREQ;
    msg.Useruserdata = uus;
    msg.AdditionalInfo = NestedMode::Default;
    uint8_t out[64];
    size_t n = EncodeMessage(msg, out, sizeof out);
    EXPECT_EQ(toHex(out, n), "0D 00 00 00 04 80 00 00 00 00 00 00 00");
}

struct Corrupt {
    const char *Name;
    const char *Bytes;
    DecodeResult Result;
};

// Cut parameters give Overrun, while a length word larger than the buffer is Ok if every parameter
// fits. "Group with extra bytes" gives Ok and ignores the two trailing bytes. "Group with some
// members" holds only two empty structs within its length of 2 and is still Ok. In "member crosses
// its group", a 3-byte struct sits inside a group of length 2.
const Corrupt kCorrupt[] = {
    {"empty", "", DecodeResult::TooShort},
    {"header cut", "0C 00 01 00 02", DecodeResult::TooShort},
    {"length word below header", "04 00 01 00 02 82 01 00 01 01 00 00", DecodeResult::TooShort},
    {"word cut in half", "0D 00 01 00 04 82 07 00 01 01 00 00 90", DecodeResult::Overrun},
    {"struct longer than message", "12 00 01 00 02 82 01 00 01 01 00 00 01 00 20 81 31 32",
     DecodeResult::Overrun},
    {"escape without its length", "10 00 01 00 02 82 01 00 01 01 00 00 01 00 FF 05",
     DecodeResult::Overrun},
    {"length word beyond buffer, params complete",
     "40 00 01 00 04 82 07 00 01 01 00 00 90 34", DecodeResult::Ok},
    {"length word beyond buffer, struct cut",
     "40 00 01 00 02 82 01 00 01 01 00 00 01 00 04 81 31", DecodeResult::Overrun},
    {"group longer than message", "11 00 01 00 01 80 01 00 01 01 00 00 09 00 00 00 00",
     DecodeResult::Overrun},
    {"member crosses its group", "12 00 01 00 01 80 01 00 01 01 00 00 02 00 03 41 42 43",
     DecodeResult::Overrun},
    {"group with extra bytes", "13 00 01 00 01 80 01 00 01 01 00 00 06 00 00 00 00 AA BB",
     DecodeResult::Ok},
    {"group with some members", "0F 00 01 00 01 80 01 00 01 01 00 00 02 00 00",
     DecodeResult::Ok},
};

// Each case is decoded from an exact-size vector, so a read past the end is caught just as in the
// prefix test.
TEST(Coder, CorruptMessagesGiveDefinedResults)
{
    for (const Corrupt &c : kCorrupt) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> wire = fromHex(c.Bytes);
        CapiMessage msg;
        EXPECT_EQ(DecodeMessage(wire.data(), wire.size(), msg), c.Result);
    }
}

TEST(Coder, OverrunKeepsEarlierFieldsAndEmptiesTheRest)
{
    // CalledPartyNumber claims 0x20 bytes but only two follow. Address and CIP decoded before it
    // keep their values, while that struct and every later one stay null.
    auto wire = fromHex("12 00 01 00 02 82 01 00 01 01 00 00 01 00 20 81 31 32");
    CapiMessage msg;
    ASSERT_EQ(DecodeMessage(wire.data(), wire.size(), msg), DecodeResult::Overrun);
    EXPECT_EQ(msg.Address, 0x0101u);
    EXPECT_EQ(msg.CIPValue, 1);
    EXPECT_EQ(msg.CalledPartyNumber, nullptr);
    EXPECT_EQ(msg.CallingPartyNumber, nullptr);

    // A group with bytes beyond its members comes back in canonical form.
    wire = fromHex("13 00 01 00 01 80 01 00 01 01 00 00 06 00 00 00 00 AA BB");
    // The group's length 6 covers four empty members plus AA BB. Re-encoding writes only the
    // members, which gives the ALERT_REQ golden image.
    ASSERT_EQ(DecodeMessage(wire.data(), wire.size(), msg), DecodeResult::Ok);
    uint8_t out[64];
    size_t n = EncodeMessage(msg, out, sizeof out);
    EXPECT_EQ(toHex(out, n), kGolden[0].Bytes);
}

TEST(Coder, NullBufferIsTooShort)
{
    CapiMessage msg;
    // A null buffer is rejected as TooShort even with a nonzero size.
    EXPECT_EQ(DecodeMessage(nullptr, 100, msg), DecodeResult::TooShort);
}

// Walks a parameter list, calling f for every identifier (nested included).
template <typename F>
void ForEachParam(const uint8_t *ids, F f)
{
    // depth counts open nested groups: each Nested id starts a sublist closed by its own pidEnd,
    // and the walk ends at the pidEnd met at depth 0. The ASSERT inside returns only from this
    // helper.
    int depth = 0;
    for (;; ++ids) {
        if (*ids == pidEnd) {
            if (depth-- == 0)
                return;
            continue;
        }
        const ParameterInfo *info = ParamInfo(*ids);
        ASSERT_NE(info, nullptr) << int(*ids);
        f(*info);
        if (info->Kind == ParameterKind::Nested)
            ++depth;
    }
}

TEST(Coder, EveryListRoundTripsDistinctValues)
{
    // Every listed command is combined with each subcommand value from subREQ to subRESP; pairs
    // without a parameter list are skipped.
    const uint8_t commands[] = {cmdALERT, cmdCONNECT, cmdCONNECT_ACTIVE, cmdDISCONNECT,
                                cmdLISTEN, cmdINFO, cmdSELECT_B_PROTOCOL, cmdFACILITY,
                                cmdCONNECT_B3, cmdCONNECT_B3_ACTIVE, cmdDISCONNECT_B3,
                                cmdDATA_B3, cmdRESET_B3, cmdCONNECT_B3_T90_ACTIVE};
    for (uint8_t cmd : commands) {
        for (uint8_t sub = subREQ; sub <= subRESP; ++sub) {
            const uint8_t *ids = ParameterList(cmd, sub);
            if (!ids)
                continue;
            SCOPED_TRACE(MessageName(cmd, sub) ? MessageName(cmd, sub) : "unnamed");
            EXPECT_EQ(ids[0], pidAddress);
            std::vector<std::vector<uint8_t>> structs;
            // The record keeps pointers into these vectors, so the outer vector must not
            // reallocate while they are added; the reserve covers up to 64 structs per list.
            structs.reserve(64);
            CapiMessage msg;
            msg.Clear();
            msg.ApplID = 0x1234;
            msg.Command = cmd;
            msg.Subcommand = sub;
            msg.MessageNumber = 0xBEEF;
            ForEachParam(ids, [&](const ParameterInfo &p) {
                if (p.Kind == ParameterKind::Struct) {
                    // Length 2, then the id and its complement, so every struct has distinct
                    // content tied to its parameter.
                    structs.push_back({2, p.Id, uint8_t(~p.Id)});
                    SetParamStruct(msg, p, structs.back().data());
                } else {
                    // The low byte carries the parameter id, so number fields of the same width
                    // get different values.
                    SetParamNumber(msg, p, 0x01020300u + p.Id);
                }
            });
            uint8_t out[kMessageBufferSize];
            size_t n = EncodeMessage(msg, out, sizeof out);
            ASSERT_GT(n, kHeaderSize);
            CapiMessage back;
            ASSERT_EQ(DecodeMessage(out, n, back), DecodeResult::Ok);
            EXPECT_EQ(back.ApplID, 0x1234);
            EXPECT_EQ(back.MessageNumber, 0xBEEF);
            ForEachParam(ids, [&](const ParameterInfo &p) {
                SCOPED_TRACE(p.Name);
                switch (p.Kind) {
                case ParameterKind::Struct: {
                    StructBytes s = ParamStruct(back, p);
                    ASSERT_EQ(StructLength(s), 2u);
                    EXPECT_EQ(StructData(s)[0], p.Id);
                    break;
                }
                case ParameterKind::Nested:
                    // Members of each group were set, so every group must come back in Compose
                    // mode.
                    EXPECT_EQ(ParamNested(back, p), NestedMode::Compose);
                    break;
                default:
                    // msg already holds the value cut to the field width, so it is compared with
                    // that stored value rather than the constant.
                    EXPECT_EQ(ParamNumber(back, p), ParamNumber(msg, p));
                    EXPECT_NE(ParamNumber(back, p), 0u);
                }
            });
        }
    }
}

TEST(Coder, ParameterListsAndNames)
{
    EXPECT_EQ(ParameterList(cmdMANUFACTURER, subREQ), nullptr);
    EXPECT_EQ(ParameterList(0x55, subCONF), nullptr);
    EXPECT_EQ(ParameterList(cmdCONNECT, 0x84), nullptr);

    EXPECT_STREQ(MessageName(cmdCONNECT, subIND), "CONNECT_IND");
    EXPECT_STREQ(MessageName(cmdCONNECT_B3_T90_ACTIVE, subRESP), "CONNECT_B3_T90_ACTIVE_RESP");
    EXPECT_STREQ(MessageName(cmdSELECT_B_PROTOCOL, subCONF), "SELECT_B_PROTOCOL_CONF");
    EXPECT_EQ(MessageName(cmdALERT, subIND), nullptr);
    EXPECT_EQ(MessageName(0x55, subREQ), nullptr);
    EXPECT_STREQ(CommandName(cmdDISCONNECT_B3), "DISCONNECT_B3");
    EXPECT_STREQ(SubcommandName(subRESP), "RESP");
    EXPECT_EQ(SubcommandName(0x84), nullptr);

    EXPECT_STREQ(ParamInfo(0x03)->Name, "Controller/PLCI/NCCI");
    EXPECT_STREQ(ParamInfo(0x2D)->Name, "Reason_B3");
    EXPECT_STREQ(ParamInfo(0x31)->Name, "SecondCallingPartyNumber");
    EXPECT_EQ(ParamInfo(0x01), nullptr);
    EXPECT_EQ(ParamInfo(0x32), nullptr);
    // Kinds agree with the record's field widths.
    for (uint8_t id = pidAddress; id <= pidLast; ++id) {
        const ParameterInfo &p = *ParamInfo(id);
        CapiMessage msg;
        msg.Clear();
        SetParamNumber(msg, p, 0xFFFFFFFFu);
        uint32_t expect = p.Kind == ParameterKind::Word    ? 0xFFFF
                          : p.Kind == ParameterKind::Dword ? 0xFFFFFFFFu
                          : p.Kind == ParameterKind::Byte  ? 0xFF
                                                        : 0;
        EXPECT_EQ(ParamNumber(msg, p), expect) << p.Name;
    }
}

TEST(MessageNumbers, RunFromOneToFFFEThenZero)
{
    // Numbers run 1, 2, …, 0xFFFE and then wrap to 0, so 0xFFFF is never produced; fed 0xFFFF, the
    // function also gives 0.
    uint16_t n = 0;
    for (uint32_t i = 1; i <= 0xFFFE; ++i) {
        n = NextMessageNumber(n);
        ASSERT_EQ(n, i);
    }
    EXPECT_EQ(NextMessageNumber(n), 0);
    EXPECT_EQ(NextMessageNumber(0), 1);
    EXPECT_EQ(NextMessageNumber(0xFFFF), 0);

    // A new counter's first number is 1. Reset(0xFFFD) makes the next three 0xFFFE, 0 and 1,
    // following the same wrap.
    MessageNumberCounter counter;
    EXPECT_EQ(counter.Next(), 1);
    counter.Reset(0xFFFD);
    EXPECT_EQ(counter.Next(), 0xFFFE);
    EXPECT_EQ(counter.Next(), 0);
    EXPECT_EQ(counter.Next(), 1);
}

}  // namespace
