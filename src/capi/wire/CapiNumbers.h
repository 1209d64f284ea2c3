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
enum TNumberType : uint8_t {
    ntUnknown, ntInternational, ntNational, ntNetwork, ntSubscriber, ntAbbreviated, ntReserved
};
enum TNumberPlan : uint8_t {
    npUnknown, npISDN, npData, npTelex, npNational, npPrivate, npReserved
};
enum TPresentationIndicator : uint8_t { piAllowed, piRestricted, piNotAvail, piReserved };
enum TScreeningIndicator : uint8_t {
    siUserNotScreened, siUserPassed, siUserFailed, siNetwork
};
enum TSubaddressType : uint8_t { stNSAP, stUserODD, stUserEVEN };

uint8_t NumberTypeCode(TNumberType v);              // octet 3, mask 0x70
uint8_t NumberPlanCode(TNumberPlan v);              // octet 3, mask 0x0F
uint8_t PresentationCode(TPresentationIndicator v); // octet 3a, mask 0x60
uint8_t ScreeningCode(TScreeningIndicator v);       // octet 3a, mask 0x03
uint8_t SubaddressTypeCode(TSubaddressType v);      // subaddress octet 3, mask 0x28

// Reverse lookups take the masked octet; a code without an entry gives the
// first member.
TNumberType NumberTypeFromOctet(uint8_t octet);
TNumberPlan NumberPlanFromOctet(uint8_t octet);
TPresentationIndicator PresentationFromOctet(uint8_t octet);
TScreeningIndicator ScreeningFromOctet(uint8_t octet);
TSubaddressType SubaddressTypeFromOctet(uint8_t octet);

// Keeps only "0"-"9", "*" and "#", in their order.
std::string FilterDialString(const std::string &number);

// Coded numbers and subaddresses are cut to this many content bytes.
inline constexpr size_t kMaxNumberStruct = 64;

// Calling, second calling and connected numbers, and a line's own MSN.
class TCallingNumber {
public:
    TPresentationIndicator Presentation = piAllowed;
    TScreeningIndicator Screening = siUserNotScreened;
    std::string Number;
    TNumberPlan NumberPlan = npUnknown;
    TNumberType NumberType = ntUnknown;
    std::string Subaddress;
    TSubaddressType SubaddrType = stNSAP;

    // The coded struct, length byte first; valid until the next call.
    TStruct CallingNumberStruct();
    // nullptr when Subaddress is empty.
    TStruct SubaddressStruct();

    // s is a struct as the decoder references it (length byte first).
    void DecodeCallingNumber(TStruct s);
    void DecodeSubaddress(TStruct s);

private:
    uint8_t numberStruct_[1 + kMaxNumberStruct] = {};
    uint8_t subaddressStruct_[1 + kMaxNumberStruct] = {};
};

// Called numbers, and a line's number to dial.
class TCalledNumber {
public:
    std::string Prefix;
    int PrefixCount = 0;
    std::string Number;
    TNumberPlan NumberPlan = npUnknown;
    TNumberType NumberType = ntUnknown;
    std::string Subaddress;
    TSubaddressType SubaddrType = stNSAP;

    TStruct CalledNumberStruct();
    TStruct SubaddressStruct();

    void DecodeCalledNumber(TStruct s);
    void DecodeSubaddress(TStruct s);

private:
    uint8_t numberStruct_[1 + kMaxNumberStruct] = {};
    uint8_t subaddressStruct_[1 + kMaxNumberStruct] = {};
};

// Services. Ordinals 0-9 stand for CAPI CIP values 0-9, 10-22 for 16-28.
enum TCipValue : uint8_t {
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

uint16_t CipCapiValue(TCipValue v);
// false when the CAPI value has no member (10-15, above 28).
bool CipFromCapiValue(uint16_t capiValue, TCipValue &v);
// What a received CONNECT_IND's CIPValue becomes: the ordinal of its member,
// or the value unchanged when there is none.
uint16_t MapCapiCipValue(uint16_t capiValue);
// Display name ("SPEECH", ...); "" for an ordinal outside the enumeration.
const char *CipValueName(TCipValue v);

// A set of TCipValue.
class TCipMask {
public:
    constexpr TCipMask() = default;
    constexpr TCipMask(std::initializer_list<TCipValue> values)
    {
        for (TCipValue v : values)
            Include(v);
    }
    static constexpr TCipMask All()
    {
        TCipMask m;
        m.bits_ = (1u << kCipValueCount) - 1;
        return m;
    }
    constexpr void Include(TCipValue v) { bits_ |= Bit(v); }
    constexpr void Exclude(TCipValue v) { bits_ &= ~Bit(v); }
    constexpr bool Contains(TCipValue v) const { return (bits_ & Bit(v)) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr uint32_t Ordinals() const { return bits_; }  // bit n = ordinal n
    constexpr TCipMask operator|(TCipMask o) const { return FromOrdinals(bits_ | o.bits_); }
    constexpr bool operator==(const TCipMask &) const = default;
    static constexpr TCipMask FromOrdinals(uint32_t bits)
    {
        TCipMask m;
        m.bits_ = bits & ((1u << kCipValueCount) - 1);
        return m;
    }

private:
    static constexpr uint32_t Bit(TCipValue v)
    {
        return v < kCipValueCount ? 1u << v : 0;
    }
    uint32_t bits_ = 0;
};

// The CIPmask parameter: bit v set for the CAPI value v of each member.
uint32_t CipMaskBits(TCipMask mask);

}  // namespace capi
