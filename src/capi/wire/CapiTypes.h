#pragma once
// Values the layer writes into CAPI parameters. ordinals equal the CAPI
// numbers, so a value goes on the wire as its ordinal.
#include <cstdint>

namespace capi {

// Answer to an incoming call (CONNECT_RESP Reject). rvSUSPEND is never sent:
// it keeps the call offered without an answer.
enum RejectValue : uint8_t {
    rvACCEPT = 0,
    rvIGNORE = 1,
    rvREJECT = 2,
    rvBUSY = 3,
    rvCHANNELNOTAVAIL = 4,
    rvFACILITY = 5,
    rvCHANNELUNACCEPTABLE = 6,
    rvINCOMPATIBLE = 7,
    rvOUTOFORDER = 8,
    rvSUSPEND = 9,
};

enum B1ProtocolValue : uint8_t {
    b1_64HDLC = 0,
    b1_64TransByte = 1,
    b1_V110Async = 2,
    b1_V110Sync = 3,
    b1_T30Fax = 4,
    b1_64InvHDLC = 5,
    b1_56TransByte = 6,
    b1_ModemNegotiate = 7,
    b1_ModemAsync = 8,
    b1_ModemSync = 9,
};

enum B2ProtocolValue : uint8_t {
    b2_X75SLP = 0,
    b2_Transparent = 1,
    b2_SDLC = 2,
    b2_LAPD = 3,
    b2_T30Fax = 4,
    b2_PPP = 5,
    b2_TransparentNoErr = 6,
    b2_ModemFull = 7,
    b2_X75SLPV42bis = 8,
    b2_V120Async = 9,
    b2_V120AsyncV42bis = 10,
    b2_V120BitTransparent = 11,
    b2_LAPDFreeSAPI = 12,
};

enum B3ProtocolValue : uint8_t {
    b3_Transparent = 0,
    b3_T90NL = 1,
    b3_ISO8208 = 2,
    b3_X25DCE = 3,
    b3_T30Fax = 4,
    b3_T30FaxExtend = 5,
    b3_Reserved = 6,
    b3_Modem = 7,
};

// Protocol numbers are 7 bits on the wire.
constexpr uint16_t ProtocolWord(uint8_t ordinal) { return ordinal & 0x7F; }

// Info kinds an application can listen for, with their InfoMask bits.
enum CapiInfo : uint8_t {
    infoCause,
    infoDateTime,
    infoDisplay,
    infoUUS,
    infoProgress,
    infoFacility,
    infoCharge,
    infoCPN,
    infoChannelID,
    infoEarlyB3,
    infoRedirection,
    infoSendingComplete,
};

inline constexpr uint32_t kInfoMaskBits[] = {
    0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x1000,
};

constexpr uint32_t InfoMaskBit(CapiInfo info) { return kInfoMaskBits[info]; }

}  // namespace capi
