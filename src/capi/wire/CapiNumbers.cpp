/*
 * Converts party numbers, subaddresses and service values between the number classes' fields and
 * their CAPI struct form. Attribute enums map to octet bits through small code tables indexed by
 * ordinal. Each builder assembles content in a local array, and Finish copies it, length byte
 * first, into a buffer inside the object, so the returned pointer lives only as long as the object
 * and until its next build. Decoders read a struct as the message decoder references it and
 * overwrite the matching fields. CIP values translate between ordinals 0-22 and CAPI values 0-9
 * and 16-28.
 */
#include "capi/wire/CapiNumbers.h"

#include <cstring>
#include <iterator>

namespace capi {

namespace {

// The position in each table is the ordinal and the entry is the octet bits; for example
// NumberPlanCode(npPrivate) takes index 5 and gives 0x9.
constexpr uint8_t kNumberTypeCodes[] = {0x00, 0x10, 0x20, 0x30, 0x40, 0x60, 0x70};
constexpr uint8_t kNumberPlanCodes[] = {0x0, 0x1, 0x3, 0x4, 0x8, 0x9, 0xF};
constexpr uint8_t kPresentationCodes[] = {0x00, 0x20, 0x40, 0x60};
constexpr uint8_t kScreeningCodes[] = {0, 1, 2, 3};
constexpr uint8_t kSubaddressTypeCodes[] = {0x00, 0x28, 0x20};

// An ordinal past the table falls back to the first entry instead of reading outside the array.
template <size_t N>
uint8_t CodeOf(const uint8_t (&codes)[N], uint8_t ordinal)
{
    return ordinal < N ? codes[ordinal] : codes[0];
}

// Linear search; a code with no entry gives ordinal 0, the first member of the enumeration.
template <size_t N>
uint8_t OrdinalOf(const uint8_t (&codes)[N], uint8_t code)
{
    for (size_t i = 0; i < N; ++i)
        if (codes[i] == code)
            return static_cast<uint8_t>(i);
    return 0;
}

// Writes length + content (content cut to kMaxNumberStruct) into buf.
StructBytes Finish(uint8_t *buf, const uint8_t *content, size_t n)
{
    // The cut keeps the length within the member buffers of 1 + kMaxNumberStruct bytes, which buf
    // must provide.
    if (n > kMaxNumberStruct)
        n = kMaxNumberStruct;
    buf[0] = static_cast<uint8_t>(n);
    std::memcpy(buf + 1, content, n);
    return buf;
}

StructBytes CodeSubaddress(uint8_t *buf, const std::string &subaddress, SubaddressType type)
{
    if (subaddress.empty())
        return nullptr;
    // Two spare bytes let the type octet and the format identifier in, so the copy loop stops at
    // 66 bytes and Finish then trims the content to 64.
    uint8_t content[2 + kMaxNumberStruct];
    size_t n = 0;
    // 0x80 sets bit 8 of octet 3; for example stUserODD gives 0x80 + 0x28 = 0xA8.
    content[n++] = static_cast<uint8_t>(0x80 + SubaddressTypeCode(type));
    if (type == stNSAP)
        content[n++] = 'P';  // IA5 format identifier
    for (char c : subaddress) {
        if (n == sizeof content)
            break;
        content[n++] = static_cast<uint8_t>(c);
    }
    return Finish(buf, content, n);
}

void DecodeSubaddressInto(StructBytes s, std::string &subaddress, SubaddressType &type)
{
    // An empty or null struct clears the text but leaves type as it was.
    subaddress.clear();
    size_t len = StructLength(s);
    if (len == 0)
        return;
    const uint8_t *p = StructData(s);
    type = SubaddressTypeFromOctet(p[0] & 0x28);
    // Every byte after octet 3 is copied as it stands, with no filtering.
    subaddress.assign(reinterpret_cast<const char *>(p + 1), len - 1);
}

}  // namespace

uint8_t NumberTypeCode(TypeOfNumber v) { return CodeOf(kNumberTypeCodes, v); }
uint8_t NumberPlanCode(NumberingPlan v) { return CodeOf(kNumberPlanCodes, v); }
uint8_t PresentationCode(PresentationIndicator v) { return CodeOf(kPresentationCodes, v); }
uint8_t ScreeningCode(ScreeningIndicator v) { return CodeOf(kScreeningCodes, v); }
uint8_t SubaddressTypeCode(SubaddressType v) { return CodeOf(kSubaddressTypeCodes, v); }

// Each reverse lookup masks the octet itself, so a whole octet may be passed: 0xA1 & 0x70 = 0x20
// gives ntNational.
TypeOfNumber NumberTypeFromOctet(uint8_t octet)
{
    return static_cast<TypeOfNumber>(OrdinalOf(kNumberTypeCodes, octet & 0x70));
}
NumberingPlan NumberPlanFromOctet(uint8_t octet)
{
    return static_cast<NumberingPlan>(OrdinalOf(kNumberPlanCodes, octet & 0x0F));
}
PresentationIndicator PresentationFromOctet(uint8_t octet)
{
    return static_cast<PresentationIndicator>(OrdinalOf(kPresentationCodes, octet & 0x60));
}
ScreeningIndicator ScreeningFromOctet(uint8_t octet)
{
    return static_cast<ScreeningIndicator>(OrdinalOf(kScreeningCodes, octet & 0x03));
}
SubaddressType SubaddressTypeFromOctet(uint8_t octet)
{
    return static_cast<SubaddressType>(OrdinalOf(kSubaddressTypeCodes, octet & 0x28));
}

std::string FilterDialString(const std::string &number)
{
    std::string out;
    out.reserve(number.size());
    for (char c : number)
        if ((c >= '0' && c <= '9') || c == '*' || c == '#')
            out += c;
    return out;
}

StructBytes CallingPartyInfo::callingNumberStruct()
{
    // Sized like the subaddress content, so the loop stops at 66 bytes and Finish trims to 64.
    uint8_t content[2 + kMaxNumberStruct];
    size_t n = 0;
    // Bit 8 clear: octet 3a with presentation and screening follows.
    content[n++] = static_cast<uint8_t>(NumberTypeCode(NumberType) + NumberPlanCode(NumberPlan));
    // Example: piRestricted with siUserPassed gives 0x80 + 0x20 + 0x01 = 0xA1; bit 8 set marks
    // octet 3a as the last one.
    content[n++] = static_cast<uint8_t>(0x80 + PresentationCode(Presentation) +
                                        ScreeningCode(Screening));
    for (char c : FilterDialString(Number)) {
        if (n == sizeof content)
            break;
        content[n++] = static_cast<uint8_t>(c);
    }
    return Finish(numberStruct_, content, n);
}

StructBytes CallingPartyInfo::subaddressStruct()
{
    return CodeSubaddress(subaddressStruct_, Subaddress, SubaddrType);
}

void CallingPartyInfo::decodeCallingNumber(StructBytes s)
{
    Number.clear();
    size_t len = StructLength(s);
    if (len == 0)
        return;
    const uint8_t *p = StructData(s);
    // Defaults are restored first, so a struct without octet 3a, or with only one byte, never
    // keeps the previous presentation and screening.
    Presentation = piAllowed;
    Screening = siUserNotScreened;
    NumberType = NumberTypeFromOctet(p[0]);
    NumberPlan = NumberPlanFromOctet(p[0]);
    size_t digits = 1;
    // Octet 3a is present only while bit 8 of octet 3 is clear; without it
    // the digits start right after octet 3.
    if ((p[0] & 0x80) == 0 && len >= 2) {
        Presentation = PresentationFromOctet(p[1]);
        Screening = ScreeningFromOctet(p[1]);
        digits = 2;
    }
    if (len > digits)
        Number.assign(reinterpret_cast<const char *>(p + digits), len - digits);
}

void CallingPartyInfo::decodeSubaddress(StructBytes s)
{
    DecodeSubaddressInto(s, Subaddress, SubaddrType);
}

StructBytes CalledPartyInfo::calledNumberStruct()
{
    uint8_t content[1 + kMaxNumberStruct];
    size_t n = 0;
    // The called number has only octet 3, so bit 8 is always set here.
    content[n++] = static_cast<uint8_t>(0x80 + NumberTypeCode(NumberType) +
                                        NumberPlanCode(NumberPlan));
    std::string digits;
    // The prefix is added when PrefixCount is not positive or the unfiltered Number has at least
    // PrefixCount characters: with PrefixCount 5, "1234" is sent bare and "12345" gets the prefix.
    // Prefix itself is not filtered.
    if (PrefixCount <= 0 || Number.size() >= static_cast<size_t>(PrefixCount))
        digits = Prefix;
    digits += FilterDialString(Number);
    for (char c : digits) {
        if (n == sizeof content)
            break;
        content[n++] = static_cast<uint8_t>(c);
    }
    return Finish(numberStruct_, content, n);
}

StructBytes CalledPartyInfo::subaddressStruct()
{
    return CodeSubaddress(subaddressStruct_, Subaddress, SubaddrType);
}

void CalledPartyInfo::decodeCalledNumber(StructBytes s)
{
    Number.clear();
    size_t len = StructLength(s);
    if (len == 0)
        return;
    const uint8_t *p = StructData(s);
    NumberType = NumberTypeFromOctet(p[0]);
    NumberPlan = NumberPlanFromOctet(p[0]);
    // The digits are taken unfiltered from the byte after octet 3 to the end.
    Number.assign(reinterpret_cast<const char *>(p + 1), len - 1);
}

void CalledPartyInfo::decodeSubaddress(StructBytes s)
{
    DecodeSubaddressInto(s, Subaddress, SubaddrType);
}

uint16_t CipCapiValue(CipValue v)
{
    // Ordinals below cipTelephony pass unchanged; the rest shift by 6, so cipTelephony 10 becomes
    // 16 and cipVideoTel_2ND 22 becomes 28.
    if (v < cipTelephony)
        return v;
    return static_cast<uint16_t>(v - cipTelephony + 16);
}

bool CipFromCapiValue(uint16_t capiValue, CipValue &v)
{
    // Values 10-15 and above 28 return false and leave v untouched.
    if (capiValue <= 9) {
        v = static_cast<CipValue>(capiValue);
        return true;
    }
    if (capiValue >= 16 && capiValue <= 28) {
        v = static_cast<CipValue>(capiValue - 16 + cipTelephony);
        return true;
    }
    return false;
}

uint16_t MapCapiCipValue(uint16_t capiValue)
{
    CipValue v;
    // For example 17 gives 11 (cipFax_Group23), while 12 has no member and comes back as 12, so
    // callers cannot tell a mapped ordinal from a raw value by the number alone.
    return CipFromCapiValue(capiValue, v) ? static_cast<uint16_t>(v) : capiValue;
}

const char *CipValueName(CipValue v)
{
    static constexpr const char *kNames[kCipValueCount] = {
        "None",
        "SPEECH",
        "DATA",
        "DATA (RESTRICTED)",
        "AUDIO 3.1KHZ",
        "AUDIO 7.0KHZ",
        "VIDEO",
        "PACKET-MODE",
        "DATA (56KBIT)",
        "DATA (TONES & ANNOUNCEMENT)",
        "TELEPHONY",
        "FAX (GROUP2/3)",
        "FAX (GROUP4)",
        "TELETEX_MM",
        "TELETEX_PM",
        "TELETEX_BM",
        "VIDEOTEX",
        "TELEX",
        "X400",
        "X200",
        "VIDEOTELEPHONY (AUDIO)",
        "VIDEOTELEPHONY (1st CONNECTION)",
        "VIDEOTELEPHONY (2nd CONNECTION)",
    };
    return v < kCipValueCount ? kNames[v] : "";
}

uint32_t CipMaskBits(CipMask mask)
{
    uint32_t bits = 0;
    for (int i = 0; i < kCipValueCount; ++i) {
        auto v = static_cast<CipValue>(i);
        if (mask.Contains(v))
            bits |= 1u << CipCapiValue(v);
    }
    return bits;
}

}  // namespace capi
