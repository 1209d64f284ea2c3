#pragma once
// Party numbers and service values. Numbers and subaddresses travel in CAPI
// structs coded like the contents of the Q.931 information elements; the two
// number classes hold a decoded number with its attributes and build the
// struct for sending.
#include "capi/wire/CapiMessage.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace capi {

// Enumerations: the ordinal is what the classes store, the code is the bits
// of the octet (tables in CapiNumbers.cpp).
enum TypeOfNumber : uint8_t {
    ntUnknown, ntInternational, ntNational, ntNetwork, ntSubscriber, ntAbbreviated, ntReserved
};
enum NumberingPlan : uint8_t {
    npUnknown, npISDN, npData, npTelex, npNational, npPrivate, npReserved
};
enum PresentationIndicator : uint8_t { piAllowed, piRestricted, piNotAvail, piReserved };
enum ScreeningIndicator : uint8_t {
    siUserNotScreened, siUserPassed, siUserFailed, siNetwork
};
enum SubaddressType : uint8_t { stNSAP, stUserODD, stUserEVEN };

uint8_t NumberTypeCode(TypeOfNumber v);              // octet 3, mask 0x70
uint8_t NumberPlanCode(NumberingPlan v);              // octet 3, mask 0x0F
uint8_t PresentationCode(PresentationIndicator v); // octet 3a, mask 0x60
uint8_t ScreeningCode(ScreeningIndicator v);       // octet 3a, mask 0x03
uint8_t SubaddressTypeCode(SubaddressType v);      // subaddress octet 3, mask 0x28

// Reverse lookups take the masked octet; a code without an entry gives the
// first member.
TypeOfNumber NumberTypeFromOctet(uint8_t octet);
NumberingPlan NumberPlanFromOctet(uint8_t octet);
PresentationIndicator PresentationFromOctet(uint8_t octet);
ScreeningIndicator ScreeningFromOctet(uint8_t octet);
SubaddressType SubaddressTypeFromOctet(uint8_t octet);

// Keeps only "0"-"9", "*" and "#", in their order.
std::string FilterDialString(const std::string &number);

// Coded numbers and subaddresses are cut to this many content bytes.
inline constexpr size_t kMaxNumberStruct = 64;

// Calling, second calling and connected numbers, and a line's own MSN.
class CallingPartyInfo {
public:
    PresentationIndicator Presentation = piAllowed;
    ScreeningIndicator Screening = siUserNotScreened;
    std::string Number;
    NumberingPlan NumberPlan = npUnknown;
    TypeOfNumber NumberType = ntUnknown;
    std::string Subaddress;
    SubaddressType SubaddrType = stNSAP;

    // The coded struct, length byte first; valid until the next call.
    StructBytes callingNumberStruct();
    // nullptr when Subaddress is empty.
    StructBytes subaddressStruct();

    // s is a struct as the decoder references it (length byte first).
    void decodeCallingNumber(StructBytes s);
    void decodeSubaddress(StructBytes s);

private:
    uint8_t numberStruct_[1 + kMaxNumberStruct] = {};
    uint8_t subaddressStruct_[1 + kMaxNumberStruct] = {};
};

// Called numbers, and a line's number to dial.
class CalledPartyInfo {
public:
    std::string Prefix;
    int PrefixCount = 0;
    std::string Number;
    NumberingPlan NumberPlan = npUnknown;
    TypeOfNumber NumberType = ntUnknown;
    std::string Subaddress;
    SubaddressType SubaddrType = stNSAP;

    StructBytes calledNumberStruct();
    StructBytes subaddressStruct();

    void decodeCalledNumber(StructBytes s);
    void decodeSubaddress(StructBytes s);

private:
    uint8_t numberStruct_[1 + kMaxNumberStruct] = {};
    uint8_t subaddressStruct_[1 + kMaxNumberStruct] = {};
};

// Services. ordinals 0-9 stand for CAPI CIP values 0-9, 10-22 for 16-28.
enum CipValue : uint8_t {
    cipNone,
    cipSpeech,
    cipData,
    cipData_Restricted,
    cipAudio_31Khz,
    cipAudio_7Khz,
    cipVideo,
    cipPacket_Mode,
    cipData_56KBit,
    cipData_Tones_Ann,
    cipTelephony,
    cipFax_Group23,
    cipFax_Group4,
    cipTeletex_MM,
    cipTeletex_PM,
    cipTeletex_BM,
    cipVideotex,
    cipTelex,
    cipX400,
    cipX200,
    cipVideoTel_AUDIO,
    cipVideoTel_1ST,
    cipVideoTel_2ND,
};
inline constexpr int kCipValueCount = 23;

uint16_t CipCapiValue(CipValue v);
// false when the CAPI value has no member (10-15, above 28).
bool CipFromCapiValue(uint16_t capiValue, CipValue &v);
// What a received CONNECT_IND's CIPValue becomes: the ordinal of its member,
// or the value unchanged when there is none.
uint16_t MapCapiCipValue(uint16_t capiValue);
// Display name ("SPEECH", ...); "" for an ordinal outside the enumeration.
const char *CipValueName(CipValue v);

// A set of CipValue.
class CipMask {
public:
    constexpr CipMask() = default;
    constexpr CipMask(std::initializer_list<CipValue> values)
    {
        for (CipValue v : values)
            Include(v);
    }
    static constexpr CipMask All()
    {
        CipMask m;
        m.bits_ = (1u << kCipValueCount) - 1;
        return m;
    }
    constexpr void Include(CipValue v) { bits_ |= Bit(v); }
    constexpr void Exclude(CipValue v) { bits_ &= ~Bit(v); }
    constexpr bool Contains(CipValue v) const { return (bits_ & Bit(v)) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr uint32_t ordinals() const { return bits_; }  // bit n = ordinal n
    constexpr CipMask operator|(CipMask o) const { return fromOrdinals(bits_ | o.bits_); }
    constexpr bool operator==(const CipMask &) const = default;
    static constexpr CipMask fromOrdinals(uint32_t bits)
    {
        CipMask m;
        m.bits_ = bits & ((1u << kCipValueCount) - 1);
        return m;
    }

private:
    static constexpr uint32_t Bit(CipValue v)
    {
        return v < kCipValueCount ? 1u << v : 0;
    }
    uint32_t bits_ = 0;
};

// The CIPmask parameter: bit v set for the CAPI value v of each member.
uint32_t CipMaskBits(CipMask mask);

}  // namespace capi
