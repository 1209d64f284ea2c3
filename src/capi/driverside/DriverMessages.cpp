#include "DriverMessages.h"

namespace capi::driverside {

TCAPIMessage newMessage(uint16_t appId, uint8_t command, uint8_t subcommand, uint16_t number,
                        uint32_t address)
{
    TCAPIMessage m;
    m.Clear();
    m.ApplID = appId;
    m.Command = command;
    m.Subcommand = subcommand;
    m.MessageNumber = number;
    m.Address = address;
    return m;
}

std::vector<uint8_t> encodeMessage(const TCAPIMessage &m)
{
    std::vector<uint8_t> bytes(kMessageBufferSize);
    bytes.resize(EncodeMessage(m, bytes.data(), bytes.size()));
    return bytes;
}

std::vector<uint8_t> keepStruct(TStruct s)
{
    if (!s)
        return {};
    return std::vector<uint8_t>(s, s + StructWireSize(s));
}

uint16_t MessageNumbers::next()
{
    last_ = last_ >= 0x7FFF ? 1 : uint16_t(last_ + 1);
    return last_;
}

}  // namespace capi::driverside
