/*
 * Builds the messages a driver sends on its own: a cleared message with its header set, its
 * encoded bytes trimmed to their length, owned copies of structs, and indication numbers that
 * wrap.
 */
#include "DriverMessages.h"

namespace capi::driverside {

CapiMessage newMessage(uint16_t appId, uint8_t command, uint8_t subcommand, uint16_t number,
                        uint32_t address)
{
    CapiMessage m;
    m.Start(appId, command, subcommand, number, address);
    return m;
}

std::vector<uint8_t> encodeMessage(const CapiMessage &m)
{
    // EncodeMessage returns 0 when the message does not fit, so the vector then comes back empty.
    std::vector<uint8_t> bytes(kMessageBufferSize);
    bytes.resize(EncodeMessage(m, bytes.data(), bytes.size()));
    return bytes;
}

std::vector<uint8_t> keepStruct(StructBytes s)
{
    if (!s)
        return {};
    // The length prefix is copied too, so structOf on the result gives the coder a whole struct
    // again; a null struct becomes an empty vector.
    return std::vector<uint8_t>(s, s + StructWireSize(s));
}

bool hasResponse(uint8_t command)
{
    switch (command) {
    case cmdCONNECT:
    case cmdCONNECT_ACTIVE:
    case cmdDISCONNECT:
    case cmdINFO:
    case cmdFACILITY:
    case cmdCONNECT_B3:
    case cmdCONNECT_B3_ACTIVE:
    case cmdDISCONNECT_B3:
    case cmdRESET_B3:
    case cmdDATA_B3:
    case cmdCONNECT_B3_T90_ACTIVE: return true;
    default: return false;
    }
}

uint16_t MessageNumbers::next()
{
    // From the initial 0 the first number is 1; after 0x7FFF it wraps to 1, so 0 is never handed
    // out.
    last_ = last_ >= 0x7FFF ? 1 : uint16_t(last_ + 1);
    return last_;
}

}  // namespace capi::driverside
