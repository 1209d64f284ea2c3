#include "ApplicationQueues.h"

#include <algorithm>

namespace capi::driverside {

using namespace capi20abi;

size_t DriverApplication::queueLimit() const
{
    return std::max<uint32_t>(messageBufferSize, 1024);
}

void DriverApplication::push(std::vector<uint8_t> message)
{
    queuedBytes += message.size();
    queue.push_back(std::move(message));
    signal.notify_all();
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

}  // namespace capi::driverside
