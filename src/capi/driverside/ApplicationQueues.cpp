/*
 * Keeps each application's queue of messages for CAPI_GET_MESSAGE, together with two ways of
 * waking it: a condition variable for CAPI_WAIT_FOR_SIGNAL and an eventfd for CAPI_SIGNAL_FD. push
 * queues a message and raises both. take hands out the front message and keeps its bytes in
 * current until the next take. The eventfd is lowered only when a take finds the queue empty.
 * decodePutMessage checks a message an application puts before the driver acts on it.
 */
#include "ApplicationQueues.h"

#include "capi/wire/ByteOrder.h"

#include <algorithm>

#include <sys/eventfd.h>
#include <unistd.h>

namespace capi::driverside {

using namespace capi20abi;

size_t DriverApplication::queueLimit() const
{
    // Example: a registration with 512 bytes (table checks aside) still gets 1024; one with 4096
    // gets 4096.
    return std::max<uint32_t>(messageBufferSize, 1024);
}

DriverApplication::~DriverApplication()
{
    if (signalFd >= 0)
        ::close(signalFd);
}

void DriverApplication::push(std::vector<uint8_t> message)
{
    pushQuietly(std::move(message));
    raiseSignalFd();
    notify();
}

void DriverApplication::raiseSignalFd()
{
    if (signalFd < 0 || signalFdRaised || queue.empty())
        return;
    const uint64_t one = 1;
    // The flag is set only on a full 8-byte write, so a failed write is tried again on the next
    // push.
    signalFdRaised = ::write(signalFd, &one, sizeof one) == sizeof one;
}

uint32_t DriverApplication::openSignalFd(int32_t *fd)
{
    if (signalFd < 0) {
        signalFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (signalFd < 0)
            return kOsResourceError;
        // Messages already waiting raise the new descriptor at once.
        raiseSignalFd();
    }
    *fd = signalFd;
    return kNoError;
}

void DriverApplication::pushQuietly(std::vector<uint8_t> message)
{
    queuedBytes += message.size();
    queue.push_back(std::move(message));
}

uint32_t DriverApplication::take(void **message)
{
    if (queue.empty()) {
        // Lowered by the get that finds nothing, not by the one that takes
        // the last message: the watcher answering that message (a 180
        // waits for it) makes no call for the descriptor first.
        if (signalFdRaised) {
            uint64_t count = 0;
            (void)!::read(signalFd, &count, sizeof count);
            signalFdRaised = false;
        }
        return kQueueEmpty;
    }
    // The returned pointer points into current, which stays valid until the next take replaces it.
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
        // An overrun is confirmed only for a request; any other subcommand is refused outright.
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
