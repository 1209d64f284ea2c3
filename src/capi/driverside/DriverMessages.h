// Building the messages a driver library sends on its own: the header filled
// in, the wire bytes, structs kept for later, and the indications' numbers.
#pragma once

#include "capi/wire/CapiMessage.h"

#include <cstdint>
#include <vector>

namespace capi::driverside {

CapiMessage newMessage(uint16_t appId, uint8_t command, uint8_t subcommand, uint16_t number,
                        uint32_t address);

// The message in wire form, as it is queued for CAPI_GET_MESSAGE.
std::vector<uint8_t> encodeMessage(const CapiMessage &m);

// A struct kept in wire form (length byte first), as the coder takes it; empty for none.
std::vector<uint8_t> keepStruct(StructBytes s);

// Whether the command has a response: an indication of it exists to answer.
bool hasResponse(uint8_t command);

// Numbers of the indications a driver sends: 1 to 0x7FFF, then 1 again.
class MessageNumbers {
public:
    uint16_t next();

private:
    uint16_t last_ = 0;
};

}  // namespace capi::driverside
