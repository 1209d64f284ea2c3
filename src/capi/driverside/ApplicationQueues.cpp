#include "ApplicationQueues.h"

#include "capi/wire/ByteOrder.h"

#include <algorithm>

namespace capi::driverside {

using namespace capi20abi;

size_t DriverApplication::queueLimit() const
{
    return std::max<uint32_t>(messageBufferSize, 1024);
}

void DriverApplication::push(std::vector<uint8_t> message)
{
    pushQuietly(std::move(message));
    signal.notify_all();
}

void DriverApplication::pushQuietly(std::vector<uint8_t> message)
{
    queuedBytes += message.size();
    queue.push_back(std::move(message));
}

uint32_t DriverApplication::take(void **message)
{
    if (queue.empty())
        return kQueueEmpty;
    current = std::move(queue.front());
    queue.pop_front();
    queuedBytes -= current.size();
    *message = current.data();
    return kNoError;
}

uint32_t decodePutMessage(const DriverApplication &app, std::span<const uint8_t> copy, CapiMessage &in,
                          bool &codingError)
{
    codingError = false;
    if (readWord(copy.data() + 2) != app.id)
        return kIllegalApplId;
    if (app.full())
        return kQueueFull;
    switch (DecodeMessage(copy.data(), copy.size(), in)) {
    case DecodeResult::Ok: break;
    case DecodeResult::Overrun:
        if (in.Subcommand != subREQ)
            return kIllegalMessageParameterCoding;
        codingError = true;
        return kNoError;
    default: return kIllegalCommandOrMessageLength;
    }
    if (in.Subcommand != subREQ && in.Subcommand != subRESP)
        return kIllegalCommandOrMessageLength;
    return kNoError;
}

}  // namespace capi::driverside
